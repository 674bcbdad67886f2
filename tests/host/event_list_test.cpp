/*
 * Checks that EventList hands out a VstEvents record whose pointer array, read straight from
 * memory as a module would, holds one pointer per added event, each reaching a stored copy with
 * the right type, size, timing and bytes. Other tests check that stored events keep their
 * addresses while more are added, that add sets the MIDI byteSize while addRaw leaves a non-MIDI
 * event exactly as given, and that clear leaves an empty but still valid list.
 */
#include "host/event_list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace plinka::host {
namespace {

// The pointer array as a module reads it: straight from memory behind the
// header, past the two entries the record declares.
VstEvent* slot(VstEvents* list, int i) {
  // Indexing from the events member's offset past its two declared entries works only if get()
  // allocated room for numEvents pointers behind the header.
  auto* base = reinterpret_cast<char*>(list) + offsetof(VstEvents, events);
  return reinterpret_cast<VstEvent**>(base)[i];
}

class EventListSizes : public ::testing::TestWithParam<int> {};

TEST_P(EventListSizes, EveryPointerReachesItsEvent) {
  const int n = GetParam();
  EventList events;
  // The mask keeps each note within 0..127, so at 1000 events the notes wrap and repeat.
  for (int i = 0; i < n; ++i) events.addMidi(i, 0x90, static_cast<unsigned char>(i & 0x7f), 100);

  VstEvents* list = events.get();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(events.size(), n);
  EXPECT_EQ(list->numEvents, n);
  EXPECT_EQ(list->reserved, 0);
  for (int i = 0; i < n; ++i) {
    auto* e = reinterpret_cast<VstMidiEvent*>(slot(list, i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->type, kVstMidiType) << i;
    EXPECT_EQ(e->byteSize, static_cast<VstInt32>(sizeof(VstMidiEvent))) << i;
    EXPECT_EQ(e->deltaFrames, i);
    EXPECT_EQ(static_cast<unsigned char>(e->midiData[0]), 0x90);
    EXPECT_EQ(e->midiData[1], static_cast<char>(i & 0x7f));
    EXPECT_EQ(e->midiData[2], 100);
    EXPECT_EQ(e->midiData[3], 0);
  }
}

// Zero to three sit around the two entries the record declares, and 1000 makes the list grow well
// past them.
INSTANTIATE_TEST_SUITE_P(Lengths, EventListSizes, ::testing::Values(0, 1, 2, 3, 1000));

TEST(EventList, EventsDoNotMoveWhenTheListGrows) {
  EventList events;
  events.addMidi(7, 0x80, 60, 0);
  VstEvent* first = slot(events.get(), 0);
  for (int i = 0; i < 999; ++i) events.addMidi(i, 0x90, 60, 1);
  VstEvents* list = events.get();
  EXPECT_EQ(slot(list, 0), first);
  EXPECT_EQ(first->deltaFrames, 7);
}

TEST(EventList, KeepsTypesAndFixesOnlyTheMidiSize) {
  VstMidiEvent midi{};
  midi.type = kVstMidiType;
  midi.byteSize = 0;  // callers often leave it unset
  midi.noteLength = 5;
  VstEvent other{};
  other.type = 6;  // not MIDI: modules must skip it by type
  other.byteSize = 24;
  other.data[15] = 'x';

  EventList events;
  events.add(midi);
  events.addRaw(other);
  VstEvents* list = events.get();
  ASSERT_EQ(list->numEvents, 2);
  EXPECT_EQ(slot(list, 0)->byteSize, static_cast<VstInt32>(sizeof(VstMidiEvent)));
  EXPECT_EQ(reinterpret_cast<VstMidiEvent*>(slot(list, 0))->noteLength, 5);
  EXPECT_EQ(slot(list, 1)->type, 6);
  EXPECT_EQ(slot(list, 1)->byteSize, 24);
  EXPECT_EQ(slot(list, 1)->data[15], 'x');

  // After clear, get() must still return a usable record reporting zero events.
  events.clear();
  EXPECT_EQ(events.size(), 0);
  EXPECT_EQ(events.get()->numEvents, 0);
}

}  // namespace
}  // namespace plinka::host
