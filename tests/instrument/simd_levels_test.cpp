// Every block renderer this CPU can run gives exactly the bits of the plain
// rendition: over a long random run, and at each seam the block renderers
// introduce (ring and comb wraps, chunk edges, re-plucks, the idle shortcut,
// counters at their limits).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "instrument/plinka.h"
#include "reference/plain_plinka.h"

namespace {

const SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512};

std::string levelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar: return "scalar";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
    case SimdLevel::kAvx512: return "avx512";
  }
  return "?";
}

// Note-on events for (channel, note) pairs, as a host would lay them out.
class NoteList {
 public:
  void add(int channel, int note, int status = 0x90) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.midiData[0] = static_cast<char>(status | channel);
    e.midiData[1] = static_cast<char>(note);
    e.midiData[2] = 64;
    events_.push_back(e);
  }
  VstEvents* get() {
    storage_.assign(sizeof(VstEvents) + sizeof(VstEvent*) * (events_.size() + 2), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage_.data());
    list->numEvents = static_cast<VstInt32>(events_.size());
    for (std::size_t i = 0; i < events_.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events_[i]);
    return list;
  }
  void clear() { events_.clear(); }

 private:
  std::vector<VstMidiEvent> events_;
  std::vector<char> storage_;
};

// One Plinka on a given level and one plain instrument, both starting from
// the same module-wide state and fed the same events and block sizes.
class LevelVsPlain {
 public:
  explicit LevelVsPlain(SimdLevel level)
      : effect_(createInstrument(nullptr)), plinka_(static_cast<Plinka*>(effect_.get())), plain_(shared_) {
    supported_ = plinka_->setSimdLevel(level);
    storeNoiseSource(NoiseSource(shared_.a, shared_.b, shared_.c));
    storeToneStates(shared_.tone);
  }
  bool supported() const { return supported_; }

  void events(NoteList& notes) {
    plinka_->processEvents(notes.get());
    plain_.processEvents(notes.get());
  }

  // False, with a message, at the first frame that differs.
  ::testing::AssertionResult render(int frames) {
    left_.assign(frames, 1.0f);
    right_.assign(frames, 1.0f);
    plainLeft_.assign(frames, 2.0f);
    plainRight_.assign(frames, 2.0f);
    float* out[2] = {left_.data(), right_.data()};
    float* plainOut[2] = {plainLeft_.data(), plainRight_.data()};
    plinka_->processReplacing(nullptr, out, frames);
    plain_.processReplacing(plainOut, frames);
    rendered_ += frames;
    for (int i = 0; i < frames; ++i) {
      if (std::memcmp(&left_[i], &plainLeft_[i], sizeof(float)) != 0 ||
          std::memcmp(&right_[i], &plainRight_[i], sizeof(float)) != 0)
        return ::testing::AssertionFailure() << "frame " << rendered_ - frames + i << " of the run (" << i
                                             << " in a block of " << frames << "): " << left_[i] << "/"
                                             << right_[i] << " instead of " << plainLeft_[i] << "/"
                                             << plainRight_[i];
    }
    return ::testing::AssertionSuccess();
  }

  bool silent() const {
    for (std::size_t i = 0; i < left_.size(); ++i)
      if (left_[i] != 0.0f || right_[i] != 0.0f) return false;
    return true;
  }

  Plinka& plinka() { return *plinka_; }

 private:
  plain::Shared shared_;
  std::unique_ptr<AudioEffect> effect_;
  Plinka* plinka_;
  plain::Instrument plain_;
  bool supported_ = false;
  std::vector<float> left_, right_, plainLeft_, plainRight_;
  long rendered_ = 0;
};

class SimdLevels : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!simdLevelSupported(GetParam())) GTEST_SKIP() << "this CPU cannot run " << levelName(GetParam());
  }
};

TEST_P(SimdLevels, RandomRunMatchesThePlainRendition) {
  const unsigned seed = 20261211u + static_cast<unsigned>(GetParam());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  LevelVsPlain run(GetParam());
  NoteList notes;
  long frames = 0;
  const long total = 600000;
  while (frames < total) {
    notes.clear();
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const int channel = static_cast<int>(random() % 16);
      // Mostly the melodic range, sometimes the long low periods.
      const int note = random() % 8 == 0 ? static_cast<int>(random() % 128) : 90 + static_cast<int>(random() % 38);
      notes.add(channel, note, random() % 5 == 0 ? 0x80 : 0x90);
    }
    run.events(notes);
    const int sizes[] = {1, 7, 52, 57, 64, 255, 256, 257, 512, 1000, 4096};
    const int block = random() % 3 == 0 ? sizes[random() % 11] : 1 + static_cast<int>(random() % 4096);
    ASSERT_TRUE(run.render(block));
    frames += block;
  }
}

