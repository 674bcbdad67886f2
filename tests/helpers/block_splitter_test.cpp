// The block splitter: a processing call is rendered in stretches that end
// at each message's frame, messages come in frame order (those of one frame
// in the order they were sent), frames outside the call are clamped into it,
// and nothing is kept for the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "helpers/block_splitter.h"
#include "host/event_list.h"

namespace plinka::test {
namespace {

// A message tagged by its first data byte.
TimedMidi message(std::int64_t frame, char tag) { return {frame, {0x90, static_cast<unsigned char>(tag), 100}}; }

// What run() did, as text: "r0+10" renders 10 frames from frame 0, "a@10"
// takes message a at frame 10.
template <std::size_t N>
std::string runText(BlockSplitter<N>& splitter, std::int32_t frames) {
  std::string text;
  splitter.run(
      frames,
      [&](std::int32_t start, std::int32_t count) {
        text += " r" + std::to_string(start) + "+" + std::to_string(count);
      },
      [&](const TimedMidi& m) { text += std::string(" ") + static_cast<char>(m.bytes[1]) + "@" + std::to_string(m.frame); });
  return text.empty() ? text : text.substr(1);
}

TEST(BlockSplitter, CutsTheCallAtEachMessage) {
  const struct {
    const char* what;
    std::int32_t frames;
    std::vector<TimedMidi> sent;
    const char* done;
  } cases[] = {
      {"no messages", 100, {}, "r0+100"},
      {"in order", 100, {message(10, 'a'), message(50, 'b')}, "r0+10 a@10 r10+40 b@50 r50+50"},
      {"on the first frame", 100, {message(0, 'a')}, "a@0 r0+100"},
      {"on the last frame", 100, {message(99, 'a')}, "r0+99 a@99 r99+1"},
      {"one frame keeps the sent order", 100, {message(20, 'b'), message(20, 'a'), message(20, 'c')},
       "r0+20 b@20 a@20 c@20 r20+80"},
      {"sent latest first", 100, {message(70, 'c'), message(30, 'b'), message(30, 'd'), message(5, 'a')},
       "r0+5 a@5 r5+25 b@30 d@30 r30+40 c@70 r70+30"},
      {"before the call", 100, {message(-5, 'a'), message(3, 'b')}, "a@0 r0+3 b@3 r3+97"},
      {"past the end", 100, {message(100, 'a'), message(5000, 'b'), message(99, 'c')}, "r0+99 c@99 a@99 b@99 r99+1"},
      {"a call of no frames", 0, {message(7, 'a'), message(-1, 'b')}, "b@0 a@0"},
      {"a call of one frame", 1, {message(3, 'a')}, "a@0 r0+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlockSplitter<16> splitter;
    for (const TimedMidi& m : c.sent) EXPECT_TRUE(splitter.add(m));
    EXPECT_EQ(runText(splitter, c.frames), c.done);
    EXPECT_EQ(splitter.size(), 0u);
    EXPECT_EQ(runText(splitter, 64), "r0+64") << "nothing is left for the next call";
  }
}

TEST(BlockSplitter, WhenFullItDropsTheNewest) {
  BlockSplitter<3> splitter;
  EXPECT_TRUE(splitter.add(message(30, 'a')));
  EXPECT_TRUE(splitter.add(message(20, 'b')));
  EXPECT_TRUE(splitter.add(message(40, 'c')));
  EXPECT_FALSE(splitter.add(message(10, 'd')));
  EXPECT_EQ(runText(splitter, 50), "r0+20 b@20 r20+10 a@30 r30+10 c@40 r40+10");
}

// The host's lists, through the one decoder: MIDI events only, lists sent
// before one call add up.
TEST(BlockSplitter, TakesTheHostsEventLists) {
  host::EventList first, second;
  first.addMidi(40, 0x90, 'b', 100);
  VstEvent other{};  // an event of another type than MIDI
  other.type = kVstMidiType + 5;
  other.byteSize = sizeof(VstEvent);
  other.deltaFrames = 5;
  first.addRaw(other);
  first.addMidi(10, 0x80, 'a', 0);
  second.addMidi(10, 0x90, 'c', 1);
  BlockSplitter<16> splitter;
  splitter.add(first.get());
  splitter.add(second.get());
  splitter.add(static_cast<const VstEvents*>(nullptr));
  EXPECT_EQ(runText(splitter, 64), "r0+10 a@10 c@10 r10+30 b@40 r40+24");
}

// Random messages at random frames, some outside the call, in random order:
// the stretches cover the call once, in order, and each message comes once,
// at its clamped frame, before that frame is rendered.
TEST(BlockSplitter, EveryFrameOnceEveryMessageOnceInOrder) {
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    const auto frames = static_cast<std::int32_t>(random() % 600);
    BlockSplitter<64> splitter;
    std::vector<TimedMidi> sent;
    for (int i = static_cast<int>(random() % 64); i > 0; --i) {
      sent.push_back(message(static_cast<std::int64_t>(random() % (frames + 20)) - 10, static_cast<char>(sent.size())));
      splitter.add(sent.back());
    }
    std::int32_t rendered = 0;
    std::vector<TimedMidi> taken;
    splitter.run(
        frames,
        [&](std::int32_t start, std::int32_t count) {
          ASSERT_EQ(start, rendered);
          ASSERT_GT(count, 0);
          rendered += count;
        },
        [&](const TimedMidi& m) {
          ASSERT_EQ(m.frame, rendered) << "a message comes at its frame, before that frame is rendered";
          taken.push_back(m);
        });
    ASSERT_EQ(rendered, frames);
    ASSERT_EQ(taken.size(), sent.size());
    // In the order of the frames the host gave, then clamped.
    std::stable_sort(sent.begin(), sent.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    const std::int64_t last = frames > 0 ? frames - 1 : 0;
    for (TimedMidi& m : sent) m.frame = std::clamp<std::int64_t>(m.frame, 0, last);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(taken[i].frame, sent[i].frame);
      ASSERT_EQ(taken[i].bytes[1], sent[i].bytes[1]) << "message " << i;
    }
  }
}

}  // namespace
}  // namespace plinka::test
