// One render, played: the score and the input up to their end, then the
// tail, through the player in 32 or 64 bits, with the plug-in's latency
// taken off the start when asked, and the picked outputs handed on to be
// written.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/player.h"

namespace plinka::render {

// A render stops on a tail of unknown length once every written channel has
// stayed at or below this (-120 dBFS) for a second.
constexpr double kQuietLevel = 1e-6;

struct PassPlan {
  std::int64_t end = 0;     // written frames before the tail: the input's length, the last event's frame
  std::int64_t tail = 0;    // frames after it; with untilQuiet, the most there may be
  bool untilQuiet = false;  // stop after a second of quiet past the end
  bool compensate = false;  // drop the latency the plug-in reports at its first call
  int sampleRate = 44100;   // a second of quiet
  std::vector<int> picked;  // plug-in outputs written, in order
};

struct PassResult {
  std::int64_t written = 0;  // frames handed on
  std::int64_t played = 0;   // frames the plug-in processed
  int latency = 0;           // frames dropped at the start
};

template <typename Sample>
using BlockWriter = std::function<bool(const Sample* const* channels, int frames)>;

// Plays the whole render into `write`; false when `write` said so (its
// owner knows why). Every message of the score is sent, those past the last
// call at its end.
bool playPass(host::Player& player, const host::Score& score, const PassPlan& plan, const BlockWriter<float>& write,
              PassResult& result);
bool playPass(host::Player& player, const host::Score& score, const PassPlan& plan, const BlockWriter<double>& write,
              PassResult& result);

}  // namespace plinka::render
