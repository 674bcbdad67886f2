// examples/sine driven through its record as a host drives it: every MIDI
// event acts on its own frame, whatever the block size; note-off, velocity
// and the voice limit behave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/event_list.h"
#include "tests/examples/example_host.h"

namespace plinka::test {
namespace {

// A MIDI message at an absolute frame of the performance.
struct Timed {
  int frame;
  unsigned char status, data1, data2;
};

constexpr unsigned char kNoteOn = 0x90, kNoteOff = 0x80, kControl = 0xB0;
constexpr int kReleaseFrames = 882;  // 20 ms at 44.1 kHz

class SineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = startedInstance(exampleModule("PLINKA_SINE_MODULE", PLINKA_SINE_PATH));
    ASSERT_TRUE(instance);
  }

  // Plays `events` over `frames` frames in blocks of `block`: before each
  // block the host sends the events that fall into it, with their offset
  // inside the block as deltaFrames; `latestFirst` sends them in falling
  // frame order (those of one frame in their given order), as a careless host
  // might. Answers the left channel and checks that the right one is the same.
  std::vector<float> play(std::vector<Timed> events, int frames, int block = 512, bool latestFirst = false) {
    if (latestFirst)
      std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame > b.frame; });
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    AEffect* effect = instance->effect();
    for (int start = 0; start < frames; start += block) {
      const int n = std::min(block, frames - start);
      host::EventList list;
      for (const Timed& e : events)
        if (e.frame >= start && e.frame < start + n) list.addMidi(e.frame - start, e.status, e.data1, e.data2);
      if (list.size() > 0) instance->sendEvents(list);
      float* outputs[2] = {left.data() + start, right.data() + start};
      effect->processReplacing(effect, nullptr, outputs, n);
    }
    EXPECT_EQ(left, right);
    return left;
  }

  // A new instance, for a second rendition from the same starting state.
  void restart() {
    instance = startedInstance(exampleModule("PLINKA_SINE_MODULE", PLINKA_SINE_PATH));
    ASSERT_TRUE(instance);
  }

  std::unique_ptr<host::Instance> instance;
};

float peak(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  float p = 0.0f;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) p = std::max(p, std::fabs(samples[i]));
  return p;
}

TEST_F(SineTest, RecordAndAnswersAreThoseOfAnInstrument) {
  AEffect* effect = instance->effect();
  EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsIsSynth);
  EXPECT_EQ(effect->numInputs, 0);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(instance->dispatch(effGetPlugCategory), kPlugCategSynth);
  for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent"}) {
    char word[64];
    std::strcpy(word, yes);
    EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, word), 1) << yes;
  }
  EXPECT_EQ(dispatchText(*instance, effGetProgramName, 0, 0, 24), "Sine");
  EXPECT_EQ(dispatchText(*instance, effGetEffectName, 0, 0, 32), "Plinka Sine");
  EXPECT_TRUE(madeRequest(*instance, audioMasterWantMidi));
}

TEST_F(SineTest, ANoteSoundsFromItsOwnFrameAndNotBefore) {
  const struct {
    int frame, block;
  } cases[] = {{100, 512}, {0, 512}, {511, 512}, {512, 512}, {1000, 256}, {777, 100}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "note at frame " << c.frame << ", blocks of " << c.block);
    restart();
    const std::vector<float> out = play({{c.frame, kNoteOn, 69, 100}}, c.frame + 2048, c.block);
    EXPECT_EQ(peak(out, 0, static_cast<std::size_t>(c.frame)), 0.0f);
    EXPECT_NE(out[static_cast<std::size_t>(c.frame)], 0.0f);
    EXPECT_GT(peak(out, static_cast<std::size_t>(c.frame)), 0.05f);
  }
}

TEST_F(SineTest, ThePerformanceIsTheSameForEveryBlockSize) {
  const std::vector<Timed> events = {
      {3, kNoteOn, 60, 127},    {3, kNoteOn, 64, 90},      {250, kNoteOn, 67, 40},  {511, kNoteOff, 60, 0},
      {512, kNoteOn, 72, 100},  {700, kNoteOn | 1, 60, 80}, {700, kNoteOff, 64, 0}, {701, kNoteOn, 64, 0},
      {1500, kNoteOff, 67, 64}, {2047, kNoteOn, 76, 127},  {3000, kControl, 123, 0}};
  const std::vector<float> reference = play(events, 6000, 512);
  EXPECT_GT(peak(reference), 0.1f);
  for (int block : {1, 64, 100, 333, 4096}) {
    restart();
    EXPECT_EQ(play(events, 6000, block), reference) << "blocks of " << block;
  }
  restart();
  EXPECT_EQ(play(events, 6000, 4096, true), reference) << "events sent latest first";
}

