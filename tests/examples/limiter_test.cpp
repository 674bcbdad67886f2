// examples/limiter driven through its record as a host drives it: the
// latency and tail it reports, a bypass delayed by exactly that latency, no
// sample above the ceiling, and every sample the same as a plain rendition
// of the limiter written here over whole signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/common/bit_compare.h"
#include "tests/examples/example_host.h"

namespace plinka::test {
namespace {

constexpr VstInt32 kCeiling = 0;
constexpr VstInt32 kRelease = 1;
constexpr int kLatency = 64;
constexpr double kRate = 44100.0;

using Stereo = std::vector<std::vector<float>>;

// Noise with bursts well above any ceiling and quiet stretches between, so
// that the gain falls, holds and recovers many times.
Stereo loudSignal(int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  Stereo x(2, std::vector<float>(static_cast<std::size_t>(frames)));
  for (int i = 0; i < frames; ++i) {
    const float level = (i / 700) % 3 == 0 ? 2.5f : (i / 700) % 3 == 1 ? 0.6f : 0.05f;
    x[0][static_cast<std::size_t>(i)] = level * unit(random);
    x[1][static_cast<std::size_t>(i)] = (i % 997 == 0 ? 4.0f : level) * unit(random);
  }
  return x;
}

// The limiter over whole signals, one frame after the other from silence:
// the gain each frame's peak needs, the least need of the last kLatency + 1
// frames, a gain that drops to it or recovers towards it, and the mean of
// the last kLatency + 1 gains on the frame kLatency frames back.
Stereo plainLimiter(const Stereo& x, float ceilingDb, float releaseMs) {
  const float ceiling = static_cast<float>(std::pow(10.0, ceilingDb / 20.0));
  const float release = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(releaseMs) * 0.001 * kRate)));
  const int n = static_cast<int>(x[0].size());
  std::vector<float> need(static_cast<std::size_t>(n)), gain(static_cast<std::size_t>(n));
  auto needAt = [&](int i) { return i < 0 ? 1.0f : need[static_cast<std::size_t>(i)]; };
  auto gainAt = [&](int i) { return i < 0 ? 1.0f : gain[static_cast<std::size_t>(i)]; };
  Stereo y(2, std::vector<float>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const float peak = std::max(std::fabs(x[0][at]), std::fabs(x[1][at]));
    need[at] = peak > ceiling ? ceiling / peak : 1.0f;
    float held = 1.0f;
    for (int k = i - kLatency; k <= i; ++k) held = std::min(held, needAt(k));
    const float before = gainAt(i - 1);
    gain[at] = held < before ? held : before + (held - before) * release;
    double sum = 0.0;
    for (int k = i - kLatency; k <= i; ++k) sum += gainAt(k);
    const float applied = static_cast<float>(sum / (kLatency + 1));
    for (int c = 0; c < 2; ++c) y[static_cast<std::size_t>(c)][at] = i < kLatency ? 0.0f : x[static_cast<std::size_t>(c)][at - kLatency] * applied;
  }
  return y;
}

class LimiterTest : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }

  // A fresh instance; the parameters are set while it is stopped, so that it
  // starts on them with nothing gliding.
  void restart(float ceiling = -1.0f, float release = -1.0f) {
    instance = startedInstance(exampleModule("PLINKA_LIMITER_MODULE", PLINKA_LIMITER_PATH));
    ASSERT_TRUE(instance);
    effect = instance->effect();
    if (ceiling < 0.0f && release < 0.0f) return;
    instance->stop();
    if (ceiling >= 0.0f) effect->setParameter(effect, kCeiling, ceiling);
    if (release >= 0.0f) effect->setParameter(effect, kRelease, release);
    instance->start();
  }

  // The signal through processReplacing in calls of random length (up to
  // the host's 512), in place on some of them.
  Stereo play(const Stereo& x, unsigned seed = 7) {
    std::mt19937 random(seed);
    const int n = static_cast<int>(x[0].size());
    Stereo y(2, std::vector<float>(x[0].size()));
    Stereo scratch = x;
    for (int start = 0; start < n;) {
      const int frames = std::min(n - start, std::uniform_int_distribution<int>(1, 512)(random));
      const auto at = static_cast<std::size_t>(start);
      if (random() % 4 == 0) {
        float* both[2] = {scratch[0].data() + at, scratch[1].data() + at};
        effect->processReplacing(effect, both, both, frames);
        for (int c = 0; c < 2; ++c) std::copy_n(both[c], frames, y[static_cast<std::size_t>(c)].data() + at);
      } else {
        float* in[2] = {scratch[0].data() + at, scratch[1].data() + at};
        float* out[2] = {y[0].data() + at, y[1].data() + at};
        effect->processReplacing(effect, in, out, frames);
      }
      start += frames;
    }
    return y;
  }

  std::unique_ptr<host::Instance> instance;
  AEffect* effect = nullptr;
};

TEST_F(LimiterTest, ReportsItsLatencyTailAndBypass) {
  EXPECT_EQ(effect->initialDelay, kLatency);
  EXPECT_EQ(instance->dispatch(effGetTailSize), kLatency);
  EXPECT_EQ(effect->numInputs, 2);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->numParams, 2);
  EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsProgramChunks);
  EXPECT_EQ(instance->dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(dispatchText(*instance, effGetEffectName, 0, 0, 32), "Plinka Limiter");
  const struct {
    const char* word;
    VstIntPtr answer;
  } words[] = {{"bypass", 1}, {"receiveVstMidiEvent", -1}, {"noSuchWord", 0}};
  for (const auto& w : words) {
    char word[64];
    std::strcpy(word, w.word);
    EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, word), w.answer) << w.word;
  }
  const struct {
    VstInt32 index;
    const char* name;
    const char* label;
    const char* display;
  } parameters[] = {{kCeiling, "Ceiling", "dB", "-1.0"}, {kRelease, "Release", "ms", "100.0"}};
  for (const auto& p : parameters) {
    EXPECT_EQ(dispatchText(*instance, effGetParamName, p.index, 0, 8), p.name);
    EXPECT_EQ(dispatchText(*instance, effGetParamLabel, p.index, 0, 8), p.label);
    EXPECT_EQ(dispatchText(*instance, effGetParamDisplay, p.index, 0, 8), p.display);
  }
}

