// The audio path's float arithmetic, as x86 does it under the control word
// that DenormalGuard sets: round to nearest, and every tiny result flushed to
// a zero of its sign. A result is tiny when, rounded to float's 24 bits as if
// the exponent had no lower bound, it lies below the smallest normal float.
//
// WebAssembly has no such mode (nor any processor whose control word the
// guard does not set): it keeps subnormal results, so a decay that
// ends in exact zeros on x86 would go on in subnormals for ever. There the
// operations below flush by hand. "As if the exponent had no lower bound"
// matters: a product or a quotient just below the smallest normal rounds up
// to it on the coarser subnormal grid where x86 calls it tiny and flushes it.
// (A sum of two floats that comes out tiny is exact, so a sum needs no care.)
//
// Nothing subnormal ever enters the state, which starts from zeros and noise
// and takes only flushed results, so the other half of the control word,
// denormals-are-zero, has nothing to do here.
#pragma once

#include <cmath>
#include <type_traits>

#include "framework/denormal_guard.h"

namespace plinka {

// Plain operators: the control word does the flushing.
struct ControlWordFloat {
  static constexpr bool kByHand = false;
  static inline float narrow(double x) { return static_cast<float>(x); }
  static inline float add(float a, float b) { return a + b; }
  static inline float mul(float a, float b) { return a * b; }
  static inline float div(float a, float b) { return a / b; }
};

struct FlushByHandFloat {
  static constexpr bool kByHand = true;
  static constexpr float kSmallestNormal = 0x1p-126f;
  // A double below this in magnitude rounds, on a 24-bit grid, below the
  // smallest normal float: it is the midpoint between the two, and a tie
  // goes to the normal, whose last bit is even.
  static constexpr double kTinyBelow = 0x1.ffffffp-127;

  // The least float whose product with c (0.5 <= |c| <= 1) is not tiny:
  // below it in magnitude, x86 flushes a * c. It lies in [2^-126, 2^-125],
  // where floats are the multiples of 2^-149; k * 2^-149 * |c| is exact in
  // double, so the search below is too.
  static constexpr float productFloor(float c) {
    const double m = c < 0.0f ? -static_cast<double>(c) : static_cast<double>(c);
    auto kept = [m](long long k) { return static_cast<double>(k) * 0x1p-149 * m >= kTinyBelow; };
    long long k = static_cast<long long>(kTinyBelow / m * 0x1p149);
    while (!kept(k)) ++k;
    while (kept(k - 1)) --k;
    return static_cast<float>(static_cast<double>(k) * 0x1p-149);
  }
  // Likewise for a quotient by d >= 1: a / d is tiny exactly when |a| is
  // below d * 2^-126, for no float lies between that and d times kTinyBelow.
  static constexpr float quotientFloor(float d) { return d * kSmallestNormal; }

  // Values that are zero or at least this large are loud: sums, products
  // and quotients of loud floats, by the audio path's constants, are all
  // multiples of 2^-117 or so and never tiny, so the block renderers skip the
  // flushing where everything they read is loud (StringVoice::loud,
  // CombLine::loud). Other values are faint.
  static constexpr float kLoudFloor = 0x1p-64f;
  static inline bool faint(float x) { return x != 0.0f && std::fabs(x) < kLoudFloor; }

  static inline float narrow(double x) {
    return std::fabs(x) < kTinyBelow ? static_cast<float>(std::copysign(0.0, x)) : static_cast<float>(x);
  }
  static inline float add(float a, float b) {
    const float r = a + b;
    return std::fabs(r) < kSmallestNormal ? std::copysign(0.0f, r) : r;
  }
  // The product of two floats is exact in double, and a quotient rounded to
  // double and then to float is the float quotient (double has more than
  // twice float's precision): narrow() then flushes as x86 does.
  static inline float mul(float a, float b) { return narrow(static_cast<double>(a) * static_cast<double>(b)); }
  static inline float div(float a, float b) { return narrow(static_cast<double>(a) / static_cast<double>(b)); }
};

using AudioFloat = std::conditional_t<DenormalGuard::kFlushes, ControlWordFloat, FlushByHandFloat>;

}  // namespace plinka
