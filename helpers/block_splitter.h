// Sample-accurate events: the MIDI messages a host sends before a processing
// call are kept in frame order, and the call is cut at each message's frame
// so that the plug-in renders up to it, takes the message, and goes on.
// Fixed capacity: nothing is allocated on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../framework/midi_events.h"
#include "../framework/timed_midi.h"

namespace plinka {

template <std::size_t Capacity>
class BlockSplitter {
 public:
  // Audio thread, from processEvents: every MIDI message of the list. Lists
  // that arrive before the same call add up.
  void add(const VstEvents* events) {
    forEachMidi(events, [this](const TimedMidi& m) { add(m); });
  }

  // One message, put in frame order behind those of the same frame (hosts
  // that send a block's events out of order still get them in time, and a
  // note-off and note-on on one frame stay in the order they were sent).
  // False when full: the message is dropped.
  bool add(const TimedMidi& message) {
    if (count_ == Capacity) return false;
    std::size_t i = count_++;
    for (; i > 0 && pending_[i - 1].frame > message.frame; --i) pending_[i] = pending_[i - 1];
    pending_[i] = message;
    return true;
  }

  // Audio thread, once per processing call of `frames` frames: calls
  // render(start, count) for every stretch between messages and
  // event(message) at each message's frame, before the frame is rendered.
  // Frames before the call count as its first frame and frames past its end
  // as its last (a call of no frames still takes its messages). Every
  // message is used once and then forgotten.
  template <typename Render, typename Event>
  void run(std::int32_t frames, Render&& render, Event&& event) {
    const std::int64_t last = frames > 0 ? frames - 1 : 0;
    std::int32_t done = 0;
    for (std::size_t e = 0; e < count_; ++e) {
      TimedMidi m = pending_[e];
      m.frame = m.frame < 0 ? 0 : m.frame > last ? last : m.frame;
      const auto at = static_cast<std::int32_t>(m.frame);
      if (at > done) {
        render(done, at - done);
        done = at;
      }
      event(static_cast<const TimedMidi&>(m));
    }
    count_ = 0;
    if (frames > done) render(done, frames - done);
  }

  void clear() { count_ = 0; }
  std::size_t size() const { return count_; }
  static constexpr std::size_t capacity() { return Capacity; }

 private:
  TimedMidi pending_[Capacity];
  std::size_t count_ = 0;
};

}  // namespace plinka
