// The instrument's units against the numbers they are known to give, and
// against the plain rendition in tests/reference, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bit_compare.h"
#include "instrument/comb_reverb.h"
#include "instrument/noise_source.h"
#include "instrument/plucked_strings.h"
#include "instrument/string_voice.h"
#include "instrument/tone_filter.h"
#include "reference/plain_plinka.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace plinka {
namespace {

using test::sameBits;
using test::sameSamples;

TEST(NoiseSource, StartsSoftlyAndFollowsTheReference) {
  NoiseSource noise;
  plain::Shared shared;
  for (std::int32_t expected : {3, 20, 55, 127, 292, 677}) {
    EXPECT_EQ(noise.next(), expected);
    EXPECT_EQ(shared.noise(), expected);
  }
  // Long enough for every word to wrap many times over.
  for (int i = 0; i < (1 << 20); ++i) {
    const std::int32_t value = noise.next();
    ASSERT_EQ(value, shared.noise()) << "value " << i + 6;
    ASSERT_TRUE(value >= -32768 && value <= 32767) << value;
  }
}

TEST(StringVoice, PeriodsOfNotes) {
  const struct {
    int note;
    std::int32_t period;
  } cases[] = {{0, 88200},  {11, 88200}, {12, 44100}, {19, 44100}, {20, 29400}, {23, 29400}, {24, 22050},
               {27, 22050}, {60, 2756},  {69, 1664},  {120, 86},   {127, 57}};
  for (const auto& c : cases) {
    EXPECT_EQ(StringVoice::periodForNote(c.note), c.period) << "note " << c.note;
    EXPECT_EQ(plain::Voice::periodFor(c.note), c.period) << "note " << c.note;
  }
  for (int note = 0; note < 128; ++note) EXPECT_EQ(StringVoice::periodForNote(note), plain::Voice::periodFor(note));
}

// Voices are 350 kB each: on the heap, as inside the instrument object.
struct VoicePair {
  std::unique_ptr<StringVoice> voice = std::make_unique<StringVoice>();
  NoiseSource noise;
  plain::Voice reference;
  plain::Shared shared;