// Every sample as the plain limiter makes it, for several settings, in
// calls of random length and in place or not.
TEST_F(LimiterTest, EverySampleIsThePlainLimiters) {
  const struct {
    float ceiling, release;  // normalized, as the host sets them
    float ceilingDb, releaseMs;
    const char* shown;
  } cases[] = {
      {0.75f, 0.5f, -6.0f, 125.875f, "-6.0"},
      {0.5f, 0.25f, -12.0f, 16.609375f, "-12.0"},
      {1.0f, 0.0f, 0.0f, 1.0f, "0.0"},
      {0.0f, 1.0f, -24.0f, 1000.0f, "-24.0"},
  };
  const Stereo x = loudSignal(20000, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    restart(c.ceiling, c.release);
    ASSERT_EQ(dispatchText(*instance, effGetParamDisplay, kCeiling, 0, 8), c.shown);
    const Stereo expected = plainLimiter(x, c.ceilingDb, c.releaseMs);
    const Stereo y = play(x);
    for (int ch = 0; ch < 2; ++ch) ASSERT_TRUE(sameSamples(y[static_cast<std::size_t>(ch)], expected[static_cast<std::size_t>(ch)]));
  }
}

TEST_F(LimiterTest, NoSampleLeavesAboveTheCeiling) {
  const Stereo x = loudSignal(30000, 11);
  for (float ceiling : {0.0f, 0.3f, 0.9f, 1.0f}) {
    restart(ceiling, 0.1f);
    const float limit = static_cast<float>(std::pow(10.0, (-24.0 + 24.0 * ceiling) / 20.0));
    const Stereo y = play(x, 5);
    float peak = 0.0f;
    for (const auto& channel : y)
      for (float s : channel) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, limit * (1.0f + 1e-6f)) << "ceiling " << ceiling;
    EXPECT_GT(peak, limit * 0.9f) << "ceiling " << ceiling;  // and it does reach it
  }
}

// The latency compensated exactly: bypassed, and below the ceiling, the
// output is the input kLatency frames later, to the bit; so switching the
// bypass keeps the timing.
TEST_F(LimiterTest, BypassAndQuietSignalsAreTheInputDelayedByTheLatency) {
  const Stereo loud = loudSignal(5000, 4);
  Stereo quiet = loud;
  for (auto& channel : quiet)
    for (float& s : channel) s *= 0.2f;  // peaks of 0.2 * 4.0, under 0 dB
  const struct {
    const char* what;
    const Stereo& input;
    bool bypass;
  } cases[] = {{"loud, bypassed", loud, true}, {"quiet, bypassed", quiet, true}, {"quiet, limiting", quiet, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart(1.0f, -1.0f);  // ceiling 0 dB
    EXPECT_EQ(instance->dispatch(effSetBypass, 0, c.bypass ? 1 : 0), 1);
    const Stereo y = play(c.input);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      std::vector<float> delayed(kLatency, 0.0f);
      delayed.insert(delayed.end(), c.input[ch].begin(), c.input[ch].end() - kLatency);
      ASSERT_TRUE(sameSamples(y[ch], delayed));
    }
  }
}

// After the last input the delayed frames come out, and within the tail
// the output is silent.
TEST_F(LimiterTest, TheTailEndsAfterTheLatency) {
  Stereo x = loudSignal(3000, 9);
  for (auto& channel : x) channel.resize(channel.size() + 1000, 0.0f);
  const Stereo y = play(x);
  const auto tail = static_cast<std::size_t>(instance->dispatch(effGetTailSize));
  for (const auto& channel : y) {
    EXPECT_NE(channel[3000 + tail - 1], 0.0f);
    for (std::size_t i = 3000 + tail; i < channel.size(); ++i) ASSERT_EQ(channel[i], 0.0f) << "frame " << i;
  }
}

// Moving the ceiling glides the level over 20 ms instead of stepping it.
TEST_F(LimiterTest, AMovedCeilingGlides) {
  restart(1.0f, 0.0f);  // 0 dB, fastest release
  constexpr int kFrames = 8192;
  const Stereo steady(2, std::vector<float>(kFrames, 0.8f));
  play(steady);
  effect->setParameter(effect, kCeiling, 0.5f);  // -12 dB
  const Stereo y = play(steady);
  const float target = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
  const int ramp = static_cast<int>(std::lround(0.020 * kRate));  // 882 frames
  const auto& left = y[0];
  EXPECT_EQ(left[0], 0.8f);
  for (int i = 1; i < kFrames; ++i) ASSERT_LE(left[static_cast<std::size_t>(i)], left[static_cast<std::size_t>(i) - 1]) << "frame " << i;
  EXPECT_GT(left[static_cast<std::size_t>(ramp / 2)], target * 1.5f);  // halfway down the ramp, not there yet
  EXPECT_NEAR(left[static_cast<std::size_t>(kFrames - 1)], target, target * 1e-6f);
}

}  // namespace
}  // namespace plinka::test
