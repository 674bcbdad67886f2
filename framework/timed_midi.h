// One MIDI message and the frame it belongs to: the one form in which events
// travel everywhere, from a host's score to a plug-in's block.
#pragma once

#include <cstdint>

namespace plinka {

struct TimedMidi {
  // Inside a plug-in: frames from the start of the processing call the
  // message belongs to. In a host's score: frames from the start of the piece.
  std::int64_t frame;
  unsigned char bytes[3];  // status, then up to two data bytes (0 where the message has fewer)
};

}  // namespace plinka
