// Flushing by hand (audio_float.h for the engine, the reference's X86<true>)
// gives the bits of x86 with flush-to-zero and denormals-are-zero set, here
// on x86 itself: each operation once under that control word and once by
// hand under the plain one. Results near the smallest normal float are where
// the two could part: a table of the telling ones, then random operands
// whose results land within a few steps of it, on either side.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/bit_compare.h"
#include "instrument/audio_float.h"
#include "reference/plain_plinka.h"

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace plinka {
namespace {

using test::bitsText;
using test::sameBits;

// The word the audio runs under, and the one WebAssembly behaves like.
constexpr unsigned int kFlushing = 0x1F80u | 0x8040u;
constexpr unsigned int kKeeping = 0x1F80u;

class ControlWord {
 public:
  explicit ControlWord(unsigned int word) : saved_(_mm_getcsr()) { _mm_setcsr(word); }
  ~ControlWord() { _mm_setcsr(saved_); }

 private:
  unsigned int saved_;
};

enum class Op { kNarrow, kAdd, kMul, kDiv };

struct Case {
  Op op;
  double a;  // a float, except for kNarrow
  float b;
};

// The operation as the hardware does it: out of line and out of the
// optimizer's sight, so that it runs under the word set around the call.
[[gnu::noipa]] float onHardware(const Case& c) {
  const float a = static_cast<float>(c.a);
  switch (c.op) {
    case Op::kNarrow:
      return static_cast<float>(c.a);
    case Op::kAdd:
      return a + c.b;
    case Op::kMul:
      return a * c.b;
    case Op::kDiv:
      return a / c.b;
  }
  return 0.0f;
}

template <class ByHand>
[[gnu::noipa]] float byHand(const Case& c) {
  const float a = static_cast<float>(c.a);
  switch (c.op) {
    case Op::kNarrow:
      return ByHand::narrow(c.a);
    case Op::kAdd:
      return ByHand::add(a, c.b);
    case Op::kMul:
      return ByHand::mul(a, c.b);
    case Op::kDiv:
      return ByHand::div(a, c.b);
  }
  return 0.0f;
}

const char* opName(Op op) {
  static const char* const names[] = {"narrow", "add", "mul", "div"};
  return names[static_cast<int>(op)];
}

template <class ByHand>
::testing::AssertionResult sameAsHardware(const Case& c) {
  float hardware, hand;
  {
    ControlWord word(kFlushing);
    hardware = onHardware(c);
  }
  {
    ControlWord word(kKeeping);
    hand = byHand<ByHand>(c);
  }
  if (sameBits(hardware, hand)) return ::testing::AssertionSuccess();
  char operands[80];
  std::snprintf(operands, sizeof operands, "%a and %a", c.a, static_cast<double>(c.b));
  return ::testing::AssertionFailure() << opName(c.op) << " of " << operands << ": " << bitsText(hand)
                                       << " by hand, " << bitsText(hardware) << " on x86";
}

// The reference reads subnormal operands as zeros too; the engine never has any.
struct ReferenceByHand : plain::X86<true> {};

// x86 processors call a result tiny after rounding it to 24 bits; an emulator
// may do it before (qemu's user mode does, where the i686 tests run), and
// then there is no x86 here to hold the flushing by hand to. This product
// rounds up to the smallest normal, which x86 keeps.
bool tinyAfterRounding() {
  ControlWord word(kFlushing);
  return onHardware({Op::kMul, 0x1.fffffcp-1, 0x1.000002p-126f}) != 0.0f;
}

class FlushByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tinyAfterRounding()) GTEST_SKIP() << "this x86 is emulated and calls results tiny before rounding";
  }
};

const Case kTelling[] = {
    // Just below the smallest normal: x86 rounds to 24 bits first and flushes;
    // the subnormal grid rounds up to the smallest normal.
    {Op::kMul, 0x1.fffffep-1, 0x1p-126f},
    {Op::kMul, -0x1.fffffep-1, 0x1p-126f},
    {Op::kMul, 0.5, 0x1.fffffep-126f},
    {Op::kDiv, 0x1.fffffep-126, 2.0f},
    {Op::kNarrow, 0x1.fffffep-127, 0.0f},
    {Op::kNarrow, 0x1.fffffefffffffp-127, 0.0f},
    // Closer still: both round up, and it stays.
    {Op::kMul, 0x1.fffffcp-1, 0x1.000002p-126f},
    {Op::kNarrow, 0x1.ffffffp-127, 0.0f},  // the midpoint: a tie goes to the even normal
    {Op::kNarrow, -0x1.ffffffp-127, 0.0f},
    // Plainly subnormal results, and their signs.
    {Op::kAdd, 0x1.000002p-126, -0x1p-126f},
    {Op::kAdd, -0x1.000002p-126, 0x1p-126f},
    {Op::kAdd, 0x1.8p-126, -0x1p-126f},
    {Op::kDiv, 0x1p-126, 0x1.000002p0f},
    {Op::kDiv, 0x1.7ffffep-125, 3.0f},
    {Op::kNarrow, -0x1p-140, 0.0f},
    {Op::kNarrow, -0.0, 0.0f},
    {Op::kAdd, 0.75, -0.75f},
    {Op::kAdd, -0.0, -0.0f},
};

