// The block renderer, written once over a vector type of L double lanes and
// compiled once per vector target (render_kernel.cpp, vector_targets.cmake),
// each copy in its own namespace so that no inline code is shared between
// differently built objects. It is meant to be included exactly once into
// each of those builds, which is why it has no include guard.
//
// Why frames can be computed L at a time without changing a bit:
// - A voice writes entry p and reads p .. p + width - 1, entries written at
//   least period - width + 1 steps earlier. Voices run in blocks only when that
//   is more than a block of frames (see modeFor), so a block that reads all
//   its entries before writing any sees exactly what the one-frame-at-a-time
//   order sees.
// - A comb line reads taps written at least length - 4 (>= 1059) calls
//   earlier; the same argument holds for its groups of frames.
// - Every lane does the scalar arithmetic in the scalar order: widen, multiply
//   by the decay in double, add in double, round to float, once per tap.
//   sum / width is divided in float: rounding the double quotient to float
//   gives the same bits, because double carries more than twice float's
//   precision.
// - Voices that are skipped add nothing to the frames' sums, where the
//   one-frame order adds their +0.0. Adding +0.0 changes nothing but a -0.0
//   (a tiny negative sum flushed to zero), so the sums can differ only in the
//   sign of a zero, and the tone filter gives the same bits and states for
//   either zero (its first section's coefficient is positive; a test holds
//   it to that).
// The tone filter is a recurrence and runs in frame order (see FilterFeed).
//
// Requires: PLINKA_KERNEL_NAMESPACE defined, and the lane traits `Lanes`
// (lanes_<target>.h) defined in plinka::PLINKA_KERNEL_NAMESPACE before this
// file is included.
// Lanes::FilterPipeline names a faster tone filter feed for many voices
// (pipelined_filter-inl.h, included after this file), or is void.

#if !defined(PLINKA_KERNEL_NAMESPACE)
#error "render_kernel-inl.h: define PLINKA_KERNEL_NAMESPACE (the vector target's namespace) first"
#endif

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "instrument/plucked_strings.h"

