// Parameters described as data: the mapping between the host's 0 to 1 and
// the plain value, steps and choices, the display within the host's 8
// characters, and text typed back in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "helpers/parameter.h"

namespace plinka::test {
namespace {

// Used in the clamp test to check that NaN maps to the minimum plain value and to a normalized 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The third name is longer than 8 characters, so the display cuts it to "Brickwal", and parsing
// must accept both the cut name and the full name.
constexpr const char* kModes[] = {"Soft", "Hard", "Brickwall limiter"};

const Parameter kLinear = Parameter("Ceiling", "dB").range(-24.0f, 0.0f).byDefault(-1.0f).decimals(1);
// Skew 2 squares the normalized value before scaling: 0.5 gives 0.25 * 4 = 1, which is why the
// default of 1 sits at 0.5; in decibels, 4 shows as 12.04 and 0 shows as "-oo".
const Parameter kGain = Parameter("Gain", "dB").range(0.0f, 4.0f).byDefault(1.0f).skewed(2.0f).inDecibels();
// Skew 3 cubes it: 0.5 gives 20 + 19980 * 0.125 = 2517.5.
const Parameter kFrequency = Parameter("Cutoff", "Hz").range(20.0f, 20000.0f).byDefault(1000.0f).skewed(3.0f).decimals(0);
// Sixteen steps make 15 intervals, and the nearest one wins: 0.5 * 15 = 7.5 rounds to step 8,
// which is plain 9.
const Parameter kSteps = Parameter("Voices").range(1.0f, 16.0f).byDefault(8.0f).steps(16);
// With three choices the normalized value is scaled by 2, so the default choice 1 sits at 0.5.
const Parameter kChoices = Parameter("Mode").choices(kModes).byDefault(1.0f);
// A float's 24 bits over a range this wide leave about a hundredth: one
// decimal is what its display can promise to read back.
const Parameter kWide = Parameter("Offset", "smp").range(-100000.0f, 100000.0f).decimals(1);

// The buffer is far wider than 8, so any limit on length comes from display itself.
std::string shown(const Parameter& p, float normalized) {
  char text[64];
  p.display(normalized, text);
  return text;
}

// Both directions are compared exactly, so each pair must round-trip without float error.
TEST(Parameter, MapsNormalizedToPlainAndBack) {
  const struct {
    const Parameter& p;
    float normalized, plain;
  } cases[] = {
      {kLinear, 0.0f, -24.0f},   {kLinear, 1.0f, 0.0f},    {kLinear, 0.5f, -12.0f},  {kLinear, 0.75f, -6.0f},
      {kGain, 0.5f, 1.0f},       {kGain, 0.25f, 0.25f},    {kGain, 1.0f, 4.0f},      {kGain, 0.0f, 0.0f},
      {kFrequency, 0.5f, 2517.5f}, {kSteps, 0.0f, 1.0f},   {kSteps, 1.0f, 16.0f},
      {kChoices, 0.0f, 0.0f},    {kChoices, 0.5f, 1.0f},   {kChoices, 1.0f, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.name << " at " << c.normalized);
    EXPECT_EQ(c.p.toPlain(c.normalized), c.plain);
    EXPECT_EQ(c.p.toNormalized(c.plain), c.normalized);
  }
}

// Values below the range, above it, and NaN must all land on an end of the range.
TEST(Parameter, ClampsWhatComesFromOutsideTheRange) {
  for (const Parameter* p : {&kLinear, &kGain, &kFrequency, &kSteps, &kChoices}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->toPlain(-1.0f), p->minimum);
    EXPECT_EQ(p->toPlain(kNaN), p->minimum);
    EXPECT_EQ(p->toPlain(2.0f), p->maximum);
    EXPECT_EQ(p->toNormalized(p->minimum - 1000.0f), 0.0f);
    EXPECT_EQ(p->toNormalized(kNaN), 0.0f);
    EXPECT_EQ(p->toNormalized(p->maximum + 1000.0f), 1.0f);
  }
}

// A half rounds up: 0.25 * 2 = 0.5 gives choice 1, while 0.24 gives 0.48 and so choice 0.
TEST(Parameter, StepsAndChoicesTakeTheNearestStep) {
  const struct {
    const Parameter& p;
    float normalized;
    int step;
  } cases[] = {
      {kChoices, 0.24f, 0}, {kChoices, 0.25f, 1}, {kChoices, 0.74f, 1}, {kChoices, 0.75f, 2},
      {kSteps, 0.0333f, 0}, {kSteps, 0.0334f, 1}, {kSteps, 0.99f, 15},  {kLinear, 0.7f, 0},  // continuous: no steps
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.stepIndex(c.normalized), c.step) << c.p.name << " at " << c.normalized;
  EXPECT_EQ(kSteps.toPlain(0.5f), 9.0f);  // step 8 of 0 to 15
  // Every plain step, from 1 to 16, survives the trip through normalized and back.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kSteps.toPlain(kSteps.toNormalized(static_cast<float>(i + 1))), i + 1.0f);
}

// Up to what a float from 0 to 1 holds: -1 of -24 to 0 comes back a few
// millionths off.
TEST(Parameter, DefaultsAreTheirPlainValues) {
  EXPECT_EQ(kGain.defaultNormalized(), 0.5f);
  EXPECT_NEAR(kLinear.toPlain(kLinear.defaultNormalized()), -1.0f, 24 * 1e-7f);
  EXPECT_EQ(kChoices.toPlain(kChoices.defaultNormalized()), 1.0f);
  EXPECT_EQ(kSteps.toPlain(kSteps.defaultNormalized()), 8.0f);
  EXPECT_NEAR(kFrequency.toPlain(kFrequency.defaultNormalized()), 1000.0f, 1e-3f);
}

// Gain at 1e-20 is a plain 4e-40, still finite in decibels: 20 * log10(4e-40) is about -787.96.
// Wide at 0 drops its decimal, because "-100000.0" would need 9 characters.
TEST(Parameter, DisplaysWithinEightCharacters) {
  const struct {
    const Parameter& p;
    float normalized;
    const char* text;
  } cases[] = {
      {kLinear, 0.75f, "-6.0"},   {kLinear, 1.0f, "0.0"},      {kLinear, 0.0f, "-24.0"},  {kGain, 0.5f, "0.00"},
      {kGain, 1.0f, "12.04"},     {kGain, 0.25f, "-12.04"},    {kGain, 0.0f, "-oo"},      {kGain, 1e-20f, "-787.96"},
      {kFrequency, 0.0f, "20"},   {kFrequency, 1.0f, "20000"}, {kSteps, 0.5f, "9"},       {kChoices, 0.0f, "Soft"},
      {kChoices, 1.0f, "Brickwal"},  // cut to what the host shows
      {kWide, 0.0f, "-100000"},   {kWide, 0.5f, "0.0"},        {kWide, 0.50001f, "2.0"},  {kWide, 0.99f, "98000.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.name << " at " << c.normalized);
    // Bytes after the zero must keep the 0xA5 canary, which proves display wrote the text, its
    // zero, and nothing more.
    unsigned char buffer[32];
    std::memset(buffer, 0xA5, sizeof buffer);
    c.p.display(c.normalized, reinterpret_cast<char*>(buffer));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.text);
    for (std::size_t i = std::strlen(c.text) + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
  }
}

// Numbers out of range are clamped, as with -60 giving -24.0. Units and choice names match
// regardless of case, a wrong unit is refused, and a choice can also be typed as its index.
TEST(Parameter, ReadsTypedText) {
  const struct {
    const Parameter& p;
    const char* typed;
    const char* shown;  // null: refused
  } cases[] = {
      {kLinear, "-6", "-6.0"},       {kLinear, "-6 dB", "-6.0"},   {kLinear, "-6DB", "-6.0"},   {kLinear, "-60", "-24.0"},
      {kLinear, "3", "0.0"},         {kLinear, "-6 Hz", nullptr},  {kLinear, "dB", nullptr},    {kLinear, "", nullptr},
      {kGain, "-12.04", "-12.04"},   {kGain, "-oo", "-oo"},        {kGain, "-INF", "-oo"},      {kGain, "-infinity dB", "-oo"},
      {kGain, "+6 dB", "6.00"},      {kGain, "-oops", nullptr},      {kFrequency, "440 hz", "440"}, {kFrequency, "1e3", nullptr},
      {kSteps, "3", "3"},            {kSteps, "3.4", "3"},         {kSteps, "99", "16"},
      {kChoices, "hard", "Hard"},    {kChoices, "Brickwal", "Brickwal"}, {kChoices, "brickwall limiter", "Brickwal"},
      {kChoices, "2", "Brickwal"},   {kChoices, "Medium", nullptr},
      {kLinear, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.name << " typed \"" << (c.typed ? c.typed : "null") << '"');
    // The -1 sentinel shows that a refused parse leaves the value as it was.
    float value = -1.0f;
    EXPECT_EQ(c.p.parse(c.typed, value), c.shown != nullptr);
    if (c.shown)
      EXPECT_EQ(shown(c.p, value), c.shown);
    else
      EXPECT_EQ(value, -1.0f) << "untouched";
  }
}

// Whatever the value, what the display shows reads back as a value that
// shows the same, and never more than the host's 8 characters.
TEST(Parameter, WhatIsShownReadsBackAsTheSame) {
  // A fixed seed makes any failing value show up again on the next run.
  std::mt19937 random(2);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const Parameter* p : {&kLinear, &kGain, &kFrequency, &kSteps, &kChoices, &kWide}) {
    for (int i = 0; i < 5000; ++i) {
      // The first two rounds test the exact ends, 0 and 1, before the random values.
      const float v = i < 2 ? static_cast<float>(i) : unit(random);
      const std::string text = shown(*p, v);
      ASSERT_LE(text.size(), 8u) << p->name << " at " << v;
      float back = -1.0f;
      ASSERT_TRUE(p->parse(text.c_str(), back)) << p->name << " shows \"" << text << '"';
      // Reading the text back and showing it again must give the same text, so the display never
      // shows anything that parses to a value displayed differently.
      ASSERT_EQ(shown(*p, back), text) << p->name << " at " << v << " reads back as " << back;
      // The shown text followed by a space and the unit must still parse.
      const std::string withUnit = text + " " + p->unit;
      ASSERT_TRUE(p->parse(withUnit.c_str(), back)) << withUnit;
    }
  }
}

}  // namespace
}  // namespace plinka::test
