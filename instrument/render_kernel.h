// The block renderer, written once over a vector type of L double lanes and
// compiled once per instruction set (render_kernel_*.cpp), each copy in its own
// namespace so that no inline code is shared between differently built files.
//
// Why frames can be computed L at a time without changing a bit:
// - A voice writes entry p and reads p..p+5, entries written at least
//   period - 5 (>= 52) steps earlier. A group of L <= 8 consecutive frames
//   that reads all its entries before writing any therefore sees exactly what
//   the one-frame-at-a-time order sees.
// - A comb line reads taps written at least length - 4 (>= 1059) calls
//   earlier; the same argument holds.
// - Every lane does the scalar arithmetic in the scalar order: widen, multiply
//   by 0.997 in double, add in double, round to float, six times.
//   sum / 6 is divided in float: rounding the double quotient to float gives
//   the same bits, because double carries more than twice float's precision.
// The tone filter is a recurrence and runs in frame order (see FilterFeed).
//
// Requires: PLINKA_KERNEL_NAMESPACE defined, and the lane traits `Lanes`
// defined in that namespace before this header is included.
#pragma once

#include <cstdint>
#include <cstring>

#include "instrument/block_renderer.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace PLINKA_KERNEL_NAMESPACE {

constexpr int L = Lanes::kLanes;
constexpr std::int32_t kSubBlock = 512;  // frames kept in the scratch buffers at a time (14 KB of stack)
constexpr std::int32_t kBlock = 4 * L;  // frames of a voice computed together

