// The MIDI messages of a host's event list, decoded once for every plug-in.
#pragma once

#include <cstddef>

#include "aeffect.h"
#include "timed_midi.h"

namespace plinka {

// Calls visit(const TimedMidi&) for every MIDI event of the list, in list
// order, with the event's deltaFrames as its frame and its three data bytes.
// Null lists, null entries and events of other types are skipped; a list with
// numEvents of 0 or less is empty. Nothing is sorted or clamped: hosts send
// events in frame order inside the block, and a block splitter decides what to
// do with any that are not.
//
// Hosts allocate room for numEvents pointers behind the list's header; the
// two entries the record declares only stand in for them, so the pointers are
// read from the list's own storage, never through that two-entry array.
template <typename Visit>
void forEachMidi(const VstEvents* events, Visit&& visit) {
  if (!events || events->numEvents <= 0) return;
  VstEvent* const* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const unsigned char*>(events) +
                                                              offsetof(VstEvents, events));
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* e = slots[i];
    if (!e || e->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
    const TimedMidi message{midi->deltaFrames,
                            {static_cast<unsigned char>(midi->midiData[0]), static_cast<unsigned char>(midi->midiData[1]),
                             static_cast<unsigned char>(midi->midiData[2])}};
    visit(message);
  }
}

// The same into an array: at most `capacity` messages, the rest dropped.
// Answers how many were written.
inline std::size_t decodeMidi(const VstEvents* events, TimedMidi* out, std::size_t capacity) {
  std::size_t n = 0;
  forEachMidi(events, [&](const TimedMidi& m) {
    if (n < capacity) out[n++] = m;
  });
  return n;
}

}  // namespace plinka