namespace plinka::PLINKA_KERNEL_NAMESPACE {

constexpr int L = Lanes::kLanes;
constexpr std::int32_t kSubBlock = 512;  // frames kept in the scratch buffers at a time (14 KB of stack)
constexpr std::int32_t kBlock = 4 * L;   // frames of a voice computed together
constexpr int kVoices = PluckedStrings::kNumVoices;

inline std::int32_t minimum(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// What both tone filter feeds share: their buffers, and how far and in how
// big steps they may run.
class FeedBase {
 public:
  FeedBase(ToneFilter* tone, const float* in, float* out, std::int32_t frames)
      : tone_(tone), in_(in), out_(out), frames_(frames) {}

  // Whether the feed takes its steps between the links of the voices' blocks
  // (see links) rather than after each block.
  static constexpr bool kWithinBlocks = false;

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
// setReady() tells how far their sum is complete. It is fed between their
// blocks' links too, or only after each block where it has little to
// overlap there (see kManyVoices).
template <bool WithinBlocks>
class FilterFeed : public FeedBase {
 public:
  using FeedBase::FeedBase;
  static constexpr bool kWithinBlocks = WithinBlocks;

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

// The products of entries G*L + T .. G*L + T + L - 1 of a block's window,
// taken from the registers q[] that hold all of them L at a time.
template <int G, int T>
inline typename Lanes::D window(const typename Lanes::D* q) {
  if constexpr (T % L == 0)
    return q[G + T / L];
  else
    return Lanes::template shift<T % L>(q[G + T / L], q[G + T / L + 1]);
}

// A block reads the kBlock + width - 1 entries from its first one, L at a time.
constexpr std::int32_t kProducts = (kBlock + StringVoice::kWidth - 1 + L - 1) / L * L;

// One link of the sums of V voices' blocks, four groups each: + p[T],
// widened, added in double and rounded to float, as in the one-frame order.
// The 4V chains advance link by link, so that each link's independent work
// is in flight together: one voice's four chains alone leave the core
// waiting on their conversions.
template <int T, int V>
inline void link(typename Lanes::F (&a)[V][4], const typename Lanes::D (&q)[V][kProducts / L]) {
  for (int v = 0; v < V; ++v) {
    a[v][0] = Lanes::toF(Lanes::addD(Lanes::toD(a[v][0]), window<0, T>(q[v])));
    a[v][1] = Lanes::toF(Lanes::addD(Lanes::toD(a[v][1]), window<1, T>(q[v])));
    a[v][2] = Lanes::toF(Lanes::addD(Lanes::toD(a[v][2]), window<2, T>(q[v])));
    a[v][3] = Lanes::toF(Lanes::addD(Lanes::toD(a[v][3]), window<3, T>(q[v])));
  }
}

constexpr int kFeedsPerBlock = (StringVoice::kWidth - 1 + 1) / 2;

// Links 1 .. width - 1, in that order, with the tone filter fed a step
// after every other one (see FilterFeed).
template <int V, class Feed, int... T>
inline void links(typename Lanes::F (&a)[V][4], const typename Lanes::D (&q)[V][kProducts / L], Feed& feed,
                  std::integer_sequence<int, T...>) {
  ((link<T + 1, V>(a, q), (Feed::kWithinBlocks && T % 2 == 0 ? feed.advance() : void())), ...);
}

// The four groups of values of the blocks of V voices, each starting at its
// ring's `entries` (ring + next).
template <int V, class Feed>
[[gnu::always_inline]] inline void blockValues(const float* const (&entries)[V], typename Lanes::F (&values)[V][4],
                                               Feed& feed) {
  const typename Lanes::D decay = Lanes::setD(StringVoice::kDecay);
  const typename Lanes::F width = Lanes::setF(static_cast<float>(StringVoice::kWidth));

  // products[k] = ring[(next + k) mod period] * decay.
  typename Lanes::D q[V][kProducts / L];
  for (int v = 0; v < V; ++v)
    for (std::int32_t k = 0; k < kProducts / L; ++k)
      q[v][k] = Lanes::mulD(Lanes::toD(Lanes::loadF(entries[v] + k * L)), decay);
  // 0.0 + p0 first, as the one-frame order does: it turns a product of -0.0
  // into +0.0.
  const typename Lanes::D zero = Lanes::setD(0.0);
  typename Lanes::F a[V][4];
  for (int v = 0; v < V; ++v) {
    a[v][0] = Lanes::toF(Lanes::addD(zero, window<0, 0>(q[v])));
    a[v][1] = Lanes::toF(Lanes::addD(zero, window<1, 0>(q[v])));
    a[v][2] = Lanes::toF(Lanes::addD(zero, window<2, 0>(q[v])));
    a[v][3] = Lanes::toF(Lanes::addD(zero, window<3, 0>(q[v])));
  }
  links<V>(a, q, feed, std::make_integer_sequence<int, StringVoice::kWidth - 1>());
  for (int v = 0; v < V; ++v)
    for (int g = 0; g < 4; ++g) values[v][g] = Lanes::divF(a[v][g], width);
}

// Frames of a voice go in blocks of four groups (4L <= 32 frames). Each entry
// a block reads is widened and multiplied by the decay once, in registers,
// instead of once for each frame that reads it; the four groups' chains of
// dependent conversions are independent and overlap, and so do those of the
// other voices rendered in the same call.
//
// The reads of a block are one contiguous run from ring + next, through the
// copy of the first kProducts entries after the ring's end (StringVoice::Run).
// A block's writes are whole vectors too, stored once more where they
// overlap either copy: at ring + next + period while they touch the first
// entries, and at ring + next - period (into the lead room) when they run
// past the end. No loop or copy splits a block at the wrap, and nothing is
// read right after being written in pieces, which would stall the loads.
static_assert(kBlock <= StringVoice::kLead && kProducts + kBlock <= StringVoice::kTail,
              "a block's extra writes must stay in the storage around the ring");

// How a voice takes part in a sub-block: not at all (silent or decayed), one
// exact step at a time (its counter is near the limit, or a state nothing but
// a test sets), or in blocks. Blocks need a period of at least kProducts: a
// block reads kBlock + width - 1 entries, none of which it may write, and the
// copy of the first kProducts entries must not overlap them.
enum class VoiceMode { kSkip, kStep, kBlocks };

inline VoiceMode modeFor(const StringVoice& voice, std::int32_t n) {
  if (voice.period < 1) return VoiceMode::kSkip;
  if (voice.position > INT32_MAX - n) return VoiceMode::kStep;
  if (voice.idle()) return VoiceMode::kSkip;
  if (voice.width != StringVoice::kWidth || voice.period < kProducts) return VoiceMode::kStep;
  return VoiceMode::kBlocks;
}

inline void storeBlock(float* out, const typename Lanes::F (&v)[4]) {
  Lanes::storeF(out, v[0]);
  Lanes::storeF(out + L, v[1]);
  Lanes::storeF(out + 2 * L, v[2]);
  Lanes::storeF(out + 3 * L, v[3]);
}

// For blocks rendered with no tone filter to feed.
struct NoFeed {
  static constexpr bool kWithinBlocks = false;
  void plan(int) {}
  void setReady(std::int32_t) {}
  void advance() {}
  void finish() {}
};

// The last `count` < kBlock frames of a voice's sub-block, one at a time.
// Both this and renderVoiceBlocks stay out of line: inlined, they make the
// loop over the voices, or the whole block's path, use more registers and a
// stack frame, which measurably slows some targets.
[[gnu::noinline]] inline void renderVoiceTail(StringVoice& voice, StringVoice::Run& run, float* sums,
                                              std::int32_t count) {
  const float* const entries[1] = {voice.ring() + run.next};
  typename Lanes::F b[1][4];
  NoFeed none;
  blockValues<1>(entries, b, none);
  alignas(64) float values[kBlock];
  storeBlock(values, b[0]);
  for (std::int32_t j = 0; j < count; ++j) {
    voice.put(run, values[j]);
    sums[j] += values[j];
  }
}

// One whole block of V voices, added into sums[] in their order.
template <int V, class Feed>
[[gnu::noinline]] void renderVoiceBlocks(StringVoice* const* voices, StringVoice::Run* runs, float* sums, Feed& feed) {
  const float* entries[V];
  for (int v = 0; v < V; ++v) entries[v] = voices[v]->ring() + runs[v].next;
  typename Lanes::F b[V][4];
  blockValues<V>(entries, b, feed);
  for (int g = 0; g < 4; ++g) {
    typename Lanes::F s = Lanes::loadF(sums + g * L);
    for (int v = 0; v < V; ++v) s = Lanes::addF(s, b[v][g]);
    Lanes::storeF(sums + g * L, s);
  }
  for (int v = 0; v < V; ++v) {
    StringVoice::Run& run = runs[v];
    const std::int32_t period = voices[v]->period;
    float* ring = voices[v]->ring();
    std::int32_t next = run.next;
    const bool allZero = !Lanes::anyNonzero(Lanes::orF(Lanes::orF(b[v][0], b[v][1]), Lanes::orF(b[v][2], b[v][3])));
    run.zeroRun = StringVoice::zeroRunAfter(run.zeroRun, kBlock, allZero);
    // StringVoice::put for a whole block: the entries, their copy, the wrap.
    storeBlock(ring + next, b[v]);
    if (next < kProducts) storeBlock(ring + next + period, b[v]);
    next += kBlock;
    if (next >= period) {
      next -= period;
      storeBlock(ring + next - kBlock, b[v]);
    }
    run.next = next;
  }
}

// How far past its write position a comb line's last tap reads.
constexpr std::int32_t kTapReach = static_cast<std::int32_t>((CombReverb::kTaps - 1) * CombLine::kTapSpacing);

// One comb line over n frames at its current length: its v values added
// into out[].
inline void renderLine(CombLine& line, float feedback, const float* input, float* out, std::int32_t n) {
  // Lines are all float: they take the widest float vectors there are.
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::uint32_t length = line.length;
  float* ring = line.samples;
  const std::uint32_t w0 = line.writeCount;
  if (w0 > UINT32_MAX - static_cast<std::uint32_t>(n - 1 + kTapReach)) {
    // A tap position passes 2^32 - 1 within this block, and the positions
    // jump with the wrapped counter: take each call as the per-sample path does.
    for (std::int32_t f = 0; f < n; ++f) out[f] += line.tick(input[f], CombReverb::kTaps, feedback);
    return;
  }
  const std::int32_t len = static_cast<std::int32_t>(length);
  std::int32_t next = static_cast<std::int32_t>(w0 % length);
  const typename W::V taps = W::set(static_cast<float>(CombReverb::kTaps));
  const typename W::V gain = W::set(feedback);
  float gathered[LW + kTapReach];
  float gatheredInput[LW];
  float stored[LW];
  std::uint32_t zeroRun = line.zeroRun;
  std::int32_t f = 0;
  while (f < n) {
    std::int32_t count = LW;
    const float* src = ring + next;
    const float* in = input + f;
    if (next > len - LW - kTapReach || n - f < LW) {
      // The group's taps run past the ring's end, or the block ends: gather
      // them, wrapping, and stop the group at either edge.
      count = minimum(minimum(LW, len - next), n - f);
      std::int32_t index = next;
      for (int k = 0; k < LW + kTapReach; ++k) {
        gathered[k] = ring[index];
        if (++index == len) index = 0;
      }
      src = gathered;
      // A short group must not read input beyond the block's last frame.
      for (std::int32_t k = 0; k < LW; ++k) gatheredInput[k] = k < count ? input[f + k] : 0.0f;
      in = gatheredInput;
    }
    typename W::V acc = W::add(W::set(0.0f), W::load(src));
    for (std::uint32_t t = 1; t < CombReverb::kTaps; ++t) acc = W::add(acc, W::load(src + t * CombLine::kTapSpacing));
    const typename W::V v = W::add(W::div(acc, taps), W::load(in));
    const typename W::V s = W::mul(gain, v);
    if (count == LW) {
      W::store(ring + next, s);
      W::store(out + f, W::add(W::load(out + f), v));
      zeroRun = CombLine::zeroRunAfter(zeroRun, LW, !W::anyNonzero(s));
    } else {
      float vs[LW];
      W::store(stored, s);
      W::store(vs, v);
      for (std::int32_t k = 0; k < count; ++k) {
        ring[next + k] = stored[k];
        out[f + k] += vs[k];
        zeroRun = CombLine::zeroRunAfter(zeroRun, 1, stored[k] == 0.0f);
      }
    }
    next += count;
    if (next == len) next = 0;
    f += count;
  }
  line.zeroRun = zeroRun;
  line.writeCount = w0 + static_cast<std::uint32_t>(n);
}

// A bank's output from its lines' sum: result[f] = (out + input / 2) * 0.3.
inline void bankOutput(const float* out, const float* input, float* result, std::int32_t n) {
  const typename Lanes::D gain = Lanes::setD(CombReverb::kOutputGain);
  const typename Lanes::F share = Lanes::setF(CombReverb::kInputShare);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::F h = Lanes::mulF(share, Lanes::loadF(input + f));
    const typename Lanes::D r = Lanes::mulD(Lanes::addD(Lanes::toD(Lanes::loadF(out + f)), Lanes::toD(h)), gain);
    Lanes::storeF(result + f, Lanes::toF(r));
  }
  for (; f < n; ++f) result[f] = CombReverb::output(out[f], input[f]);
}

// A bank on the instrument's taps.
inline void renderBank(CombReverb& bank, int row, const float* input, bool silentInput, float* result,
                       std::int32_t n) {
  float out[kSubBlock];
  std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(n));
  bool allIdle = true;
  for (int j = 0; j < CombReverb::kLines; ++j) {
    CombLine& line = bank.lines[j];
    line.setLength(CombReverb::combLengths[row][j]);
    if (silentInput && line.idle()) {
      // All zeros in, all zeros stored: v is +0.0 and adds nothing to out.
      line.advanceBy(static_cast<std::uint32_t>(n));
      continue;
    }
    allIdle = false;
    renderLine(line, CombReverb::combFeedback[j], input, out, n);
  }
  if (allIdle) {
    std::memset(result, 0, sizeof(float) * static_cast<std::size_t>(n));
    return;
  }
  bankOutput(out, input, result, n);
}

// output = bank + dry share of y, added in double and rounded once.
inline void mixDry(const float* bank, const float* y, float* output, std::int32_t n) {
  const typename Lanes::D dryLevel = Lanes::setD(PluckedStrings::kDryLevel);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::D dry = Lanes::mulD(dryLevel, Lanes::toD(Lanes::loadF(y + f)));
    Lanes::storeF(output + f, Lanes::toF(Lanes::addD(Lanes::toD(Lanes::loadF(bank + f)), dry)));
  }
  for (; f < n; ++f) output[f] = PluckedStrings::mixDry(bank[f], y[f]);
}

// Up to this many voices' blocks are rendered in one call (see link).
constexpr int kGroup = Lanes::kGroup;

// One voice stepped one frame at a time, or a run of voices in blocks that
// are rendered together; each sub-block's voices go in such units, in
// channel order.
struct VoiceUnit {
  int first;  // into the sub-block's list of working voices
  int count;  // 0: the voice at `first` steps one frame at a time
};

template <int V, class Feed>
inline void renderUnitBlocks(StringVoice* const* voices, StringVoice::Run* runs, int count, float* sums, Feed& feed) {
  if constexpr (V > 1) {
    if (count < V) return renderUnitBlocks<V - 1>(voices, runs, count, sums, feed);
  }
  renderVoiceBlocks<V>(voices, runs, sums, feed);
}

// Voices of one sub-block, summed in channel order, one block of frames at a
// time across all of them, so that each block's sum is complete early and
// the tone filter can follow it one block behind, fed in small steps between
// the voices' work (see FilterFeed); it is finished here.
template <class Feed>
inline void renderVoices(StringVoice* voices, float* sum, std::int32_t n, Feed& feed) {
  std::memset(sum, 0, sizeof(float) * static_cast<std::size_t>(n));
  StringVoice* working[kVoices];
  StringVoice::Run runs[kVoices];
  VoiceUnit units[kVoices];
  int count = 0, unitCount = 0;
  // Runs of voices in blocks are split evenly into as few units as kGroup allows.
  auto closeRun = [&](int first) {
    const int length = count - first;
    if (length == 0) return;
    const int parts = (length + kGroup - 1) / kGroup;
    for (int p = 0, at = first; p < parts; ++p) {
      const int size = (length - (at - first)) / (parts - p);
      units[unitCount++] = VoiceUnit{at, size};
      at += size;
    }
  };
  int runStart = 0;
  for (int v = 0; v < kVoices; ++v) {
    StringVoice& voice = voices[v];
    switch (modeFor(voice, n)) {
      case VoiceMode::kSkip:
        voice.advanceBy(n);
        break;
      case VoiceMode::kStep:
        closeRun(runStart);
        units[unitCount++] = VoiceUnit{count, 0};
        working[count++] = &voice;
        runStart = count;
        break;
      case VoiceMode::kBlocks:
        runs[count] = voice.beginRun(kProducts);
        working[count++] = &voice;
        break;
    }
  }
  closeRun(runStart);
  int feeds = 0;
  for (int u = 0; u < unitCount; ++u) feeds += units[u].count != 0 && Feed::kWithinBlocks ? kFeedsPerBlock : 1;
  feed.plan(feeds);
  for (std::int32_t f = 0; f < n; f += kBlock) {
    const std::int32_t frames = minimum(kBlock, n - f);
    float* sums = sum + f;
    for (int u = 0; u < unitCount; ++u) {
      const VoiceUnit unit = units[u];
      if (unit.count == 0) {
        StringVoice& voice = *working[unit.first];
        for (std::int32_t j = 0; j < frames; ++j) sums[j] += voice.step();
      } else if (frames == kBlock) {
        renderUnitBlocks<kGroup>(working + unit.first, runs + unit.first, unit.count, sums, feed);
        if (Feed::kWithinBlocks) continue;
      } else {
        for (int v = unit.first; v < unit.first + unit.count; ++v) renderVoiceTail(*working[v], runs[v], sums, frames);
      }
      feed.advance();
    }
    feed.setReady(f + frames);
  }
  for (int u = 0; u < unitCount; ++u)
    for (int v = units[u].first; v < units[u].first + units[u].count; ++v) working[v]->endRun(runs[v], n);
  feed.finish();
}

inline int countSounding(const StringVoice* voices, std::int32_t n) {
  int count = 0;
  for (int v = 0; v < kVoices; ++v) count += modeFor(voices[v], n) != VoiceMode::kSkip;
  return count;
}

// Every line of the bank holds only zeros at the length it runs at. (A line
// counted idle at another length says nothing about the entries in between.)
inline bool bankIdle(const CombReverb& bank, int row) {
  for (int j = 0; j < CombReverb::kLines; ++j) {
    const CombLine& line = bank.lines[j];
    if (line.length != CombReverb::combLengths[row][j] || !line.idle()) return false;
  }
  return true;
}

inline bool toneAtRest(const ToneFilter& tone) {
  for (int j = 0; j < ToneFilter::kSections; ++j)
    if (tone.state[j] != 0.0f) return false;
  return true;
}

inline void settleTone(ToneFilter& tone) {
  for (int j = 0; j < ToneFilter::kSections; ++j) tone.state[j] = 0.0f;
}

// Everything has decayed to exact zero: zeros in, zeros stored, +0.0 out.
// Only the counters move.
inline void renderSilence(PluckedStrings& strings, float* left, float* right, std::int32_t n) {
  for (StringVoice& voice : strings.voices) voice.advanceBy(n);
  for (int j = 0; j < CombReverb::kLines; ++j) {
    strings.reverbLeft.lines[j].advanceBy(static_cast<std::uint32_t>(n));
    strings.reverbRight.lines[j].advanceBy(static_cast<std::uint32_t>(n));
  }
  std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(n));
}