inline std::int32_t minimum(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// What both tone filter feeds share: their buffers, and how far and in how
// big steps they may run.
class FeedBase {
 public:
  FeedBase(ToneFilter* tone, const float* in, float* out, std::int32_t frames)
      : tone_(tone), in_(in), out_(out), frames_(frames) {}

  // Before the first step: how many voices the filter runs alongside.
  inline void plan(int working) { step_ = working > 0 ? (kBlock + working - 1) / working : kBlock; }

 protected:
  ToneFilter* tone_;
  const float* in_;
  float* out_;
  std::int32_t frames_;
  std::int32_t step_ = 1;
  std::int32_t ready_ = 0;
};

// The tone filter of one sub-block, run a few frames at a time. It is a
// recurrence, bound by the latency of its chain of dependent operations; run
// in small steps between the voices' independent work, it costs little more
// than that work alone. It trails the voices by one block of frames:
// setReady() tells how far their sum is complete.
class FilterFeed : public FeedBase {
 public:
  using FeedBase::FeedBase;

  // Frames [0, ready) of the input are final.
  inline void setReady(std::int32_t ready) { ready_ = minimum(ready, frames_); }
  inline void advance() { run(minimum(done_ + step_, ready_)); }
  inline void finish() { run(frames_); }

 private:
  // The states live in registers for the run: through the pointer, every
  // store to out[] could alias them and would force a reload per frame.
  inline void run(std::int32_t end) {
    ToneFilter local = *tone_;
    for (; done_ < end; ++done_) out_[done_] = local.tick(in_[done_]);
    *tone_ = local;
  }

  std::int32_t done_ = 0;
};

#if defined(__AVX2__)
// The same filter with its three sections run as a pipeline on three lanes
// of one vector: step t takes frame t through section 0, frame t - 1 through
// section 1 and frame t - 2 through section 2, each lane doing the scalar
// arithmetic (widen, subtract, multiply, add in double, round to float). A
// step costs a third of the scalar instructions, which the voices compete
// for, but its chain is longer: with few voices to hide it behind, the
// scalar filter is faster. Lane 0 is section 2, so that the rounded vector
// stored at out + t - 2 puts frame t - 2 first; its other lanes land on
// frames that later steps write again (out[] has room for three beyond the
// end).
class PipelinedFilterFeed : public FeedBase {
 public:
  static constexpr int kMinVoices = 8;

  PipelinedFilterFeed(ToneFilter* tone, const float* in, float* out, std::int32_t frames)
      : FeedBase(tone, in, out, frames),
        states_(_mm256_cvtps_pd(_mm_setr_ps(tone->state[2], tone->state[1], tone->state[0], 0.0f))) {}

  inline void setReady(std::int32_t ready) {
    ready = minimum(ready, frames_);
    std::int32_t f = ready_;
    for (; f + 4 <= ready; f += 4) _mm256_storeu_pd(widened_ + f, _mm256_cvtps_pd(_mm_loadu_ps(in_ + f)));
    for (; f < ready; ++f) widened_[f] = static_cast<double>(in_[f]);
    ready_ = ready;
  }

  inline void advance() { run(minimum(next_ + step_, ready_)); }

  inline void finish() {
    if (frames_ <= 0) return;
    setReady(frames_);
    run(frames_ + 2);
    alignas(16) float s[4];
    _mm_store_ps(s, _mm256_cvtpd_ps(states_));
    tone_->state[0] = s[2];
    tone_->state[1] = s[1];
    tone_->state[2] = s[0];
  }

 private:
  // Runs steps up to (not including) `end`. In the first two and the last two
  // steps some lanes have no frame to work on: those keep their states.
  inline void run(std::int32_t end) {
    const __m256d k = _mm256_setr_pd(static_cast<double>(ToneFilter::kCoefficients[2]),
                                     static_cast<double>(ToneFilter::kCoefficients[1]),
                                     static_cast<double>(ToneFilter::kCoefficients[0]), 0.0);
    __m256d s = states_;
    std::int32_t t = next_;
    for (; t < end; ++t) {
      const __m256d in = _mm256_broadcast_sd(widened_ + (t < frames_ ? t : 0));
      // x = [s1, s0, in, -]: each section's input is the previous section's output.
      const __m256d x = _mm256_blend_pd(_mm256_permute4x64_pd(s, 0xE9), in, 0x4);
      const __m128 y = _mm256_cvtpd_ps(_mm256_add_pd(x, _mm256_mul_pd(k, _mm256_sub_pd(s, x))));
      const __m256d updated = _mm256_cvtps_pd(y);
      if (t >= 2 && t < frames_) {
        s = updated;
        _mm_storeu_ps(out_ + t - 2, y);
      } else {
        const bool last = t >= 2 && t < frames_ + 2;
        const __m256d on = _mm256_setr_pd(last ? -0.0 : 0.0, t >= 1 && t < frames_ + 1 ? -0.0 : 0.0,
                                          t < frames_ ? -0.0 : 0.0, 0.0);  // blendv reads sign bits
        s = _mm256_blendv_pd(s, updated, on);
        if (last) _mm_storeu_ps(out_ + t - 2, y);
      }
    }
    next_ = t;
    states_ = s;
  }

  __m256d states_;
  double widened_[kSubBlock];
  std::int32_t next_ = 0;  // the next step
};
#endif

// The products of entries G*L + T .. G*L + T + L - 1 of a block's window,
// taken from the registers q[] that hold all of them L at a time.
template <int G, int T>
inline typename Lanes::D window(const typename Lanes::D* q) {
  if constexpr (T % L == 0)
    return q[G + T / L];
  else
    return Lanes::template shift<T % L>(q[G + T / L], q[G + T / L + 1]);
}

// The six-term sums of a block's four groups: 0.0 + p0, then + p1 .. + p5,
// widened, added in double and rounded to float each time, as in the
// one-frame order. The first addition turns a product of -0.0 into +0.0.
// The four chains advance link by link, so that each link's independent
// work is in flight together.
template <int T>
inline void link(typename Lanes::F& a0, typename Lanes::F& a1, typename Lanes::F& a2, typename Lanes::F& a3,
                 const typename Lanes::D* q) {
  a0 = Lanes::toF(Lanes::addD(Lanes::toD(a0), window<0, T>(q)));
  a1 = Lanes::toF(Lanes::addD(Lanes::toD(a1), window<1, T>(q)));
  a2 = Lanes::toF(Lanes::addD(Lanes::toD(a2), window<2, T>(q)));
  a3 = Lanes::toF(Lanes::addD(Lanes::toD(a3), window<3, T>(q)));
}

// Frames of a voice go in blocks of four groups (4L <= 32 frames, well below
// period - 5, so no frame of a block reads what the block writes). Each entry
// a block reads is widened and multiplied by 0.997 once, in registers, instead
// of once for each of the six frames that read it; the four groups' chains of
// dependent conversions are independent and overlap.
//
// The reads of a block are one contiguous run from ring + next: the first
// kProducts entries are kept copied after the ring's end. A block's writes
// are whole vectors too, stored once more where they overlap either copy:
// at ring + next + period while they touch the first entries, and at
// ring + next - period (into the lead room) when they run past the end.
// No loop or copy splits a block at the wrap, and nothing is read right
// after being written in pieces, which would stall the loads.
constexpr std::int32_t kProducts = (kBlock + 5 + L - 1) / L * L;
static_assert(kBlock <= StringVoice::kLead && kProducts + kBlock <= StringVoice::kTail,
              "a block's extra writes must stay in the storage around the ring");

// A voice's ring index and zero count while a sub-block is rendered.
struct VoiceCursor {
  std::int32_t next;
  std::int32_t zeroRun;
};

// How a voice takes part in a sub-block: not at all (silent or decayed), one
// exact step at a time (its counter is near the limit, or a state nothing but
// a test sets), or in blocks.
enum class VoiceMode { kSkip, kStep, kBlocks };

inline VoiceMode modeFor(const StringVoice& voice, std::int32_t n) {
  if (voice.period < 1) return VoiceMode::kSkip;
  if (voice.position > INT32_MAX - n) return VoiceMode::kStep;
  if (voice.idle()) return VoiceMode::kSkip;
  if (voice.width != StringVoice::kWidth || voice.period < kProducts) return VoiceMode::kStep;
  return VoiceMode::kBlocks;
}

inline VoiceCursor beginBlocks(StringVoice& voice) {
  // Plucks and single steps write the ring alone: renew the copy.
  float* ring = voice.ring();
  std::memcpy(ring + voice.period, ring, sizeof(float) * kProducts);
  const std::uint32_t next = static_cast<std::uint32_t>(voice.position + 1) % static_cast<std::uint32_t>(voice.period);
  return VoiceCursor{static_cast<std::int32_t>(next), voice.zeroRun};
}

inline void storeBlock(float* out, typename Lanes::F v0, typename Lanes::F v1, typename Lanes::F v2,
                       typename Lanes::F v3) {
  Lanes::storeF(out, v0);
  Lanes::storeF(out + L, v1);
  Lanes::storeF(out + 2 * L, v2);
  Lanes::storeF(out + 3 * L, v3);
}

// One block of `count` <= kBlock frames of a voice, added into sums[].
inline void renderVoiceBlock(StringVoice& voice, VoiceCursor& cursor, float* sums, std::int32_t count) {
  const typename Lanes::D gain = Lanes::setD(0.997);
  const typename Lanes::F six = Lanes::setF(6.0f);
  const std::int32_t period = voice.period;
  float* ring = voice.ring();
  std::int32_t next = cursor.next;

  // products[k] = ring[(next + k) mod period] * 0.997.
  const float* entries = ring + next;
  typename Lanes::D q[kProducts / L];
  for (std::int32_t k = 0; k < kProducts / L; ++k) q[k] = Lanes::mulD(Lanes::toD(Lanes::loadF(entries + k * L)), gain);
  const typename Lanes::D zero = Lanes::setD(0.0);
  typename Lanes::F a0 = Lanes::toF(Lanes::addD(zero, window<0, 0>(q)));
  typename Lanes::F a1 = Lanes::toF(Lanes::addD(zero, window<1, 0>(q)));
  typename Lanes::F a2 = Lanes::toF(Lanes::addD(zero, window<2, 0>(q)));
  typename Lanes::F a3 = Lanes::toF(Lanes::addD(zero, window<3, 0>(q)));
  link<1>(a0, a1, a2, a3, q);
  link<2>(a0, a1, a2, a3, q);
  link<3>(a0, a1, a2, a3, q);
  link<4>(a0, a1, a2, a3, q);
  link<5>(a0, a1, a2, a3, q);
  const typename Lanes::F v0 = Lanes::divF(a0, six);
  const typename Lanes::F v1 = Lanes::divF(a1, six);
  const typename Lanes::F v2 = Lanes::divF(a2, six);
  const typename Lanes::F v3 = Lanes::divF(a3, six);

  if (count == kBlock) {
    Lanes::storeF(sums, Lanes::addF(Lanes::loadF(sums), v0));
    Lanes::storeF(sums + L, Lanes::addF(Lanes::loadF(sums + L), v1));
    Lanes::storeF(sums + 2 * L, Lanes::addF(Lanes::loadF(sums + 2 * L), v2));
    Lanes::storeF(sums + 3 * L, Lanes::addF(Lanes::loadF(sums + 3 * L), v3));
    const bool zero4 = !Lanes::anyNonzero(Lanes::orF(Lanes::orF(v0, v1), Lanes::orF(v2, v3)));
    const std::int32_t zeroRun = cursor.zeroRun;
    cursor.zeroRun = zero4 ? (zeroRun > INT32_MAX - kBlock ? INT32_MAX : zeroRun + kBlock) : 0;
    storeBlock(ring + next, v0, v1, v2, v3);
    if (next < kProducts) storeBlock(ring + next + period, v0, v1, v2, v3);
    next += kBlock;
    if (next >= period) {
      next -= period;
      storeBlock(ring + next - kBlock, v0, v1, v2, v3);
    }
  } else {
    // The last frames of the sub-block.
    alignas(64) float values[kBlock];
    storeBlock(values, v0, v1, v2, v3);
    std::int32_t zeroRun = cursor.zeroRun;
    for (std::int32_t j = 0; j < count; ++j) {
      ring[next] = values[j];
      if (next < kProducts) ring[period + next] = values[j];
      if (++next == period) next = 0;
      sums[j] += values[j];
      zeroRun = values[j] != 0.0f ? 0 : (zeroRun < INT32_MAX ? zeroRun + 1 : zeroRun);
    }
    cursor.zeroRun = zeroRun;
  }
  cursor.next = next;
}

// One comb line over n frames: its v values added into out[].
inline void renderLine(CombLine& line, std::uint32_t length, float feedback, const float* input, float* out,
                       std::int32_t n) {
  // Lines are all float: they take the widest float vectors there are.
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  float* ring = line.samples;
  const std::uint32_t w0 = line.writeCount;
  if (w0 > UINT32_MAX - static_cast<std::uint32_t>(n) - 8) {
    // The write counter wraps within this block: the tap positions jump, so
    // take each one from the wrapped counter, as the per-sample path does.
    for (std::int32_t f = 0; f < n; ++f) {
      const std::uint32_t w = w0 + static_cast<std::uint32_t>(f);
      float acc = 0.0f;
      for (std::uint32_t t = 0; t < 3; ++t) acc += ring[(w + 2 * t) % length];
      const float v = acc / 3.0f + input[f];
      const float stored = feedback * v;
      ring[w % length] = stored;
      line.noteWritten(stored == 0.0f);
      out[f] += v;
    }
    line.writeCount = w0 + static_cast<std::uint32_t>(n);
    return;
  }
  const std::int32_t len = static_cast<std::int32_t>(length);
  std::int32_t next = static_cast<std::int32_t>(w0 % length);
  const typename W::V three = W::set(3.0f);
  const typename W::V gain = W::set(feedback);
  float gathered[LW + 4];
  float gatheredInput[LW];
  float stored[LW];
  std::uint32_t zeroRun = line.zeroRun;
  std::int32_t f = 0;
  while (f < n) {
    std::int32_t count = LW;
    const float* src = ring + next;
    const float* in = input + f;
    if (next > len - LW - 4 || n - f < LW) {
      count = minimum(minimum(LW, len - next), n - f);
      std::int32_t index = next;
      for (int k = 0; k < LW + 4; ++k) {
        gathered[k] = ring[index];
        if (++index == len) index = 0;
      }
      src = gathered;
      // A short group must not read input beyond the block's last frame.
      for (std::int32_t k = 0; k < LW; ++k) gatheredInput[k] = k < count ? input[f + k] : 0.0f;
      in = gatheredInput;
    }
    typename W::V acc = W::add(W::set(0.0f), W::load(src));
    acc = W::add(acc, W::load(src + 2));
    acc = W::add(acc, W::load(src + 4));
    const typename W::V v = W::add(W::div(acc, three), W::load(in));
    const typename W::V s = W::mul(gain, v);
    if (count == LW) {
      W::store(ring + next, s);
      W::store(out + f, W::add(W::load(out + f), v));
      zeroRun = W::anyNonzero(s) ? 0 : (zeroRun > UINT32_MAX - LW ? UINT32_MAX : zeroRun + LW);
    } else {
      float vs[LW];
      W::store(stored, s);
      W::store(vs, v);
      for (std::int32_t k = 0; k < count; ++k) {
        ring[next + k] = stored[k];
        out[f + k] += vs[k];
        zeroRun = stored[k] != 0.0f ? 0 : (zeroRun < UINT32_MAX ? zeroRun + 1 : zeroRun);
      }
    }
    next += count;
    if (next == len) next = 0;
    f += count;
  }
  line.zeroRun = zeroRun;
  line.writeCount = w0 + static_cast<std::uint32_t>(n);
}

// A bank with the instrument's three taps: bank[f] = (out + input / 2) * 0.3.
inline void renderBank(CombReverb& bank, int row, const float* input, bool silentInput, float* result,
                       std::int32_t n) {
  float out[kSubBlock];
  std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(n));
  bool allIdle = true;
  for (int j = 0; j < 4; ++j) {
    CombLine& line = bank.lines[j];
    const std::uint32_t length = CombReverb::combLengths[row][j];
    line.setLength(length);
    if (silentInput && line.idle()) {
      // All zeros in, all zeros stored: v is +0.0 and adds nothing to out.
      line.writeCount += static_cast<std::uint32_t>(n);
      continue;
    }
    allIdle = false;
    renderLine(line, length, CombReverb::combFeedback[j], input, out, n);
  }
  if (allIdle) {
    std::memset(result, 0, sizeof(float) * static_cast<std::size_t>(n));
    return;
  }
  const typename Lanes::D scale = Lanes::setD(0.3);
  const typename Lanes::F half = Lanes::setF(0.5f);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::F h = Lanes::mulF(half, Lanes::loadF(input + f));
    const typename Lanes::D r = Lanes::mulD(Lanes::addD(Lanes::toD(Lanes::loadF(out + f)), Lanes::toD(h)), scale);
    Lanes::storeF(result + f, Lanes::toF(r));
  }
  for (; f < n; ++f) {
    const float h = 0.5f * input[f];
    result[f] = static_cast<float>((static_cast<double>(out[f]) + static_cast<double>(h)) * 0.3);
  }
}