  void pluck(int note) {
    voice->pluck(note, noise);
    reference.pluck(note, shared);
  }
  ::testing::AssertionResult step() {
    const float value = voice->step();
    const float expected = reference.step();
    if (!sameBits(value, expected)) return ::testing::AssertionFailure() << value << " vs " << expected;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult sameRing() const {
    return sameSamples(voice->ring(), reference.ring.data(), static_cast<std::size_t>(StringVoice::kRingSize));
  }
};

TEST(StringVoice, FirstPluckAndStep) {
  VoicePair v;
  EXPECT_EQ(v.voice->step(), 0.0f);  // silent until plucked
  EXPECT_EQ(v.voice->position, 0);

  v.pluck(60);
  EXPECT_EQ(v.voice->period, 2756);
  EXPECT_EQ(v.voice->width, 6);
  EXPECT_EQ(v.voice->position, 0);
  const float first[] = {3, 20, 55, 127, 292, 677};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(v.voice->ring()[j], first[j] / 32768.0f) << j;
  NoiseSource after;
  for (int j = 0; j < 2756; ++j) after.next();
  EXPECT_EQ(v.noise.next(), after.next());  // one noise step per ring entry

  std::vector<float> before(v.voice->ring(), v.voice->ring() + StringVoice::kRingSize);
  const float value = v.voice->step();
  EXPECT_EQ(v.voice->position, 1);
  EXPECT_TRUE(sameBits(value, v.voice->ring()[1]));  // returns exactly what it stored
  // 0.997 times the mean of entries 1 to 6.
  double mean = 0.0;
  for (int j = 1; j <= 6; ++j) mean += before[j] / 6.0;
  EXPECT_NEAR(value, 0.997 * mean, 1e-7);
  before[1] = value;
  EXPECT_TRUE(sameSamples(v.voice->ring(), before.data(), before.size())) << "only entry 1 changes";
  EXPECT_TRUE(sameBits(v.reference.step(), value));
}

TEST(StringVoice, SecondPluckKeepsPosition) {
  VoicePair v;
  v.pluck(60);
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(v.step()) << "step " << i;
  v.pluck(84);
  ASSERT_EQ(v.voice->period, 689);
  EXPECT_EQ(v.voice->position, 3000);
  const float value = v.voice->step();
  EXPECT_TRUE(sameBits(value, v.voice->ring()[3001 % 689]));
  EXPECT_TRUE(sameBits(value, v.reference.step()));
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(v.step()) << "step " << i;
  EXPECT_TRUE(v.sameRing());
}

TEST(CombReverb, FreshBankPassesInputWithGainOnePointThreeFive) {
  for (int row = 0; row < 8; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    auto bank = std::make_unique<CombReverb>();
    EXPECT_TRUE(sameBits(bank->processSample(0.0f, row % 4, row / 4, 2), 0.0f));
    bank = std::make_unique<CombReverb>();
    EXPECT_EQ(bank->processSample(1.0f, row % 4, row / 4, 2), 1.35f);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(bank->lines[j].samples[0], CombReverb::combFeedback[j]);
      EXPECT_EQ(bank->lines[j].length, CombReverb::combLengths[row][j]);
      EXPECT_EQ(bank->lines[j].writeCount, 1u);
    }
  }
}

// A unit impulse comes back from line j at L - 4, L - 2 and L calls after
// it, each time as 0.3 times a third of the line's feedback, and is silent in
// between until the shortest line echoes a second time.
TEST(CombReverb, ImpulseResponseOfBothBanks) {
  const struct {
    int side;
    int firstEcho;
    float firstEchoApprox;
  } banks[] = {{0, 1273, -0.08503f}, {1, 1255, -0.08503f}};
  for (const auto& b : banks) {
    SCOPED_TRACE("side " + std::to_string(b.side));
    const int row = 4 * b.side;
    const int calls = static_cast<int>(CombReverb::combLengths[row][0]) + 1;
    std::vector<float> expected(calls, 0.0f);
    expected[0] = 1.35f;
    for (int j = 0; j < 4; ++j) {
      const int length = static_cast<int>(CombReverb::combLengths[row][j]);
      const float echo = static_cast<float>(static_cast<double>(CombReverb::combFeedback[j] / 3.0f) * 0.3);
      for (int delay : {length - 4, length - 2, length}) expected[delay] = echo;
    }
    EXPECT_EQ(b.firstEcho, static_cast<int>(CombReverb::combLengths[row][3]) - 4);
    EXPECT_NEAR(expected[b.firstEcho], b.firstEchoApprox, 1e-5);
    if (b.side == 0) {
      EXPECT_NEAR(expected[1519], -0.08513f, 1e-5);
      EXPECT_NE(expected[1843], 0.0f);
      EXPECT_NE(expected[2059], 0.0f);
    }

    auto bank = std::make_unique<CombReverb>();
    plain::CombBank reference;
    for (int n = 0; n < calls; ++n) {
      const float input = n == 0 ? 1.0f : 0.0f;
      const float out = bank->processSample(input, 0, b.side, 2);
      ASSERT_TRUE(sameBits(out, expected[n])) << "call " << n << ": " << out << " vs " << expected[n];
      ASSERT_TRUE(sameBits(reference.process(input, 0, b.side, 2), out)) << "call " << n;
    }
  }
}

// Until the right bank's first echo, both banks return 1.35 times the filtered
// string sum, so both outputs are that plus the dry share: 1.355 y.
TEST(PluckedStrings, OutputIsOnePointThreeFiveFiveTimesFilteredSumUntilFirstEcho) {
  storeNoiseSource(NoiseSource());
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  storeToneStates(zeros);
  auto strings = std::make_unique<PluckedStrings>();
  plain::Shared shared;
  auto reference = std::make_unique<plain::Instrument>(shared);
  strings->pluck(0, 57);
  strings->pluck(3, 100);
  reference->pluck(0, 57);
  reference->pluck(3, 100);

  constexpr int kFrames = 1255;
  std::vector<float> left(kFrames), right(kFrames);
  strings->render(left.data(), right.data(), kFrames);
  for (int i = 0; i < kFrames; ++i) {
    float referenceLeft, referenceRight;
    const double y = reference->renderFrame(referenceLeft, referenceRight);
    ASSERT_NE(y, 0.0) << "frame " << i;
    ASSERT_NEAR(left[i], 1.355 * y, 1e-6 * std::fabs(1.355 * y)) << "frame " << i;
    ASSERT_TRUE(sameBits(left[i], right[i])) << "frame " << i;
    ASSERT_TRUE(sameBits(left[i], referenceLeft)) << "frame " << i;
  }
}

// Plucks name a channel; anything outside 0 to 15 plucks nothing and draws
// no noise.
TEST(PluckedStrings, PluckOutsideTheChannelsDoesNothing) {
  auto strings = std::make_unique<PluckedStrings>();
  const NoiseSource start(11, 22, 33);
  for (int channel : {-1, 16, 1000, -2147483647 - 1}) {
    storeNoiseSource(start);
    strings->pluck(channel, 60);
    const NoiseSource after = loadNoiseSource();
    EXPECT_TRUE(after.a == start.a && after.b == start.b && after.c == start.c) << "channel " << channel;
  }
  for (const StringVoice& voice : strings->voices) EXPECT_EQ(voice.period, 0);
}

#if defined(__SSE2__)
// The block renderers leave a decayed voice out of a frame's sum instead of
// adding its +0.0, so where the sum before it was -0.0 (a tiny negative sum
// flushed to zero) they feed the tone filter -0.0 and the one-frame order
// +0.0. The filter must give the same bits and states for both zeros, from
// any states, in every rounding mode, with flushing on as while rendering.
TEST(ToneFilter, SignOfAZeroInputNeverMatters) {
  // Read through volatile, so that no state is folded at compile time, in
  // the compiler's own rounding mode.
  static volatile const float values[] = {0.0f,     -0.0f,     1.0f, -0.75f, 1.17549435e-38f, -1.17549435e-38f,
                                          3.0e-38f, -3.0e-38f, 1.0e-30f};
  static volatile const float zeros[2] = {0.0f, -0.0f};
  const unsigned int saved = _mm_getcsr();
  for (unsigned int rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
    _mm_setcsr(0x1F80u | 0x8040u | rounding);  // all exceptions masked, flush-to-zero, denormals-are-zero
    for (float s0 : values) {
      for (float s1 : values) {
        for (float s2 : {values[0], values[1], values[2]}) {
          ToneFilter plus, minus;
          plus.state[0] = minus.state[0] = s0;
          plus.state[1] = minus.state[1] = s1;
          plus.state[2] = minus.state[2] = s2;
          const float a = plus.tick(zeros[0]);
          const float b = minus.tick(zeros[1]);
          bool same = sameBits(a, b);
          for (int j = 0; j < ToneFilter::kSections; ++j) same = same && sameBits(plus.state[j], minus.state[j]);
          if (!same) {
            _mm_setcsr(saved);
            FAIL() << "rounding 0x" << std::hex << rounding << std::dec << ", states " << s0 << " " << s1 << " "
                   << s2 << ": " << a << " from +0.0, " << b << " from -0.0";
          }
        }
      }
    }
  }
  _mm_setcsr(saved);
}
#endif

}  // namespace
}  // namespace plinka
