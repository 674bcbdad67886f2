// A VstEvents list of any length, owning its events.
#pragma once

#include <deque>
#include <memory>

#include "../framework/aeffect.h"

namespace plinka::host {

class EventList {
 public:
  EventList() = default;
  EventList(EventList&&) = default;
  EventList& operator=(EventList&&) = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  void addMidi(VstInt32 deltaFrames, unsigned char status, unsigned char data1, unsigned char data2);
  void add(const VstMidiEvent& e);  // byteSize forced to sizeof(VstMidiEvent), type kept
  void addRaw(const VstEvent& e);   // any type, stored as given

  // The list as a module receives it; numEvents 0 when empty. Event pointers
  // stay valid until clear() or destruction; the list record itself until
  // the next add, get or clear.
  VstEvents* get();
  int size() const { return static_cast<int>(events_.size()); }
  void clear();

 private:
  struct FreeList {
    void operator()(VstEvents* p) const { ::operator delete(p); }
  };

  // A deque never moves its elements on push_back, so handed-out pointers hold.
  std::deque<VstMidiEvent> events_;
  std::unique_ptr<VstEvents, FreeList> list_;
  std::size_t capacity_ = 0;  // event pointers list_ has room for
};

}  // namespace plinka::host