// From how many sounding voices on the tone filter takes its steps amid the
// voices' links, pipelined where the lane traits name a pipeline. Not in
// sub-blocks of one or two blocks: the filter trails the voices by a block,
// so there it mostly runs after them. In sub-blocks of kBesideBlocks blocks
// it runs beside the comb lines instead, as it does with fewer voices, where
// there is less to hide it behind than the lines' work (see
// filterBesideBanks). Measured: with eight lanes that is faster at two
// blocks (64 frames) and a little slower at one; with four or two lanes it
// is a little faster at one block, and at two the second block's voices
// hide the first one's filtering better.
constexpr int kManyVoices = 8;
constexpr std::int32_t kBesideBlocks = L >= 8 ? 2 : 1;

// The tone filter over a sub-block, with the comb lines and the mix beside
// it, a chunk of frames behind. The filter is a chain of dependent
// operations; the lines' work on frames it has finished does not wait on it.
// But the core only overlaps what is close together in the program: the
// filter's waiting steps fill its scheduler within a few frames. So the
// filter takes a couple of frames between each line's share of the chunk
// before. (A line gives the same bits in any runs of frames.) Sound input
// only: no line is skipped as idle.
constexpr std::int32_t kChunk = 32;
constexpr int kBankLines = 2 * CombReverb::kLines;
constexpr std::int32_t kFilterStep = kChunk / kBankLines;
static_assert(kChunk % kBankLines == 0, "equal filter steps between the lines");

