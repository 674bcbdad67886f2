// Plinka's whole audio path (noise, voices, event decoding, tone filter, comb banks) written out plainly, one remainder
// per ring index and no shortcuts, apart from instrument/: the yardstick the module's output must equal bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

struct VstEvents;  // only ever read as raw bytes here

namespace plinka::plain {

// The module computes on x86 with flush-to-zero and denormals-are-zero set,
// and processReplacing below sets them too. Where there is no such control
// word (WebAssembly), every float operation of this file goes through X86 by
// hand: a subnormal operand reads as a zero of its sign, and a result that
// is tiny becomes a zero of its sign. Tiny means: rounded to float's 24 bits
// with no lower limit on the exponent, below 2^-126. The same operation on
// operands scaled by 2^64 (exactly) rounds far above that limit, so it shows.
template <bool ByHand>
struct X86 {
  static float in(float x) { return ByHand && std::fabs(x) < 0x1p-126f ? std::copysign(0.0f, x) : x; }
  static float out(float result, float scaled) {
    return ByHand && std::fabs(scaled) < 0x1p-62f ? std::copysign(0.0f, scaled) : result;
  }
  static double widen(float x) { return static_cast<double>(in(x)); }
  static float narrow(double x) { return out(static_cast<float>(x), static_cast<float>(x * 0x1p64)); }
  static float add(float a, float b) {
    a = in(a);
    b = in(b);
    return out(a + b, a * 0x1p64f + b * 0x1p64f);
  }
  static float mul(float a, float b) {
    a = in(a);
    b = in(b);
    return out(a * b, a * 0x1p64f * b);
  }
  static float div(float a, float b) {
    a = in(a);
    b = in(b);
    return out(a / b, a * 0x1p64f / b);
  }
};
#if defined(__SSE__) || defined(__x86_64__)
using Fp = X86<false>;
#else
using Fp = X86<true>;
#endif

// What every instance of one loaded module shares: the three noise words and
// the three tone-filter states, at their load values.
struct Shared {
  std::uint32_t a = 890123;
  std::uint32_t b = 1;
  std::uint32_t c = 234567;
  float tone[3] = {0.0f, 0.0f, 0.0f};

  // Next excitation value, -32768 to 32767: floor(B / 65536) with B read as
  // a signed 32-bit number, after B has taken C.
  std::int32_t noise() {
    b = b + c;
    const std::int64_t s = b < 0x80000000u ? static_cast<std::int64_t>(b) : static_cast<std::int64_t>(b) - 4294967296LL;
    const std::int64_t r = s >= 0 ? s / 65536 : -((-s + 65535) / 65536);
    c = c + a;
    a = a + b;
    return static_cast<std::int32_t>(r);
  }

  float toneFilter(float x) {
    static const float k[3] = {0.3f, -0.5f, 0.7f};
    for (int s = 0; s < 3; ++s) {
      const float y = Fp::narrow(Fp::widen(x) + Fp::widen(k[s]) * (Fp::widen(tone[s]) - Fp::widen(x)));
      tone[s] = y;
      x = y;
    }
    return x;
  }
};

struct Voice {
  static constexpr std::int32_t kRing = 88200;

  // 64 bits, so every index is the one an unbounded counter gives.
  std::int64_t position = 0;
  std::int32_t period = 0;
  std::int32_t width = 0;
  std::vector<float> ring = std::vector<float>(kRing, 0.0f);

  static std::int32_t periodFor(std::int32_t note) {
    const std::int32_t k = static_cast<std::int32_t>(std::pow(2.0, static_cast<double>(note) / 12.0));
    return 88200 / k;
  }

  void pluck(std::int32_t note, Shared& shared) {
    period = periodFor(note);
    for (std::int32_t j = 0; j < period; ++j) ring[j] = static_cast<float>(shared.noise()) / 32768.0f;
    width = 6;
  }

  float step() {
    if (period < 1) return 0.0f;
    position = position + 1;
    float sum = 0.0f;
    for (std::int32_t i = 0; i < width; ++i) {
      const float s = ring[static_cast<std::size_t>((position + i) % period)];
      sum = Fp::narrow(Fp::widen(sum) + Fp::widen(s) * 0.997);
    }
    const float value = Fp::narrow(Fp::widen(sum) / static_cast<double>(width));
    ring[static_cast<std::size_t>(position % period)] = value;
    return value;
  }
};

struct CombLine {
  std::vector<float> samples = std::vector<float>(100000, 0.0f);
  std::uint32_t length = 0;
  std::uint32_t writeCount = 0;
};

// Selectors and tap count must be non-negative; the instrument passes 0/0/2
// and 0/1/2.
struct CombBank {
  CombLine lines[4];

