// Glides: a ramp arrives exactly on its target after its length and not
// before, a one-pole glide covers 63% of the way per time constant and then
// lands on its target, and neither moves without a new target.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers/smoother.h"

namespace plinka::test {
namespace {

std::vector<float> glide(Smoother& s, int frames) {
  std::vector<float> values;
  for (int i = 0; i < frames; ++i) values.push_back(s.next());
  return values;
}

TEST(Smoother, ARampArrivesAfterItsLengthInEqualSteps) {
  const struct {
    float ms;
    double rate;
    int frames;
  } cases[] = {{10.0f, 1000.0, 10}, {20.0f, 44100.0, 882}, {0.01f, 44100.0, 1}, {0.0f, 48000.0, 1}, {1.0f, 1500.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
    Smoother s;
    s.setup(Smoothing::kLinear, c.ms, c.rate, 0.0f);
    s.jump(-3.0f);
    s.setTarget(5.0f);
    const std::vector<float> values = glide(s, c.frames + 100);
    const float step = 8.0f / static_cast<float>(c.frames);
    for (int i = 0; i + 1 < c.frames; ++i) {
      ASSERT_LT(values[static_cast<std::size_t>(i)], 5.0f) << "arrived early, frame " << i;
      ASSERT_NEAR(values[static_cast<std::size_t>(i)], -3.0f + step * static_cast<float>(i + 1), 1e-4f) << i;
    }
    for (std::size_t i = static_cast<std::size_t>(c.frames) - 1; i < values.size(); ++i) ASSERT_EQ(values[i], 5.0f);
  }
}

TEST(Smoother, ANewTargetRestartsTheRampFromWhereItIs) {
  Smoother s;
  s.setup(Smoothing::kLinear, 10.0f, 1000.0, 0.0f);
  s.jump(0.0f);
  s.setTarget(1.0f);
  const float halfway = glide(s, 5).back();
  EXPECT_NEAR(halfway, 0.5f, 1e-6f);
  s.setTarget(0.0f);  // back down, ten frames from here
  const std::vector<float> values = glide(s, 10);
  EXPECT_NEAR(values[0], halfway - 0.05f, 1e-6f);
  EXPECT_GT(values[8], 0.0f);
  EXPECT_EQ(values[9], 0.0f);
  s.setTarget(0.0f);  // the same target: nothing starts
  EXPECT_FALSE(s.moving());
}

TEST(Smoother, AOnePoleGlideFollowsItsTimeConstantAndLands) {
  Smoother s;
  constexpr float kSettle = 1e-6f;
  s.setup(Smoothing::kOnePole, 10.0f, 1000.0, kSettle);  // ten frames
  s.jump(0.0f);
  s.setTarget(1.0f);
  const std::vector<float> values = glide(s, 1000);
  const double kept = std::exp(-1.0 / 10.0);
  for (int i = 0; i < 100; ++i)
    ASSERT_NEAR(values[static_cast<std::size_t>(i)], 1.0 - std::pow(kept, i + 1), 1e-5) << "frame " << i;
  EXPECT_NEAR(values[9], 1.0 - std::exp(-1.0), 1e-5);  // 63% after one time constant
  std::size_t landed = 0;
  while (values[landed] != 1.0f) ++landed;
  EXPECT_LT(landed, 200u);  // 1e-6 of the way left after 14 time constants
  for (std::size_t i = landed; i < values.size(); ++i) ASSERT_EQ(values[i], 1.0f);
}

TEST(Smoother, WithoutSmoothingOrAfterAJumpTheValueIsThereAtOnce) {
  Smoother none;
  none.setup(Smoothing::kNone, 50.0f, 44100.0, 0.0f);
  none.setTarget(0.7f);
  EXPECT_EQ(none.next(), 0.7f);
  Smoother ramp;
  ramp.setup(Smoothing::kLinear, 50.0f, 44100.0, 0.0f);
  ramp.setTarget(0.7f);
  ramp.jump(0.2f);
  EXPECT_FALSE(ramp.moving());
  EXPECT_EQ(glide(ramp, 3), std::vector<float>(3, 0.2f));
}

}  // namespace
}  // namespace plinka::test
