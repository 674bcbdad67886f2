// Note decoding seen from outside: which events pluck which string, and which
// pluck nothing. Every run starts from a fresh copy of the module, so both the
// sound and the module-wide noise (which every pluck advances) tell whether an
// event plucked: a skipped event followed by a note must sound exactly like the
// note alone.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/module/module_fixture.h"

namespace plinka::test {
namespace {

// One entry of a list: a MIDI-shaped record of any type, or a null pointer.
struct Entry {
  VstInt32 type;
  unsigned char status, data1, data2;
  bool null;
};
Entry on(unsigned char status, unsigned char note, unsigned char velocity = 100) {
  return {kVstMidiType, status, note, velocity, false};
}
Entry typed(VstInt32 type, unsigned char status, unsigned char note) { return {type, status, note, 100, false}; }
const Entry kNullEntry{0, 0, 0, 0, true};

enum class Shape { kList, kNullList, kCount0, kCountMinus1, kCountIntMin };
struct List {
  std::vector<Entry> entries;
  Shape shape = Shape::kList;
};
using Lists = std::vector<List>;

constexpr int kFrames = 512;

// Sends the lists to a fresh instrument and renders; every list must be
// answered with 1.
Stereo play(const Lists& lists) {
  FreshModule m;
  Stereo nothing;  // the failure is already reported
  if (!m.get()) {
    ADD_FAILURE() << m.error();
    return nothing;
  }
  Session p(m.get());
  if (!p.ok()) return nothing;
  for (const List& l : lists) {
    host::EventList events;
    for (const Entry& e : l.entries) {
      VstMidiEvent r{};
      r.type = e.type;
      r.byteSize = sizeof r;
      r.midiData[0] = static_cast<char>(e.status);
      r.midiData[1] = static_cast<char>(e.data1);
      r.midiData[2] = static_cast<char>(e.data2);
      events.add(r);
    }
    VstEvents* raw = events.get();
    for (std::size_t i = 0; i < l.entries.size(); ++i)
      if (l.entries[i].null) raw->events[i] = nullptr;
    switch (l.shape) {
      case Shape::kList: break;
      case Shape::kNullList: raw = nullptr; break;
      case Shape::kCount0: raw->numEvents = 0; break;
      case Shape::kCountMinus1: raw->numEvents = -1; break;
      case Shape::kCountIntMin: raw->numEvents = INT_MIN; break;
    }
    EXPECT_EQ(p.instance().dispatch(effProcessEvents, 0, 0, raw), 1);
  }
  return p.render(kFrames);
}

TEST(Notes, SilenceBeforeTheFirstNote) {
  FreshModule m;
  ASSERT_NE(m.get(), nullptr) << m.error();
  Session p(m.get());
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.render(20000, 4096).silent());
}

TEST(Notes, DecodingTable) {
  // The controls: one voice on note 60, two voices (60 and 72), and one
  // voice plucked twice (60, then 72 replaces it).
  const Stereo one = play({{{on(0x90, 60)}}});
  const Stereo two = play({{{on(0x90, 60), on(0x91, 72)}}});
  const Stereo re = play({{{on(0x90, 60), on(0x90, 72)}}});
  ASSERT_FALSE(one.silent());
  ASSERT_FALSE(identical(one, two));
  ASSERT_FALSE(identical(two, re));
  ASSERT_FALSE(identical(one, re));

  const Stereo note5 = play({{{on(0x90, 5)}}}), note127 = play({{{on(0x90, 127)}}});

  struct Case {
    std::string name;
    Lists lists;
    const Stereo* expected;
  };
  std::vector<Case> cases = {
      {"velocity 0 plucks", {{{on(0x90, 60, 0)}}}, &one},
      {"note byte 0x85 plucks note 5", {{{on(0x90, 0x85)}}}, &note5},
      {"note byte 0xFF plucks note 127", {{{on(0x90, 0xFF)}}}, &note127},
      {"one list or two", {{{on(0x90, 60)}}, {{on(0x91, 72)}}}, &two},
      {"empty list (count 0)", {{{on(0x95, 72)}, Shape::kCount0}, {{on(0x90, 60)}}}, &one},
      {"negative count", {{{on(0x95, 72)}, Shape::kCountMinus1}, {{on(0x90, 60)}}}, &one},
      {"most negative count", {{{on(0x95, 72)}, Shape::kCountIntMin}, {{on(0x90, 60)}}}, &one},
      {"null list", {{{}, Shape::kNullList}, {{on(0x90, 60)}}}, &one},
      {"null entry is skipped", {{{kNullEntry, on(0x90, 60)}}}, &one},
      {"list goes on after a null entry", {{{on(0x90, 60), kNullEntry, on(0x91, 72)}}}, &two},
      {"skipped event in its own list", {{{on(0x85, 72)}}, {{on(0x90, 60)}}}, &one},
  };
  // Anything but a note-on, and anything but a MIDI record, plucks nothing
  // and draws no noise. Each sits on channel 5 so that a wrong pluck would
  // also be heard as a second voice.
  for (unsigned char status : {0x80, 0x85, 0x8F, 0xA5, 0xB5, 0xC5, 0xD5, 0xE5, 0xF0, 0xF5, 0xFF, 0x00, 0x15, 0x75})
    cases.push_back({"status " + std::to_string(status), {{{on(status, 72), on(0x90, 60)}}}, &one});
  for (VstInt32 type : {0, 2, 6, -1, 0x101, 0x10000001})
    cases.push_back({"type " + std::to_string(type), {{{typed(type, 0x95, 72), on(0x90, 60)}}}, &one});
  // Each channel has its own string: a second note on another channel adds a
  // voice, a second note on the same channel replaces it.
  for (int c = 0; c < 16; ++c) {
    const auto s = static_cast<unsigned char>(0x90 | c);
    const auto next = static_cast<unsigned char>(0x90 | ((c + 1) % 16));
    const auto far = static_cast<unsigned char>(0x90 | ((c + 8) % 16));
    const std::string ch = "channel " + std::to_string(c);
    cases.push_back({ch + " and the next", {{{on(s, 60), on(next, 72)}}}, &two});
    cases.push_back({ch + " and the one 8 away", {{{on(s, 60), on(far, 72)}}}, &two});
    if (c % 5 == 0) cases.push_back({ch + " twice", {{{on(s, 60), on(s, 72)}}}, &re});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(identical(play(c.lists), *c.expected));
  }
}

// Every resume asks for MIDI again; suspend and the rest of the host's set-up
// ask for nothing.
TEST(Notes, EveryResumeAsksForMidi) {
  std::string error;
  auto module = host::Module::open(PLINKA_MODULE_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  auto instance = host::Instance::create(*module, host::HostSettings{}, error);
  ASSERT_NE(instance, nullptr) << error;
  ASSERT_EQ(instance->calls().size(), 1u);
  EXPECT_EQ(instance->calls()[0].opcode, audioMasterVersion);

  instance->clearCalls();
  instance->dispatch(effOpen);
  instance->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  instance->dispatch(effSetBlockSize, 0, 256);
  EXPECT_TRUE(instance->calls().empty());
  for (int round = 1; round <= 3; ++round) {
    instance->dispatch(effMainsChanged, 0, 1);
    instance->dispatch(effMainsChanged, 0, 0);
    ASSERT_EQ(instance->calls().size(), static_cast<std::size_t>(round));
    const host::HostCall& c = instance->calls().back();
    EXPECT_EQ(c.effect, instance->effect());
    EXPECT_EQ(c.opcode, audioMasterWantMidi);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.value, 1);
    EXPECT_EQ(c.ptr, nullptr);
    EXPECT_EQ(c.opt, 0.0f);
  }
}

}  // namespace
}  // namespace plinka::test