  float process(float input, std::int32_t sizeIndex, std::int32_t sideIndex, std::int32_t extraTaps) {
    static const float feedback[4] = {-0.8733f, -0.8223f, -0.8513f, -0.8503f};
    static const std::uint32_t lengths[8][4] = {
        {2063, 1847, 1523, 1277}, {3089, 2927, 2801, 2111}, {5479, 5077, 4987, 4057}, {9929, 7411, 4951, 1063},
        {2053, 1867, 1531, 1259}, {3109, 2939, 2803, 2113}, {5477, 5059, 4993, 4051}, {9949, 7393, 4957, 1097},
    };
    const std::int32_t row = (sizeIndex % 4) + 4 * (sideIndex % 2);
    const std::int32_t taps = extraTaps + 1;
    const float half = Fp::mul(0.5f, input);
    float out = 0.0f;
    for (int j = 0; j < 4; ++j) {
      CombLine& line = lines[j];
      const std::uint32_t L = lengths[row][j];
      line.length = L;
      const std::uint32_t W = line.writeCount;
      float acc = 0.0f;
      for (std::int32_t t = 0; t < taps; ++t) {
        const std::uint32_t at = W + 2u * static_cast<std::uint32_t>(t);  // wraps modulo 2^32
        acc = Fp::add(acc, line.samples[at % L]);
      }
      const float avg = Fp::div(acc, static_cast<float>(taps));
      const float v = Fp::add(avg, input);
      line.samples[W % L] = Fp::mul(feedback[j], v);
      line.writeCount = W + 1u;
      out = Fp::add(out, v);
    }
    return Fp::narrow((Fp::widen(out) + Fp::widen(half)) * 0.3);
  }
};

// One instance. Any number of them may draw on one Shared, as instances of
// one loaded module do; calls must then come in the order the module got them.
class Instrument {
 public:
  explicit Instrument(Shared& shared) : shared_(shared) {}

  // Reads the list exactly as laid out in memory: numEvents, a pointer-sized
  // reserved field (after 4 bytes of padding on 64-bit), then the pointers.
  std::int32_t processEvents(const VstEvents* events) {
    const unsigned char* list = reinterpret_cast<const unsigned char*>(events);
    std::int32_t count = 0;
    std::memcpy(&count, list, sizeof count);
    const std::size_t firstPointer = 2 * sizeof(void*);
    for (std::int32_t i = 0; i < count; ++i) {
      const unsigned char* e = nullptr;
      std::memcpy(&e, list + firstPointer + static_cast<std::size_t>(i) * sizeof(void*), sizeof e);
      std::int32_t type = 0;
      std::memcpy(&type, e, sizeof type);
      if (type != 1) continue;
      const unsigned int status = e[24];
      if ((status & 0xF0u) != 0x90u) continue;
      voices[status & 0x0Fu].pluck(static_cast<std::int32_t>(e[25] & 0x7Fu), shared_);
    }
    return 1;
  }

  // What a note-on on the channel does, without an event list.
  void pluck(std::int32_t channel, std::int32_t note) { voices[channel].pluck(note & 0x7F, shared_); }

  // In the module's floating-point mode: flush-to-zero and denormals-are-zero
  // added to the caller's, which is restored afterwards.
  void processReplacing(float** outputs, std::int32_t frames) {
    if (frames <= 0) return;
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);
#endif
    for (std::int32_t i = 0; i < frames; ++i) renderFrame(outputs[0][i], outputs[1][i]);
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved);
#endif
  }

  // One frame in the caller's floating-point mode; returns the filtered sum
  // that fed both comb banks.
  float renderFrame(float& left, float& right) {
    float sum = 0.0f;
    for (Voice& voice : voices) sum = Fp::add(sum, voice.step());
    const float y = shared_.toneFilter(sum);
    const double dry = 0.005 * Fp::widen(y);
    left = Fp::narrow(Fp::widen(reverbLeft.process(y, 0, 0, 2)) + dry);
    right = Fp::narrow(Fp::widen(reverbRight.process(y, 0, 1, 2)) + dry);
    return y;
  }

  Shared& shared() { return shared_; }

  Voice voices[16];
  CombBank reverbLeft;
  CombBank reverbRight;

 private:
  Shared& shared_;
};

}  // namespace plinka::plain
