// One take: a module loaded afresh, played a list of MIDI messages the way a
// host plays them, its output kept. Each take runs in a child process of its
// own, so it starts from the module's load-time state (the noise that plucks
// the strings and the tone filter are shared by every instance of a loaded
// module, and would otherwise carry over from take to take).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/schedule.h"

namespace plinka::measure {

// A message as the takes are written: when the host means it to sound, in
// seconds. A take turns it into frames at once.
struct Cue {
  double seconds;
  unsigned char status, data1, data2;
};

struct Take {
  Take(const std::vector<Cue>& cues, double seconds, double sampleRate_ = 44100.0, int blockSize_ = 512)
      : frames(std::lround(seconds * sampleRate_)), sampleRate(sampleRate_), blockSize(blockSize_) {
    for (const Cue& c : cues) add(c);
  }
  // Cues come in playing order.
  void add(const Cue& c) { score.push_back({std::lround(c.seconds * sampleRate), {c.status, c.data1, c.data2}}); }

  host::Score score;
  std::int64_t frames;
  double sampleRate;
  int blockSize;
};

struct Stereo {
  std::vector<float> left, right;
};

// Renders the take in the current process on a grid of blockSize frames:
// every message goes to the plug-in before the block that holds its frame,
// at its offset in that block, as hosts do. `plugin` is a VST 2.4 module, an
// LV2 bundle or URI. Throws on a plug-in that cannot be loaded.
Stereo render(const std::string& plugin, const Take& take);

// Runs `work` in a child process and hands back what it returned. Throws when
// the child fails.
std::vector<double> inFreshProcess(const std::function<std::vector<double>()>& work);

}  // namespace plinka::measure
