// Reads a Standard MIDI File into channel messages stamped with the sample
// frame at which they sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plinka::render {

struct TimedMessage {
  std::int64_t frame;
  unsigned char bytes[3];  // status, data1, data2 (0 when the message has one data byte)
};

struct Score {
  std::vector<TimedMessage> messages;  // in playing order
  std::int64_t lastFrame = 0;          // frame of the last message
  int format = 0;
  int tracks = 0;
};

// Formats 0 and 1, any tempo map, all sixteen channels. Meta and system
// exclusive events shape the timing but are not returned. On failure returns
// false with `error` one line naming the file.
bool readScore(const std::string& path, int sampleRate, Score& score, std::string& error);

}  // namespace plinka::render
