// One take: a module loaded afresh, played a list of MIDI messages the way a
// host plays them, its output kept. Each take runs in a child process of its
// own, so it starts from the module's load-time state (the noise that plucks
// the strings and the tone filter are shared by every instance of a loaded
// module, and would otherwise carry over from take to take).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plinka::measure {

struct Message {
  double seconds;  // when the host means it to sound
  unsigned char status, data1, data2;
};

struct Take {
  Take(std::vector<Message> messages_, double seconds_, double sampleRate_ = 44100.0,
       int blockSize_ = 512)
      : messages(std::move(messages_)), seconds(seconds_), sampleRate(sampleRate_), blockSize(blockSize_) {}

  std::vector<Message> messages;
  double seconds;
  double sampleRate;
  int blockSize;
};

struct Stereo {
  std::vector<float> left, right;
};

// Renders the take in the current process, block by block: every message goes
// in the event list sent before the block that holds its frame, with
// deltaFrames its offset in that block, as hosts do. Throws on a module that
// cannot be loaded.
Stereo render(const std::string& module, const Take& take);

// Runs `work` in a child process and hands back what it returned. Throws when
// the child fails.
std::vector<double> inFreshProcess(const std::function<std::vector<double>()>& work);

}  // namespace plinka::measure
