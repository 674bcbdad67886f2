// Texts into a host's buffers and numbers to and from text: exactly the
// bytes of the text and its zero are written, numbers are rounded as said
// and read back the same whatever locale the host has set.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "helpers/text.h"

namespace plinka::test {
namespace {

constexpr unsigned char kCanary = 0xA5;

// What a call writes into a buffer of canaries, as text and a count of the
// bytes it touched (the zero byte included).
struct Written {
  std::string text;
  std::size_t touched;
};

template <typename Write>
Written written(Write&& write) {
  unsigned char buffer[64];
  std::memset(buffer, kCanary, sizeof buffer);
  write(reinterpret_cast<char*>(buffer));
  std::size_t touched = 0;
  for (std::size_t i = 0; i < sizeof buffer; ++i)
    if (buffer[i] != kCanary) touched = i + 1;
  const void* end = std::memchr(buffer, 0, sizeof buffer);
  return {end ? std::string(reinterpret_cast<char*>(buffer)) : "<no end>", touched};
}

TEST(CopyText, WritesTheTextAndOneZeroAndNothingMore) {
  const struct {
    const char* from;
    int maxChars;
    const char* text;
  } cases[] = {
      {"", 8, ""},          {"Gain", 8, "Gain"},    {"Parameter", 8, "Paramete"}, {"Exactly8", 8, "Exactly8"},
      {"Gain", 0, ""},      {"Gain", -3, ""},       {nullptr, 8, ""},             {"A program name of 30 chars...", 24, "A program name of 30 cha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << (c.from ? c.from : "null") << "\" into " << c.maxChars);
    const Written w = written([&](char* to) { copyText(to, c.from, c.maxChars); });
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.touched, std::strlen(c.text) + 1) << "an empty text is one zero byte, not a padded buffer";
  }
  copyText(nullptr, "Gain", 8);  // writes nothing, and does not crash
}

TEST(FormatNumber, RoundsHalfAwayFromZeroAndFitsTheBuffer) {
  const struct {
    double value;
    int decimals, maxChars;
    const char* text;
  } cases[] = {
      {0.0, 2, 8, "0.00"},         {-0.0, 2, 8, "0.00"},         {-0.004, 2, 8, "0.00"},     {-0.005, 2, 8, "-0.01"},
      {12.0412, 2, 8, "12.04"},    {-12.0412, 2, 8, "-12.04"},   {0.125, 2, 8, "0.13"},      {2.5, 0, 8, "3"},
      {-2.5, 0, 8, "-3"},          {-12.345, 1, 8, "-12.3"},     {1000.0, 1, 8, "1000.0"},   {1234567.891, 2, 8, "1234568"},
      {-1234.567, 2, 8, "-1234.57"}, {99999999.4, 2, 8, "99999999"}, {123456789.0, 2, 8, "Huge!"}, {12.04, 2, 4, "12.0"},
      {3.14159, 12, 16, "3.141590000"},  // at most nine decimals
      {std::numeric_limits<double>::quiet_NaN(), 2, 8, "Huge!"},
      {std::numeric_limits<double>::infinity(), 2, 8, "Huge!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals << " decimals in " << c.maxChars);
    const Written w = written([&](char* to) { formatNumber(c.value, c.decimals, to, c.maxChars); });
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.touched, std::strlen(c.text) + 1);
  }
}

TEST(ParseNumber, ReadsDecimalsWithoutTheLocale) {
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma, where the system has it
  const struct {
    const char* text;
    std::size_t read;
    double value;
  } cases[] = {
      {"12.5", 4, 12.5},  {"  -3", 4, -3.0},   {"+.5", 3, 0.5},      {"7.", 2, 7.0},     {"0.1", 3, 0.1},
      {"-12.04 dB", 6, -12.04}, {"1,5", 1, 1.0}, {"1e3", 1, 1.0},    {"00012", 5, 12.0}, {"0.000001", 8, 0.000001},
      {"123456789012345678901", 21, 123456789012345678901.0},
      {"-", 0, 0.0},      {".", 0, 0.0},       {"abc", 0, 0.0},      {"", 0, 0.0},       {" .e", 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 42.0;
    EXPECT_EQ(parseNumber(c.text, value), c.read);
    if (c.read)
      EXPECT_EQ(value, c.value);  // the double nearest the text, as the compiler reads it
    else
      EXPECT_EQ(value, 42.0) << "untouched";
  }
  double value = 42.0;
  EXPECT_EQ(parseNumber(nullptr, value), 0u);
  std::setlocale(LC_NUMERIC, "C");
}

// What formatNumber writes reads back as the number it shows, and writing
// that again gives the same text.
TEST(ParseNumber, ReadsBackWhatFormatNumberWrites) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> magnitude(-7.0, 7.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::pow(10.0, magnitude(random)) * (random() % 2 ? -1.0 : 1.0);
    const int decimals = static_cast<int>(random() % 5);
    char text[16], again[16];
    formatNumber(x, decimals, text, 8);
    double value = 0.0;
    if (std::strcmp(text, "Huge!") == 0) continue;
    ASSERT_EQ(parseNumber(text, value), std::strlen(text)) << text;
    formatNumber(value, decimals, again, 8);
    ASSERT_STREQ(again, text) << x;
  }
}

TEST(SameWord, IgnoresCaseAndSpacesAround) {
  const struct {
    const char* text;
    const char* word;
    bool same;
  } cases[] = {
      {"dB", "dB", true}, {" db ", "dB", true}, {"DB\t", "dB", true}, {"d B", "dB", false}, {"dBs", "dB", false},
      {"d", "dB", false}, {"", "", true},       {"  ", "", true},     {"x", "", false},     {nullptr, "dB", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameWord(c.text, c.word), c.same) << '"' << (c.text ? c.text : "null") << "\" and \"" << c.word << '"';
}

}  // namespace
}  // namespace plinka::test