// output = bank + 0.005 y, added in double and rounded once.
inline void mixDry(const float* bank, const float* y, float* output, std::int32_t n) {
  const typename Lanes::D dryLevel = Lanes::setD(0.005);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::D dry = Lanes::mulD(dryLevel, Lanes::toD(Lanes::loadF(y + f)));
    Lanes::storeF(output + f, Lanes::toF(Lanes::addD(Lanes::toD(Lanes::loadF(bank + f)), dry)));
  }
  for (; f < n; ++f) {
    const double dry = 0.005 * static_cast<double>(y[f]);
    output[f] = static_cast<float>(static_cast<double>(bank[f]) + dry);
  }
}

// Adds +0.0 to every sum: what a silent or decayed voice contributes. It only
// matters for a sum that flush-to-zero has left at -0.0, which it turns into
// +0.0, as adding that voice's 0.0 does in the one-frame order.
inline void addZero(float* sum, std::int32_t n) {
  const typename Lanes::F zero = Lanes::setF(0.0f);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) Lanes::storeF(sum + f, Lanes::addF(Lanes::loadF(sum + f), zero));
  for (; f < n; ++f) sum[f] += 0.0f;
}

// Voices of one sub-block, summed in channel order, one block of frames at a
// time across all sixteen, so that each block's sum is complete early and
// the tone filter can follow it one block behind, fed in small steps between
// the voices' work (see FilterFeed); it is finished here.
template <class Feed>
inline void renderVoices(StringVoice* voices, float* sum, std::int32_t n, Feed& feed) {
  std::memset(sum, 0, sizeof(float) * static_cast<std::size_t>(n));
  VoiceMode modes[16];
  VoiceCursor cursors[16];
  int working = 0;
  for (int v = 0; v < 16; ++v) {
    modes[v] = modeFor(voices[v], n);
    if (modes[v] == VoiceMode::kBlocks) cursors[v] = beginBlocks(voices[v]);
    if (modes[v] != VoiceMode::kSkip) ++working;
  }
  feed.plan(working);
  for (std::int32_t f = 0; f < n; f += kBlock) {
    const std::int32_t count = minimum(kBlock, n - f);
    float* sums = sum + f;
    bool unsettled = false;  // a voice has sounded since the last +0.0 was added
    for (int v = 0; v < 16; ++v) {
      switch (modes[v]) {
        case VoiceMode::kSkip:
          if (unsettled) addZero(sums, count);
          unsettled = false;
          continue;
        case VoiceMode::kStep:
          for (std::int32_t j = 0; j < count; ++j) sums[j] += voices[v].step();
          break;
        case VoiceMode::kBlocks:
          renderVoiceBlock(voices[v], cursors[v], sums, count);
          break;
      }
      unsettled = true;
      feed.advance();
    }
    feed.setReady(f + count);
  }
  for (int v = 0; v < 16; ++v) {
    if (modes[v] == VoiceMode::kBlocks) {
      voices[v].zeroRun = cursors[v].zeroRun;
      voices[v].position += n;
    } else if (modes[v] == VoiceMode::kSkip && voices[v].period >= 1) {
      voices[v].position += n;
    }
  }
  feed.finish();
}

