// The writer's last pass over every sample: interleaving, gain and the level
// the summary reports, against the plainest loop, at every length a block can
// end on and with the values that compare oddly (NaN, infinities, -0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tools/render/signal_level.h"

namespace plinka::render {
namespace {

TEST(SignalLevel, InterleavesScalesAndMeasuresLikeThePlainLoop) {
  std::mt19937 random(7);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -3.5f,
                       std::numeric_limits<float>::denorm_min()};
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int channels = 1; channels <= 3; ++channels) {
    for (int frames = 0; frames <= 19; ++frames) {
      for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(::testing::Message() << channels << " channels, " << frames << " frames, round " << round);
        std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
        for (auto& c : in)
          for (float& v : c) v = random() % 9 == 0 ? odd[random() % 7] : value(random);
        std::vector<const float*> ptrs;
        for (auto& c : in) ptrs.push_back(c.data());
        const float gain = round % 3 == 0 ? 1.0f : value(random);
        SignalLevel level{round % 2 ? 0.5f : 0.0f, round % 5 == 0};

        std::vector<float> expected(static_cast<std::size_t>(channels * frames));
        SignalLevel expectedLevel = level;
        for (int i = 0; i < frames; ++i) {
          for (int c = 0; c < channels; ++c) {
            const float v = in[c][i] * gain;
            expected[static_cast<std::size_t>(i * channels + c)] = v;
            if (std::isnan(v)) expectedLevel.nan = true;
            else if (std::fabs(v) > expectedLevel.peak) expectedLevel.peak = std::fabs(v);
          }
        }
        std::vector<float> out(expected.size() + 1, 99.0f);  // one past the end must stay untouched
        interleave(ptrs.data(), channels, frames, gain, out.data(), level);
        if (!expected.empty()) {
          EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size() * sizeof(float)), 0);
        }
        EXPECT_EQ(out.back(), 99.0f);
        EXPECT_EQ(std::memcmp(&level.peak, &expectedLevel.peak, sizeof(float)), 0)
            << level.peak << " vs " << expectedLevel.peak;
        EXPECT_EQ(level.nan, expectedLevel.nan);
      }
    }
  }
}

}  // namespace
}  // namespace plinka::render
