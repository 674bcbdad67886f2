// The writer's last pass over every sample: interleaving, gain, what no
// encoder is given (NaN and infinities become 0, magnitudes past the limit
// are held at it) and the level the summary reports, against the plainest
// loop, at every length a block can end on and with the values that compare
// oddly (NaN, infinities, -0), in 32 and 64 bits.
#include "tools/render/signal_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace plinka::render {
namespace {

template <typename Sample>
class SignalLevelTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SignalLevelTest, SampleTypes);

TYPED_TEST(SignalLevelTest, InterleavesScalesConditionsAndMeasuresLikeThePlainLoop) {
  using Sample = TypeParam;
  using Limits = std::numeric_limits<Sample>;
  std::mt19937 random(7);
  const Sample odd[] = {Limits::quiet_NaN(), Limits::infinity(),   -Limits::infinity(), Sample(-0.0), Sample(0),
                        Sample(-3.5),        Limits::denorm_min(), Limits::max(),       Sample(1e4),  Sample(-1000)};
  constexpr unsigned kOdd = sizeof odd / sizeof odd[0];
  std::uniform_real_distribution<Sample> value(-2, 2);
  for (int channels = 1; channels <= 3; ++channels) {
    for (int frames = 0; frames <= 19; ++frames) {
      for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(::testing::Message() << channels << " channels, " << frames << " frames, round " << round);
        std::vector<std::vector<Sample>> in(channels, std::vector<Sample>(frames));
        for (auto& c : in)
          for (Sample& v : c) v = random() % 9 == 0 ? odd[random() % kOdd] : value(random);
        std::vector<const Sample*> ptrs;
        for (auto& c : in) ptrs.push_back(c.data());
        Conditioning<Sample> how;
        if (round % 3 != 0) how.gain = value(random);
        if (round % 4 == 1) how.limit = Sample(1000);
        SignalLevel level{round % 2 ? 0.5 : 0.0, round % 5 == 0, round % 7 == 0};

        std::vector<Sample> expected(static_cast<std::size_t>(channels * frames));
        SignalLevel expectedLevel = level;
        for (int i = 0; i < frames; ++i) {
          for (int c = 0; c < channels; ++c) {
            Sample v = in[c][i] * how.gain;
            if (std::isnan(v) || std::isinf(v)) {
              expectedLevel.nonFinite = true;
              v = 0;
            } else if (v > how.limit || v < -how.limit) {
              expectedLevel.limited = true;
              v = v > 0 ? how.limit : -how.limit;
            }
            expected[static_cast<std::size_t>(i * channels + c)] = v;
            if (std::fabs(v) > expectedLevel.peak) expectedLevel.peak = std::fabs(v);
          }
        }
        std::vector<Sample> out(expected.size() + 1, Sample(99));  // one past the end must stay untouched
        interleave(ptrs.data(), channels, frames, how, out.data(), level);
        if (!expected.empty()) {
          EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size() * sizeof(Sample)), 0);
        }
        EXPECT_EQ(out.back(), Sample(99));
        EXPECT_EQ(std::memcmp(&level.peak, &expectedLevel.peak, sizeof level.peak), 0)
            << level.peak << " vs " << expectedLevel.peak;
        EXPECT_EQ(level.nonFinite, expectedLevel.nonFinite);
        EXPECT_EQ(level.limited, expectedLevel.limited);
      }
    }
  }
}

}  // namespace
}  // namespace plinka::render