// Note 127 has the shortest period, 57: blocks of period - 5, of the period
// and around it put ring wraps and chunk edges everywhere, and re-plucks
// switch between shorter and longer periods between blocks.
TEST_P(SimdLevels, RingWrapsChunkEdgesAndReplucks) {
  LevelVsPlain run(GetParam());
  NoteList notes;
  for (int c = 0; c < 16; ++c) notes.add(c, 112 + c);
  run.events(notes);
  const int blocks[] = {52, 57, 1, 51, 53, 4096, 56, 58, 2, 8, 9, 114, 4095, 3, 52, 52, 52};
  for (int round = 0; round < 6; ++round) {
    for (int block : blocks) ASSERT_TRUE(run.render(block)) << "round " << round << ", block " << block;
    notes.clear();
    // Shorter and longer periods in turn, on a few channels each time.
    for (int c = round % 3; c < 16; c += 3) notes.add(c, round % 2 ? 127 - c : 96 + c);
    run.events(notes);
  }
}

// Strings and comb lines decay into exact zero and the idle shortcut takes
// over; a new pluck must wake them exactly where the plain path would.
TEST_P(SimdLevels, DecayIntoIdleAndPluckAgain) {
  LevelVsPlain run(GetParam());
  NoteList notes;
  notes.add(3, 127);
  notes.add(9, 120);
  run.events(notes);
  long frames = 0;
  int silentBlocks = 0;
  while (silentBlocks < 40) {
    ASSERT_TRUE(run.render(4096)) << "after " << frames << " frames";
    frames += 4096;
    silentBlocks = run.silent() ? silentBlocks + 1 : 0;
    ASSERT_LT(frames, 400L * 44100) << "no exact silence after 400 s";
  }
  // By now the shortcut must have taken over everywhere.
  for (const StringVoice& voice : run.plinka().voices) EXPECT_TRUE(voice.idle());
  for (const CombReverb* bank : {&run.plinka().reverbLeft, &run.plinka().reverbRight})
    for (const CombLine& line : bank->lines) EXPECT_TRUE(line.idle());
  notes.clear();
  notes.add(9, 125);
  run.events(notes);
  for (int block : {1, 100, 4096, 4096}) ASSERT_TRUE(run.render(block));
}

// Counters at their limits take the exact per-sample path inside a block;
// every level must agree with the scalar level from the same state.
TEST_P(SimdLevels, CountersNearTheirLimits) {
  std::unique_ptr<AudioEffect> a(createInstrument(nullptr));
  std::unique_ptr<AudioEffect> b(createInstrument(nullptr));
  auto* scalar = static_cast<Plinka*>(a.get());
  auto* level = static_cast<Plinka*>(b.get());
  ASSERT_TRUE(scalar->setSimdLevel(SimdLevel::kScalar));
  ASSERT_TRUE(level->setSimdLevel(GetParam()));
  NoteList notes;
  for (int c = 0; c < 16; ++c) notes.add(c, 100 + c);
  NoiseSource start;
  storeNoiseSource(start);
  scalar->processEvents(notes.get());
  storeNoiseSource(start);
  level->processEvents(notes.get());
  for (Plinka* p : {scalar, level}) {
    for (int c = 0; c < 16; ++c) p->voices[c].position = INT32_MAX - 300 - 37 * c;
    for (CombReverb* bank : {&p->reverbLeft, &p->reverbRight})
      for (int j = 0; j < 4; ++j) bank->lines[j].writeCount = UINT32_MAX - 500 - 61 * static_cast<unsigned>(j);
  }
  std::vector<float> l1(700), r1(700), l2(700), r2(700);
  for (int block = 0; block < 8; ++block) {
    float tone[3];
    loadToneStates(tone);
    float* out1[2] = {l1.data(), r1.data()};
    scalar->processReplacing(nullptr, out1, 700);
    storeToneStates(tone);
    float* out2[2] = {l2.data(), r2.data()};
    level->processReplacing(nullptr, out2, 700);
    ASSERT_EQ(0, std::memcmp(l1.data(), l2.data(), 700 * sizeof(float))) << "block " << block;
    ASSERT_EQ(0, std::memcmp(r1.data(), r2.data(), 700 * sizeof(float))) << "block " << block;
    for (int c = 0; c < 16; ++c) {
      ASSERT_EQ(scalar->voices[c].position, level->voices[c].position);
      ASSERT_GE(level->voices[c].position, 0);
    }
    for (int j = 0; j < 4; ++j) ASSERT_EQ(scalar->reverbLeft.lines[j].writeCount, level->reverbLeft.lines[j].writeCount);
  }
}

INSTANTIATE_TEST_SUITE_P(, SimdLevels, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<SimdLevel>& info) { return levelName(info.param); });

}  // namespace
