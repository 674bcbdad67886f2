// Number-to-text helpers: every text is checked under several limits, so the
// buffer contract (cut at the limit, zero through index limit, nothing past it)
// is tested with each value rather than once.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "tests/framework/test_effects.h"

namespace fwtest {
namespace {

using Writer = std::function<void(AudioEffect&, char*, VstInt32)>;

// A named writer paired with the whole text it should produce; expectUnderContract cuts that text
// to each limit, so one entry covers every limit in checkAll.
struct TextCase {
  std::string name;
  Writer write;
  std::string expected;  // the whole text, before any cut
};

// Every byte starts as kCanary, so any byte the helper writes beyond index limit shows up as
// changed. Forty bytes leave room past the largest limit, 24, so bytes 25 to 39 must stay
// canaries.
constexpr unsigned char kCanary = 0xA5;
constexpr std::size_t kBufferSize = 40;

// For one case and one limit, the first min(limit, length) bytes must equal the expected prefix,
// every byte from the text's end through index limit must be zero, and every later byte must be
// the canary. For example, "1.500000" at limit 4 gives "1.50", a zero at byte 4, and canaries from
// byte 5.
void expectUnderContract(const TextCase& c, VstInt32 limit) {
  SCOPED_TRACE(c.name + " limit " + num(limit));
  unsigned char buffer[kBufferSize];
  std::memset(buffer, kCanary, sizeof(buffer));
  PlainEffect fx;
  c.write(fx, reinterpret_cast<char*>(buffer), limit);
  const std::string text = c.expected.substr(0, static_cast<std::size_t>(limit));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), text.size()), text);
  // The bound is inclusive, so the byte at index limit must be zero too; with limit 0, only byte 0
  // is checked. With limit 24 and an eight-character text, bytes 8 to 24 must all be zero.
  for (std::size_t i = text.size(); i <= static_cast<std::size_t>(limit); ++i)
    EXPECT_EQ(buffer[i], 0) << "byte " << i << " must be zero";
  for (std::size_t i = static_cast<std::size_t>(limit) + 1; i < kBufferSize; ++i)
    EXPECT_EQ(buffer[i], kCanary) << "byte " << i << " past the limit was written";
}

void checkAll(const std::vector<TextCase>& cases) {
  for (const auto& c : cases)
    for (VstInt32 limit : {0, 1, 4, 8, 9, 12, 24}) expectUnderContract(c, limit);
}

// Each factory copies the value into its lambda and names the case after the helper and argument,
// so SCOPED_TRACE shows which call failed.
TextCase floatCase(float v, const char* expected) {
  return {"float2string(" + flt(v) + ")", [v](AudioEffect& f, char* t, VstInt32 n) { f.float2string(v, t, n); },
          expected};
}
TextCase dbCase(float v, const char* expected) {
  return {"dB2string(" + flt(v) + ")", [v](AudioEffect& f, char* t, VstInt32 n) { f.dB2string(v, t, n); },
          expected};
}
TextCase hzCase(float v, const char* expected) {
  return {"Hz2string(" + flt(v) + ")", [v](AudioEffect& f, char* t, VstInt32 n) { f.Hz2string(v, t, n); },
          expected};
}
TextCase msCase(float v, const char* expected) {
  return {"ms2string(" + flt(v) + ")", [v](AudioEffect& f, char* t, VstInt32 n) { f.ms2string(v, t, n); },
          expected};
}
TextCase intCase(VstInt32 v, const char* expected) {
  return {"int2string(" + num(v) + ")", [v](AudioEffect& f, char* t, VstInt32 n) { f.int2string(v, t, n); },
          expected};
}

const float kInf = std::numeric_limits<float>::infinity();

TEST(ValueText, FloatToString) {
  // Negative zero prints without a sign, whereas -0.0001 keeps its minus and is cut to eight
  // characters as "-0.00009".
  checkAll({
      floatCase(0.0f, "0.000000"),
      floatCase(-0.0f, "0.000000"),
      floatCase(1.5f, "1.500000"),
      floatCase(-1.5f, "-1.50000"),
      floatCase(0.7f, "0.699999"),  // truncated, never rounded
      floatCase(-0.0001f, "-0.00009"),
      floatCase(3.14159265f, "3.141592"),
      floatCase(12345.678f, "12345.67"),
      floatCase(44100.0f, "44100.00"),
      floatCase(1234567.0f, "1234567."),
      floatCase(-123456.0f, "-123456."),
      floatCase(100000000.0f, "Huge!"),
      floatCase(-10000000.0f, "Huge!"),
      floatCase(kInf, "Huge!"),
      floatCase(-kInf, "Huge!"),
      // Integer parts too long for eight characters keep every digit and the point.
      floatCase(12345678.0f, "12345678."),
      floatCase(99999992.0f, "99999992."),
      floatCase(-1234567.0f, "-1234567."),
      floatCase(-9999999.0f, "-9999999."),
  });
}

