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
// Groups that straddle the end of a ring read through a small gathered copy.
// The tone filter is a recurrence and stays one frame at a time.
//
// Requires: PLINKA_KERNEL_NAMESPACE defined, and the lane traits `Lanes`
// defined in that namespace before this header is included.
#pragma once

#include <cstdint>
#include <cstring>

#include "instrument/block_renderer.h"

namespace PLINKA_KERNEL_NAMESPACE {

constexpr int L = Lanes::kLanes;
constexpr std::int32_t kSubBlock = 256;  // frames kept in the scratch buffers at a time

inline std::int32_t minimum(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// One voice over n frames, its samples added into sum[].
//
// Frames go in chunks that neither read an entry written within the chunk
// (at most period - 5 frames) nor write across the end of the ring. Every
// entry a chunk reads is widened and multiplied by 0.997 once, into
// products[], instead of once for each of the six frames that read it.
inline void renderVoice(StringVoice& voice, float* sum, std::int32_t n) {
  const std::int32_t period = voice.period;
  float* ring = voice.ring;
  if (voice.width != StringVoice::kWidth || voice.position > INT32_MAX - n) {
    // Counter near its limit (or a width nothing but a test sets): exact, slow.
    for (std::int32_t f = 0; f < n; ++f) sum[f] += voice.step();
    return;
  }
  alignas(64) double products[kSubBlock + 8 + 2 * L];
  alignas(64) float partial[kSubBlock + L];
  const typename Lanes::D gain = Lanes::setD(0.997);
  const typename Lanes::D zero = Lanes::setD(0.0);
  const typename Lanes::F six = Lanes::setF(6.0f);
  std::int32_t next = static_cast<std::int32_t>(static_cast<std::uint32_t>(voice.position + 1) % static_cast<std::uint32_t>(period));
  std::int32_t zeroRun = voice.zeroRun;
  std::int32_t f = 0;
  while (f < n) {
    const std::int32_t chunk = minimum(minimum(period - 5, period - next), n - f);

    // products[k] = ring[(next + k) mod period] * 0.997, k = 0 .. chunk + 4.
    const std::int32_t reads = chunk + 5;
    const std::int32_t straight = minimum(reads, period - next);
    std::int32_t k = 0;
    for (; k + L <= straight; k += L) Lanes::storeD(products + k, Lanes::mulD(Lanes::toD(Lanes::loadF(ring + next + k)), gain));
    for (; k < straight; ++k) products[k] = static_cast<double>(ring[next + k]) * 0.997;
    for (; k < reads; ++k) products[k] = static_cast<double>(ring[next + k - period]) * 0.997;
    // The last group may be partial: its spare lanes read defined zeros.
    for (; k < reads + L; ++k) products[k] = 0.0;

    // Term by term across the chunk: each group's six roundings form a chain
    // of dependent conversions, so the chains of all groups are advanced
    // together instead of one after another.
    const std::int32_t groups = (chunk + L - 1) / L;
    for (std::int32_t g = 0; g < groups; ++g)
      Lanes::storeF(partial + g * L, Lanes::toF(Lanes::addD(zero, Lanes::loadD(products + g * L))));
    for (int t = 1; t < StringVoice::kWidth; ++t)
      for (std::int32_t g = 0; g < groups; ++g)
        Lanes::storeF(partial + g * L, Lanes::toF(Lanes::addD(Lanes::toD(Lanes::loadF(partial + g * L)),
                                                              Lanes::loadD(products + g * L + t))));

    float* out = ring + next;
    float* sums = sum + f;
    const std::int32_t whole = chunk - chunk % L;
    for (std::int32_t i = 0; i < whole; i += L) {
      const typename Lanes::F value = Lanes::divF(Lanes::loadF(partial + i), six);
      Lanes::storeF(out + i, value);
      Lanes::storeF(sums + i, Lanes::addF(Lanes::loadF(sums + i), value));
      zeroRun = Lanes::anyNonzero(value) ? 0 : (zeroRun > INT32_MAX - L ? INT32_MAX : zeroRun + L);
    }
    for (std::int32_t i = whole; i < chunk; ++i) {
      const float value = partial[i] / 6.0f;
      out[i] = value;
      sums[i] += value;
      zeroRun = value != 0.0f ? 0 : (zeroRun < INT32_MAX ? zeroRun + 1 : zeroRun);
    }
    next += chunk;
    if (next == period) next = 0;
    f += chunk;
  }
  voice.zeroRun = zeroRun;
  voice.position += n;
}

// One comb line over n frames: its v values added into out[].
inline void renderLine(CombLine& line, std::uint32_t length, float feedback, const float* input, float* out,
                       std::int32_t n) {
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
  const typename Lanes::F three = Lanes::setF(3.0f);
  const typename Lanes::F gain = Lanes::setF(feedback);
  float gathered[L + 4];
  float stored[L];
  std::uint32_t zeroRun = line.zeroRun;
  std::int32_t f = 0;
  while (f < n) {
    std::int32_t count = L;
    const float* src = ring + next;
    if (next > len - L - 4 || n - f < L) {
      count = minimum(minimum(L, len - next), n - f);
      std::int32_t index = next;
      for (int k = 0; k < L + 4; ++k) {
        gathered[k] = ring[index];
        if (++index == len) index = 0;
      }
      src = gathered;
    }
    typename Lanes::F acc = Lanes::addF(Lanes::setF(0.0f), Lanes::loadF(src));
    acc = Lanes::addF(acc, Lanes::loadF(src + 2));
    acc = Lanes::addF(acc, Lanes::loadF(src + 4));
    const typename Lanes::F v = Lanes::addF(Lanes::divF(acc, three), Lanes::loadF(input + f));
    const typename Lanes::F s = Lanes::mulF(gain, v);
    if (count == L) {
      Lanes::storeF(ring + next, s);
      Lanes::storeF(out + f, Lanes::addF(Lanes::loadF(out + f), v));
      zeroRun = Lanes::anyNonzero(s) ? 0 : (zeroRun > UINT32_MAX - L ? UINT32_MAX : zeroRun + L);
    } else {
      float vs[L];
      Lanes::storeF(stored, s);
      Lanes::storeF(vs, v);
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

inline void renderBlock(BlockState& state, float* left, float* right, std::int32_t frames) {
  alignas(64) float sum[kSubBlock];
  alignas(64) float y[kSubBlock];
  alignas(64) float bankLeft[kSubBlock];
  alignas(64) float bankRight[kSubBlock];
  ToneFilter& tone = *state.tone;
  for (std::int32_t base = 0; base < frames; base += kSubBlock) {
    const std::int32_t n = minimum(kSubBlock, frames - base);

    // Voices, summed in channel order. Silent and decayed voices add +0.0,
    // which changes nothing: the sum starts at +0.0 and never becomes -0.0.
    std::memset(sum, 0, sizeof(float) * static_cast<std::size_t>(n));
    bool sounding = false;
    for (int v = 0; v < 16; ++v) {
      StringVoice& voice = state.voices[v];
      if (voice.period < 1) continue;
      if (voice.idle() && voice.position <= INT32_MAX - n) {
        voice.position += n;
        continue;
      }
      renderVoice(voice, sum, n);
      sounding = true;
    }

    // Zero in and zero states give zero out and leave the states at zero.
    const bool silent = !sounding && tone.state[0] == 0.0f && tone.state[1] == 0.0f && tone.state[2] == 0.0f;
    if (silent) {
      std::memset(y, 0, sizeof(float) * static_cast<std::size_t>(n));
    } else {
      for (std::int32_t f = 0; f < n; ++f) y[f] = tone.tick(sum[f]);
    }

    renderBank(*state.left, 0, y, silent, bankLeft, n);
    renderBank(*state.right, 4, y, silent, bankRight, n);
    mixDry(bankLeft, y, left + base, n);
    mixDry(bankRight, y, right + base, n);
  }
}

}  // namespace PLINKA_KERNEL_NAMESPACE