TEST_F(FlushByHand, TellingCasesGiveTheBitsOfX86) {
  for (const Case& c : kTelling) {
    EXPECT_TRUE(sameAsHardware<FlushByHandFloat>(c));
    EXPECT_TRUE(sameAsHardware<ReferenceByHand>(c));
  }
}

// A float of random mantissa, sign and scale 2^-scale .. 2^scale.
float randomFloat(std::mt19937& random, int scale) {
  const float mantissa = 1.0f + static_cast<float>(random() >> 9) * 0x1p-23f;
  const int exponent = static_cast<int>(random() % static_cast<unsigned>(2 * scale + 1)) - scale;
  return (random() & 1 ? -1.0f : 1.0f) * std::ldexp(mantissa, exponent);
}

// x moved by k steps of the float grid (normal floats only).
float nudge(float x, int k) {
  std::int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits += k;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Operands whose result lands within a few steps of the smallest normal.
Case nearTheEdge(std::mt19937& random, Op op) {
  const int k = static_cast<int>(random() % 9) - 4;
  const float edge = (random() & 1 ? -1.0f : 1.0f) * std::ldexp(1.0f, -126 + static_cast<int>(random() % 3) - 1);
  switch (op) {
    case Op::kNarrow: {
      const double x = static_cast<double>(edge) * (1.0 + static_cast<double>(k) * 0x1p-26 +
                                                    static_cast<double>(random() % 1024) * 0x1p-40);
      return {op, x, 0.0f};
    }
    case Op::kAdd: {
      const float a = std::fabs(randomFloat(random, 2)) * 0x1p-124f;
      return {op, a, -nudge(a, k + static_cast<int>(random() % 5))};
    }
    case Op::kMul: {
      const float a = randomFloat(random, 8);
      return {op, a, nudge(edge / a, k)};
    }
    case Op::kDiv: {
      const float b = randomFloat(random, 8);
      return {op, nudge(edge * b, k), b};
    }
  }
  return {op, 0.0, 0.0f};
}

TEST_F(FlushByHand, ResultsNearTheSmallestNormalGiveTheBitsOfX86) {
  std::mt19937 random(20261213u);
  for (Op op : {Op::kNarrow, Op::kAdd, Op::kMul, Op::kDiv}) {
    for (int i = 0; i < 200000; ++i) {
      const Case c = nearTheEdge(random, op);
      if (std::fabs(static_cast<float>(c.a)) < FLT_MIN && op != Op::kNarrow) continue;  // operands are normal
      if (c.b != 0.0f && std::fabs(c.b) < FLT_MIN) continue;
      ASSERT_TRUE(sameAsHardware<FlushByHandFloat>(c)) << "case " << i;
      ASSERT_TRUE(sameAsHardware<ReferenceByHand>(c)) << "case " << i;
    }
  }
}

// The vector targets that flush by hand decide a product by a constant, or a
// quotient, by the size of the operand: its floor is the least magnitude
// whose result x86 keeps. At the floor x86 keeps the result; one step below,
// it flushes.
TEST_F(FlushByHand, FloorsOfProductsAndQuotientsSplitWhatX86Keeps) {
  const float factors[] = {-0.8733f, -0.8223f, -0.8513f, -0.8503f, 0.5f, 0.75f, 1.0f, -0.6f};
  const float divisors[] = {3.0f, 6.0f, 1.0f, 2.0f, 7.5f};
  ControlWord word(kFlushing);
  for (float sign : {1.0f, -1.0f}) {
    for (float c : factors) {
      const float floor = FlushByHandFloat::productFloor(c);
      EXPECT_NE(onHardware({Op::kMul, sign * floor, c}), 0.0f) << c;
      EXPECT_EQ(onHardware({Op::kMul, sign * nudge(floor, -1), c}), 0.0f) << c;
    }
    for (float d : divisors) {
      const float floor = FlushByHandFloat::quotientFloor(d);
      EXPECT_NE(onHardware({Op::kDiv, sign * floor, d}), 0.0f) << d;
      EXPECT_EQ(onHardware({Op::kDiv, sign * nudge(floor, -1), d}), 0.0f) << d;
    }
  }
}

// Only the reference meets subnormal operands: they read as zeros of their sign.
TEST_F(FlushByHand, ReferenceReadsSubnormalOperandsAsZeros) {
  const Case cases[] = {{Op::kAdd, 0x1p-130, 0x1p-127f},   {Op::kAdd, -0x1p-130, 0.0f},
                        {Op::kMul, 0x1p-127, 0x1p100f},    {Op::kMul, 0x1p100, -0x1p-149f},
                        {Op::kDiv, -0x1p-140, 1.0f},       {Op::kDiv, 1.0, 0x1p-130f},
                        {Op::kAdd, 0x1.000002p-126, -0x1p-149f}};
  for (const Case& c : cases) EXPECT_TRUE(sameAsHardware<ReferenceByHand>(c));
}

}  // namespace
}  // namespace plinka
#endif