// Calls of a chunk or less take their own path (below).
constexpr std::int32_t kShortCall = kChunk;
inline bool filterBesideShortBanks(CombLine* const (&lines)[kBankLines], ToneFilter& tone, const float* sum, float* y,
                                   float* outLeft, float* outRight, float* left, float* right, std::int32_t n);

inline void filterBesideBanks(PluckedStrings& strings, ToneFilter& tone, const float* sum, float* y, float* outLeft,
                              float* outRight, float* left, float* right, std::int32_t n) {
  CombLine* lines[kBankLines];
  for (int j = 0; j < CombReverb::kLines; ++j) {
    lines[j] = &strings.reverbLeft.lines[j];
    lines[j + CombReverb::kLines] = &strings.reverbRight.lines[j];
    lines[j]->setLength(CombReverb::combLengths[CombReverb::kLeftRow][j]);
    lines[j + CombReverb::kLines]->setLength(CombReverb::combLengths[CombReverb::kRightRow][j]);
  }
  if (n <= kShortCall && filterBesideShortBanks(lines, tone, sum, y, outLeft, outRight, left, right, n)) return;
  std::memset(outLeft, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(outRight, 0, sizeof(float) * static_cast<std::size_t>(n));
  ToneFilter local = tone;  // in registers: see FilterFeed::run
  std::int32_t filtered = minimum(kChunk, n);
  for (std::int32_t f = 0; f < filtered; ++f) y[f] = local.tick(sum[f]);
  for (std::int32_t p = 0; p < n; p += kChunk) {
    const std::int32_t m = minimum(kChunk, n - p);
    for (int j = 0; j < kBankLines; ++j) {
      const std::int32_t end = minimum(filtered + kFilterStep, n);
      for (; filtered < end; ++filtered) y[filtered] = local.tick(sum[filtered]);
      float* out = j < CombReverb::kLines ? outLeft : outRight;
      renderLine(*lines[j], CombReverb::combFeedback[j % CombReverb::kLines], y + p, out + p, m);
    }
    bankOutput(outLeft + p, y + p, outLeft + p, m);
    bankOutput(outRight + p, y + p, outRight + p, m);
    mixDry(outLeft + p, y + p, left + p, m);
    mixDry(outRight + p, y + p, right + p, m);
  }
  tone = local;
}

// A short call's comb lines in two halves. The mean of a frame's taps reads
// only entries stored before the call (the taps lie at and after the entry
// the frame stores, and a line is far longer than a call), so every line's
// means for the whole call can be taken between the tone filter's steps,
// without waiting on it; once the filter is done, each frame's input is
// added, the feedback stored and v summed. Each value goes through the same
// operations as in renderLine, only in another order across frames. Without
// this, in a call of a chunk or less the lines' work all comes after the
// filter's, with nothing beside either.

// The line's mean of taps for frames [0, n), into means[] (room for a whole
// vector past n), where n + kTapReach is below the line's length.
inline void lineMeans(const CombLine& line, float* means, std::int32_t n) {
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::int32_t len = static_cast<std::int32_t>(line.length);
  const float* ring = line.samples;
  std::int32_t next = static_cast<std::int32_t>(line.writeCount % line.length);
  const typename W::V taps = W::set(static_cast<float>(CombReverb::kTaps));
  float gathered[LW + kTapReach];
  for (std::int32_t f = 0; f < n; f += LW) {
    const float* src = ring + next;
    if (next > len - LW - kTapReach) {
      // The group's taps run past the ring's end: gather them, wrapping.
      std::int32_t index = next;
      for (int k = 0; k < LW + kTapReach; ++k) {
        gathered[k] = ring[index];
        if (++index == len) index = 0;
      }
      src = gathered;
    }
    typename W::V acc = W::add(W::set(0.0f), W::load(src));
    for (std::uint32_t t = 1; t < CombReverb::kTaps; ++t) acc = W::add(acc, W::load(src + t * CombLine::kTapSpacing));
    W::store(means + f, W::div(acc, taps));
    next += LW;
    if (next >= len) next -= len;
  }
}

// The rest of the line's n calls: v = mean + input, feedback times v stored,
// v added into out[].
inline void lineFinish(CombLine& line, float feedback, const float* means, const float* input, float* out,
                       std::int32_t n) {
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::uint32_t w0 = line.writeCount;
  const std::int32_t len = static_cast<std::int32_t>(line.length);
  float* ring = line.samples;
  std::int32_t next = static_cast<std::int32_t>(w0 % line.length);
  const typename W::V gain = W::set(feedback);
  std::uint32_t zeroRun = line.zeroRun;
  std::int32_t f = 0;
  for (; f + LW <= n && next + LW <= len; f += LW) {
    const typename W::V v = W::add(W::load(means + f), W::load(input + f));
    const typename W::V s = W::mul(gain, v);
    W::store(ring + next, s);
    W::store(out + f, W::add(W::load(out + f), v));
    zeroRun = CombLine::zeroRunAfter(zeroRun, LW, !W::anyNonzero(s));
    next += LW;
    if (next == len) next = 0;
  }
  for (; f < n; ++f) {
    const float v = means[f] + input[f];
    const float stored = feedback * v;
    ring[next] = stored;
    if (++next == len) next = 0;
    out[f] += v;
    zeroRun = CombLine::zeroRunAfter(zeroRun, 1, stored == 0.0f);
  }
  line.zeroRun = zeroRun;
  line.writeCount = w0 + static_cast<std::uint32_t>(n);
}

// The short call's sub-block (n <= kShortCall): false, with nothing done,
// where a line's counter is near its limit (see renderLine).
inline bool filterBesideShortBanks(CombLine* const (&lines)[kBankLines], ToneFilter& tone, const float* sum, float* y,
                                   float* outLeft, float* outRight, float* left, float* right, std::int32_t n) {
  using W = typename Lanes::Wide;
  for (const CombLine* line : lines)
    if (line->writeCount > UINT32_MAX - static_cast<std::uint32_t>(n - 1 + kTapReach)) return false;
  alignas(64) float means[kBankLines][kShortCall + W::kLanes];
  const std::int32_t step = (n + kBankLines - 1) / kBankLines;
  ToneFilter local = tone;  // in registers: see FilterFeed::run
  std::int32_t filtered = 0;
  for (int j = 0; j < kBankLines; ++j) {
    const std::int32_t end = minimum(filtered + step, n);
    for (; filtered < end; ++filtered) y[filtered] = local.tick(sum[filtered]);
    lineMeans(*lines[j], means[j], n);
  }
  for (; filtered < n; ++filtered) y[filtered] = local.tick(sum[filtered]);
  std::memset(outLeft, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(outRight, 0, sizeof(float) * static_cast<std::size_t>(n));
  for (int j = 0; j < kBankLines; ++j) {
    float* out = j < CombReverb::kLines ? outLeft : outRight;
    lineFinish(*lines[j], CombReverb::combFeedback[j % CombReverb::kLines], means[j], y, out, n);
  }
  bankOutput(outLeft, y, outLeft, n);
  bankOutput(outRight, y, outRight, n);
  mixDry(outLeft, y, left, n);
  mixDry(outRight, y, right, n);
  tone = local;
  return true;
}

// A template only so that the pipelined feed, which builds on FeedBase above,
// can be defined after this file.
template <class Pipelined = typename Lanes::FilterPipeline>
inline void renderBlock(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames) {
  alignas(64) float sum[kSubBlock];
  alignas(64) float y[kSubBlock + 4];  // room for a feed's last vector stores
  alignas(64) float bankLeft[kSubBlock];
  alignas(64) float bankRight[kSubBlock];
  for (std::int32_t base = 0, n = 0; base < frames; base += n) {
    n = minimum(kSubBlock, frames - base);

    // Zero in and zero states give zero out and leave the states at +0.0.
    const int sounding = countSounding(strings.voices, n);
    const bool silent = sounding == 0 && toneAtRest(tone);
    if (silent && bankIdle(strings.reverbLeft, CombReverb::kLeftRow) &&
        bankIdle(strings.reverbRight, CombReverb::kRightRow)) {
      settleTone(tone);
      renderSilence(strings, left + base, right + base, n);
      continue;
    }
    if (sounding >= kManyVoices && n > 2 * kBlock) {
      using Feed = std::conditional_t<std::is_void_v<Pipelined>, FilterFeed<true>, Pipelined>;
      Feed feed(&tone, sum, y, n);
      renderVoices(strings.voices, sum, n, feed);
    } else if (sounding >= kManyVoices && (n <= (kBesideBlocks - 1) * kBlock || n > kBesideBlocks * kBlock)) {
      FilterFeed<false> feed(&tone, sum, y, n);
      renderVoices(strings.voices, sum, n, feed);
    } else {
      NoFeed none;
      renderVoices(strings.voices, sum, n, none);
      if (!silent) {
        filterBesideBanks(strings, tone, sum, y, bankLeft, bankRight, left + base, right + base, n);
        continue;
      }
    }
    if (silent) {
      std::memset(y, 0, sizeof(float) * static_cast<std::size_t>(n));
      settleTone(tone);
    }

    renderBank(strings.reverbLeft, CombReverb::kLeftRow, y, silent, bankLeft, n);
    renderBank(strings.reverbRight, CombReverb::kRightRow, y, silent, bankRight, n);
    mixDry(bankLeft, y, left + base, n);
    mixDry(bankRight, y, right + base, n);
  }
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