TEST(ValueText, DecibelsToString) {
  // The expectations match 20·log10 of the value: 0.5 gives -6.0206 and 0.001 gives -60. Zero and
  // negative values give "-oo".
  checkAll({
      dbCase(1.0f, "0.000000"),
      dbCase(0.5f, "-6.02060"),
      dbCase(2.0f, "6.020600"),
      dbCase(0.001f, "-60.0000"),
      dbCase(0.0f, "-oo"),
      dbCase(-0.0f, "-oo"),
      dbCase(-1.0f, "-oo"),
  });
}

TEST(ValueText, SamplesToHertzAndMilliseconds) {
  // With the default rate these imply 44100 samples per second: Hz is rate divided by samples (100
  // gives 441) and ms is samples times 1000 over the rate (441 gives 10). A zero sample count
  // yields 0, not "Huge!".
  checkAll({
      hzCase(100.0f, "441.0000"),
      hzCase(1.0f, "44100.00"),
      hzCase(0.0f, "0.000000"),
      hzCase(-0.0f, "0.000000"),
      hzCase(0.0001f, "Huge!"),
      msCase(44100.0f, "1000.000"),
      msCase(441.0f, "10.00000"),
      msCase(1.0f, "0.022675"),
  });
}

TEST(ValueText, IntToString) {
  checkAll({
      intCase(0, "0"),
      intCase(1000, "1000"),
      intCase(-5, "-5"),
      intCase(99999999, "99999999"),
      intCase(100000000, "Huge!"),
      intCase(INT_MAX, "Huge!"),
      intCase(-999999999, "-999999999"),
      // Below the nine digits: the full decimal, cut by the limit like any text.
      intCase(-1000000000, "-1000000000"),
      intCase(INT_MIN, "-2147483648"),
  });
}

// A negative limit or a null buffer leaves nothing a caller can see written.
TEST(ValueText, NegativeLimitOrNullBufferWritesNothing) {
  // The expected texts are empty because these cases only check that nothing is written; NaN and
  // INT_MIN are included to reach their own branches.
  const std::vector<TextCase> cases = {
      floatCase(1.5f, ""), floatCase(std::nanf(""), ""), dbCase(0.5f, ""), dbCase(0.0f, ""),
      hzCase(100.0f, ""),  msCase(441.0f, ""),           intCase(INT_MIN, ""),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (VstInt32 limit : {-1, INT_MIN}) {
      unsigned char buffer[kBufferSize];
      std::memset(buffer, kCanary, sizeof(buffer));
      PlainEffect fx;
      // The write starts eight bytes in, so the scan over all forty bytes also catches a write
      // before the pointer.
      c.write(fx, reinterpret_cast<char*>(buffer) + 8, limit);
      for (unsigned char b : buffer) ASSERT_EQ(b, kCanary);
    }
    PlainEffect fx;
    // A null buffer has no assertion; the case passes as long as the call returns.
    c.write(fx, nullptr, 8);
  }
}

// Whatever a NaN turns into, it stays inside the buffer.
TEST(ValueText, NotANumberKeepsTheContract) {
  for (VstInt32 limit : {0, 4, 8, 12}) {
    unsigned char buffer[kBufferSize];
    std::memset(buffer, kCanary, sizeof(buffer));
    PlainEffect fx;
    fx.float2string(std::nanf(""), reinterpret_cast<char*>(buffer), limit);
    // Only the terminator at index limit and the canaries after it are checked; the NaN text
    // itself is checked in the next test.
    EXPECT_EQ(buffer[limit], 0);
    for (std::size_t i = static_cast<std::size_t>(limit) + 1; i < kBufferSize; ++i) ASSERT_EQ(buffer[i], kCanary);
  }
}