inline int countSounding(const StringVoice* voices, std::int32_t n) {
  int count = 0;
  for (int v = 0; v < 16; ++v) count += modeFor(voices[v], n) != VoiceMode::kSkip;
  return count;
}

// Every line of the bank holds only zeros (and keeps its length).
inline bool bankIdle(const CombReverb& bank, int row) {
  for (int j = 0; j < 4; ++j) {
    const CombLine& line = bank.lines[j];
    if (line.length != CombReverb::combLengths[row][j] || !line.idle()) return false;
  }
  return true;
}

// Everything has decayed to exact zero: zeros in, zeros stored, +0.0 out.
// Only the counters move.
inline void renderSilence(BlockState& state, float* left, float* right, std::int32_t n) {
  for (int v = 0; v < 16; ++v) {
    if (state.voices[v].period >= 1) state.voices[v].position += n;
  }
  for (int j = 0; j < 4; ++j) {
    state.left->lines[j].writeCount += static_cast<std::uint32_t>(n);
    state.right->lines[j].writeCount += static_cast<std::uint32_t>(n);
  }
  std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(n));
}

inline void renderBlock(BlockState& state, float* left, float* right, std::int32_t frames) {
  alignas(64) float sum[kSubBlock];
  alignas(64) float y[kSubBlock + 4];  // room for the filter's last vector stores
  alignas(64) float bankLeft[kSubBlock];
  alignas(64) float bankRight[kSubBlock];
  ToneFilter& tone = *state.tone;
  for (std::int32_t base = 0, n = 0; base < frames; base += n) {
    n = minimum(kSubBlock, frames - base);

    // Zero in and zero states give zero out and leave the states at +0.0.
    const int sounding = countSounding(state.voices, n);
    const bool silent = sounding == 0 && tone.state[0] == 0.0f && tone.state[1] == 0.0f && tone.state[2] == 0.0f;
    if (silent && bankIdle(*state.left, 0) && bankIdle(*state.right, 4)) {
      tone.state[0] = tone.state[1] = tone.state[2] = 0.0f;
      renderSilence(state, left + base, right + base, n);
      continue;
    }
#if defined(__AVX2__)
    if (sounding >= PipelinedFilterFeed::kMinVoices) {
      PipelinedFilterFeed feed(&tone, sum, y, n);
      renderVoices(state.voices, sum, n, feed);
    } else
#endif
    {
      FilterFeed feed(&tone, sum, y, silent ? 0 : n);
      renderVoices(state.voices, sum, n, feed);
    }
    if (silent) {
      std::memset(y, 0, sizeof(float) * static_cast<std::size_t>(n));
      tone.state[0] = tone.state[1] = tone.state[2] = 0.0f;
    }

    renderBank(*state.left, 0, y, silent, bankLeft, n);
    renderBank(*state.right, 4, y, silent, bankRight, n);
    mixDry(bankLeft, y, left + base, n);
    mixDry(bankRight, y, right + base, n);
  }
}

}  // namespace PLINKA_KERNEL_NAMESPACE
