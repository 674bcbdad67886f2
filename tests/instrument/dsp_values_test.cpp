// The instrument's units against the numbers they are known to give, and
// against the plain rendition in tests/reference, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "instrument/comb_reverb.h"
#include "instrument/noise_source.h"
#include "instrument/plinka.h"
#include "instrument/string_voice.h"
#include "reference/plain_plinka.h"

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
  bool sameRing() const { return std::memcmp(voice->ring(), reference.ring.data(), sizeof(float) * StringVoice::kRingSize) == 0; }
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
  EXPECT_EQ(std::memcmp(before.data(), v.voice->ring(), sizeof(float) * StringVoice::kRingSize), 0) << "only entry 1 changes";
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
TEST(Plinka, OutputIsOnePointThreeFiveFiveTimesFilteredSumUntilFirstEcho) {
  storeNoiseSource(NoiseSource());
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  storeToneStates(zeros);
  auto callback = [](AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; };
  std::unique_ptr<AudioEffect> instrument(createInstrument(callback));
  ASSERT_TRUE(instrument);
  plain::Shared shared;
  auto reference = std::make_unique<plain::Instrument>(shared);

  VstMidiEvent notes[2] = {};
  notes[0].type = notes[1].type = kVstMidiType;
  notes[0].midiData[0] = static_cast<char>(0x90);
  notes[0].midiData[1] = 57;
  notes[1].midiData[0] = static_cast<char>(0x93);
  notes[1].midiData[1] = 100;
  VstEvents list{};
  list.numEvents = 2;
  list.events[0] = reinterpret_cast<VstEvent*>(&notes[0]);
  list.events[1] = reinterpret_cast<VstEvent*>(&notes[1]);
  ASSERT_EQ(instrument->dispatcher(effProcessEvents, 0, 0, &list, 0.0f), 1);
  ASSERT_EQ(reference->processEvents(&list), 1);

  constexpr int kFrames = 1255;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[2] = {left.data(), right.data()};
  instrument->processReplacing(nullptr, outputs, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    float referenceLeft, referenceRight;
    const double y = reference->renderFrame(referenceLeft, referenceRight);
    ASSERT_NE(y, 0.0) << "frame " << i;
    ASSERT_NEAR(left[i], 1.355 * y, 1e-6 * std::fabs(1.355 * y)) << "frame " << i;
    ASSERT_TRUE(sameBits(left[i], right[i])) << "frame " << i;
    ASSERT_TRUE(sameBits(left[i], referenceLeft)) << "frame " << i;
  }
}

}  // namespace