// Numbers without digits to show get words: "NaN" for not-a-number of either
// sign, "Huge!" for everything beyond the form, infinities included, also
// when the helpers built on float2string produce them.
TEST(ValueText, NoNumberAndNumbersBeyondTheForm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // expectUnderContract builds a fresh PlainEffect for each limit, so the rate is set inside the
  // writer on every call.
  auto atRate = [](float rate, float samples, bool hz, const char* expected) {
    return TextCase{std::string(hz ? "Hz2string(" : "ms2string(") + flt(samples) + ") at rate " + flt(rate),
                    [=](AudioEffect& f, char* t, VstInt32 n) {
                      f.setSampleRate(rate);
                      if (hz)
                        f.Hz2string(samples, t, n);
                      else
                        f.ms2string(samples, t, n);
                    },
                    expected};
  };
  // Hz2string of denorm_min overflows the rate divided by samples to "Huge!", while Hz2string of
  // infinity comes to 0. Taking dB of denorm_min gives the finite -897.069.
  checkAll({
      floatCase(nan, "NaN"),
      floatCase(-nan, "NaN"),
      floatCase(std::numeric_limits<float>::signaling_NaN(), "NaN"),
      floatCase(big, "Huge!"),
      floatCase(-big, "Huge!"),
      floatCase(tiny, "0.000000"),
      floatCase(-tiny, "-0.00000"),
      dbCase(nan, "NaN"),
      dbCase(kInf, "Huge!"),
      dbCase(-kInf, "-oo"),
      dbCase(tiny, "-897.069"),
      hzCase(nan, "NaN"),
      hzCase(tiny, "Huge!"),
      hzCase(-tiny, "Huge!"),
      hzCase(kInf, "0.000000"),
      msCase(nan, "NaN"),
      msCase(kInf, "Huge!"),
      msCase(-kInf, "Huge!"),
      msCase(big, "Huge!"),
      atRate(0.0f, 1.0f, false, "Huge!"),  // 1000 / 0
      atRate(0.0f, 0.0f, false, "NaN"),    // 0 / 0
      atRate(nan, 100.0f, true, "NaN"),
      atRate(kInf, 100.0f, true, "Huge!"),
  });
}

// The converted number goes through the virtual float2string, and the rate
// through the virtual getSampleRate.
class MarkedEffect : public PlainEffect {
 public:
  // snprintf with maxLen + 1 keeps the terminator within the limit. The "<%g>" form shows exactly
  // which number each converter passed on, and seen records every call.
  void float2string(float value, char* text, VstInt32 maxLen) override {
    seen.push_back(value);
    std::snprintf(text, static_cast<std::size_t>(maxLen) + 1, "<%g>", static_cast<double>(value));
  }
  // A fixed 48000 means 100 samples become 480 Hz and 48000 samples become 1000 ms, which differs
  // from the default rate.
  float getSampleRate() override { return 48000.0f; }
  std::vector<float> seen;
};

TEST(ValueText, ConvertersGoThroughVirtualOperations) {
  MarkedEffect fx;
  // Sixteen bytes with limit 15 leave index 15 for the terminator.
  char text[16];
  fx.dB2string(1.0f, text, 15);
  EXPECT_STREQ(text, "<0>");
  fx.Hz2string(100.0f, text, 15);
  EXPECT_STREQ(text, "<480>");
  fx.ms2string(48000.0f, text, 15);
  EXPECT_STREQ(text, "<1000>");
  fx.Hz2string(0.0f, text, 15);
  EXPECT_STREQ(text, "<0>");
  EXPECT_EQ(fx.seen, (std::vector<float>{0.0f, 480.0f, 1000.0f, 0.0f}));
  fx.dB2string(0.0f, text, 15);  // "-oo" is written directly
  EXPECT_STREQ(text, "-oo");
  EXPECT_EQ(fx.seen.size(), 4u);
}

TEST(ValueText, SampleRateSetByTheHostIsUsed) {
  PlainEffect fx;
  // At 48000, Hz2string(100) is 48000 / 100 = 480, and ms2string(48) is 48 × 1000 / 48000 = 1.
  fx.setSampleRate(48000.0f);
  char text[16];
  fx.Hz2string(100.0f, text, 15);
  EXPECT_STREQ(text, "480.0000");
  fx.ms2string(48.0f, text, 15);
  EXPECT_STREQ(text, "1.000000");
}

}  // namespace
}  // namespace fwtest
