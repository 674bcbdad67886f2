/*
 * Owns MIDI-sized event records in a deque and builds, on demand, the VstEvents record a module
 * receives. That record's pointer array is allocated for the current count and is reallocated only
 * when the count outgrows it, so clearing and refilling reuses it.
 */
#include "host/event_list.h"

#include <cstring>
#include <new>

namespace plinka::host {

// addRaw copies a whole VstEvent into a VstMidiEvent slot, which needs the two records to be the
// same size.
static_assert(sizeof(VstEvent) == sizeof(VstMidiEvent), "one slot holds either record");

void EventList::addMidi(VstInt32 deltaFrames, unsigned char status, unsigned char data1,
                        unsigned char data2) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.deltaFrames = deltaFrames;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(data1);
  e.midiData[2] = static_cast<char>(data2);
  add(e);
}

void EventList::add(const VstMidiEvent& e) {
  events_.push_back(e);
  events_.back().byteSize = sizeof(VstMidiEvent);
}

void EventList::addRaw(const VstEvent& e) {
  events_.emplace_back();
  std::memcpy(&events_.back(), &e, sizeof(VstEvent));
}

VstEvents* EventList::get() {
  const std::size_t n = events_.size();
  // The array only grows; a shorter list later reuses the larger record.
  if (!list_ || n > capacity_) {
    // The record declares two pointers; the rest follow it contiguously.
    const std::size_t room = n > 2 ? n : 2;
    // The record already declares room for two pointers, so the array never sizes below two; e.g.
    // five events need sizeof(VstEvents) plus three more pointers.
    const std::size_t bytes = sizeof(VstEvents) + (room - 2) * sizeof(VstEvent*);
    // Raw storage from operator new, released by FreeList with the matching operator delete.
    list_.reset(new (::operator new(bytes)) VstEvents{});
    capacity_ = room;
  }
  list_->numEvents = static_cast<VstInt32>(n);
  list_->reserved = 0;
  VstEvent** slots = list_->events;
  for (std::size_t i = 0; i < n; ++i) slots[i] = reinterpret_cast<VstEvent*>(&events_[i]);
  return list_.get();
}

void EventList::clear() { events_.clear(); }

}  // namespace plinka::host