TEST_F(SineTest, NoteOffReleasesTheNoteWithinTheReleaseTime) {
  constexpr int kOff = 2000, kFrames = 6000;
  const std::vector<float> held = play({{0, kNoteOn, 69, 100}}, kFrames);
  const struct {
    const char* what;
    Timed off;
  } cases[] = {{"note-off", {kOff, kNoteOff, 69, 64}},
               {"note-on of velocity 0", {kOff, kNoteOn, 69, 0}},
               {"all notes off", {kOff, kControl, 123, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    const std::vector<float> out = play({{0, kNoteOn, 69, 100}, c.off}, kFrames);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + kOff, held.begin())) << "changed before the note-off";
    EXPECT_GT(peak(out, kOff, kOff + 100), 0.0f) << "cut off instead of released";
    EXPECT_LT(peak(out, kOff + kReleaseFrames / 2, kOff + kReleaseFrames),
              peak(held, kOff + kReleaseFrames / 2, kOff + kReleaseFrames));
    EXPECT_EQ(peak(out, kOff + kReleaseFrames + 1), 0.0f) << "still sounding after the release";
  }

  // A note-off for another note, or on another channel, leaves it sounding.
  restart();
  EXPECT_EQ(play({{0, kNoteOn, 69, 100}, {kOff, kNoteOff, 70, 0}, {kOff, kNoteOff | 1, 69, 0}}, kFrames), held);

  // All sound off silences at once.
  restart();
  const std::vector<float> out = play({{0, kNoteOn, 69, 100}, {kOff, kControl, 120, 0}}, kFrames);
  EXPECT_NE(out[kOff - 1], 0.0f);
  EXPECT_EQ(peak(out, kOff), 0.0f);
}

TEST_F(SineTest, LevelFollowsVelocity) {
  const float full = peak(play({{0, kNoteOn, 69, 127}}, 2048));
  EXPECT_GT(full, 0.1f);
  for (unsigned char velocity : {1, 32, 64, 100}) {
    restart();
    const float p = peak(play({{0, kNoteOn, 69, velocity}}, 2048));
    EXPECT_NEAR(p / full, velocity / 127.0, 1e-3) << "velocity " << int{velocity};
  }
}

TEST_F(SineTest, ANinthNoteTakesTheOldestVoiceAndNoneIsLeftHanging) {
  // Eight voices busy; then 60 ends and its voice goes to 68, so that the
  // oldest sounding note, 61, is not in the first voice when 69 comes.
  std::vector<Timed> events;
  for (int i = 0; i < 8; ++i) events.push_back({10 * i, kNoteOn, static_cast<unsigned char>(60 + i), 127});
  events.push_back({100, kNoteOff, 60, 0});
  events.push_back({1000, kNoteOn, 68, 127});
  const std::vector<float> eight = play(events, 4000);
  events.push_back({1100, kNoteOn, 69, 127});
  restart();
  const std::vector<float> nine = play(events, 4000);
  EXPECT_LE(peak(nine), 1.0f);  // eight voices at full velocity stay within full scale
  EXPECT_TRUE(std::equal(nine.begin(), nine.begin() + 1100, eight.begin()));
  EXPECT_NE(nine[1100], eight[1100]) << "the ninth note does not sound";

  // 61 was taken: its note-off finds nothing to release.
  events.push_back({2000, kNoteOff, 61, 0});
  restart();
  EXPECT_EQ(play(events, 4000), nine);

  // Note-offs for every note leave silence behind.
  for (int note = 62; note <= 69; ++note) events.push_back({2000, kNoteOff, static_cast<unsigned char>(note), 0});
  restart();
  const std::vector<float> released = play(events, 4000);
  EXPECT_GT(peak(released, 1900, 2000), 0.1f);
  EXPECT_EQ(peak(released, 2000 + kReleaseFrames + 1), 0.0f);
}

}  // namespace
}  // namespace plinka::test
