// The value-text helpers with every buffer limit and any number: floats of
// any bit pattern (NaN with any payload, infinities, subnormals), any int,
// any sample rate. The buffer is limit + 1 bytes with guard bytes behind; a
// helper must leave at most `limit` characters of the same text it gives
// under a roomy limit, zeros from the text's end up to and including index
// `limit`, and every guard byte as it was. The texts themselves are checked
// where they have a plain meaning: the 8-character decimal form of
// float2string and the decimal integers of int2string.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/audio_effect_x.h"
#include "tests/fuzz/fuzz_host.h"

namespace plinka::fuzz {
namespace {

class TextEffect : public AudioEffectX {
 public:
  TextEffect() : AudioEffectX(nullptr, 1, 0) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

constexpr VstInt32 kRoomy = 64;
constexpr VstInt32 kMaxLimit = 40;
constexpr std::size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;

std::string write(TextEffect& fx, int helper, float f, VstInt32 n, char* text, VstInt32 limit) {
  switch (helper) {
    case 0: fx.dB2string(f, text, limit); break;
    case 1: fx.Hz2string(f, text, limit); break;
    case 2: fx.ms2string(f, text, limit); break;
    case 3: fx.float2string(f, text, limit); break;
    default: fx.int2string(n, text, limit); break;
  }
  return std::string(text);
}

// The fixed form: sign, digits, point, truncated fraction digits.
void checkDecimalForm(float f, const std::string& text) {
  if (std::isnan(f)) return check(text == "NaN", "float2string of NaN is not \"NaN\"");
  const double v = static_cast<double>(f);
  if (v > 99999999.0 || v < -9999999.0) return check(text == "Huge!", "out-of-range float2string is not \"Huge!\"");
  check(text.size() >= 8 && text.size() <= 9, "float2string's text has the wrong length");
  check(text.size() == 8 || std::fabs(v) >= 1000000.0, "a short number's float2string is not 8 characters");
  check((text[0] == '-') == (v < 0.0), "float2string's sign is wrong");
  const std::size_t point = text.find('.');
  check(point != std::string::npos && text.find_first_not_of("-0123456789.") == std::string::npos,
        "float2string's text is not a decimal");
  const int fractionDigits = static_cast<int>(text.size() - point - 1);
  const double shown = std::strtod(text.c_str(), nullptr);
  // Truncated, not rounded: the text is at most one unit of its last digit
  // toward zero from the value (with a little room for the double arithmetic
  // that forms the digits).
  const double unit = std::pow(10.0, -fractionDigits);
  const double gap = std::fabs(v) - std::fabs(shown);
  check(gap > -1e-9 * (1.0 + std::fabs(v)) && gap < unit * (1.0 + 1e-9), "float2string's digits are not the value's");
}

void checkInteger(VstInt32 n, const std::string& text) {
  check(text == (n >= 100000000 ? std::string("Huge!") : std::to_string(n)), "int2string's text is wrong");
}

}  // namespace
}  // namespace plinka::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plinka::fuzz;
  FuzzedDataProvider in(data, size);
  TextEffect fx;
  fx.setSampleRate(in.ConsumeBool() ? 44100.0f : anyFloat(in));
  const int helper = in.ConsumeIntegralInRange<int>(0, 4);
  const float f = anyFloat(in);
  const VstInt32 n = in.ConsumeIntegral<VstInt32>();

  char roomy[kRoomy + 1];
  const std::string full = write(fx, helper, f, n, roomy, kRoomy);
  check(full.size() < 24, "a value text longer than any form");
  if (helper == 3) checkDecimalForm(f, full);
  if (helper == 4) checkInteger(n, full);

  for (VstInt32 limit = 0; limit <= kMaxLimit; ++limit) {
    Block buffer(static_cast<std::size_t>(limit) + 1 + kGuard, in);
    unsigned char* b = buffer.data();
    std::memset(b + limit + 1, kGuardByte, kGuard);
    char* text = reinterpret_cast<char*>(b);
    write(fx, helper, f, n, text, limit);
    const std::size_t kept = std::min(full.size(), static_cast<std::size_t>(limit));
    check(full.compare(0, kept, text, kept) == 0, "the text under a limit is not the cut full text");
    for (std::size_t i = kept; i <= static_cast<std::size_t>(limit); ++i)
      check(b[i] == 0, "a byte between the text's end and the limit is not zero");
    for (std::size_t i = 0; i < kGuard; ++i) check(b[limit + 1 + i] == kGuardByte, "a byte past the limit was written");
  }
  return 0;
}
