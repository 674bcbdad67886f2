// How a host cuts a stretch of a score into processing calls: the one block
// loop behind plinka-render, the validator, the measurements, the benchmarks
// and the tests, for plug-ins of every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../framework/timed_midi.h"

namespace plinka::host {

// A score: messages in playing order, frames counted from the start of the piece.
using Score = std::vector<TimedMidi>;

enum class Timing {
  // Calls also end wherever a message falls, and every message goes out with
  // frame 0 of the call that starts on its frame: each message sounds on its
  // exact frame even in a plug-in that takes events at the start of a call,
  // and the audio does not depend on the block size.
  kExact,
  // Calls on a fixed grid of `block` frames counted from frame 0, each
  // message inside its call at its offset, as a workstation plays them.
  kBlock,
};

// One processing call: where it starts, how long it is, and the messages to
// send just before it, their frames counted from the call's start.
struct Call {
  std::int64_t start = 0;
  int frames = 0;
  const TimedMidi* messages = nullptr;  // valid until the next call of next()
  std::size_t count = 0;
};

class Schedule {
 public:
  // Frames [from, to) of `score` in calls of at most `block` frames (1 or
  // more). Messages before `from` are not sent: a score may be played in
  // several stretches. The score must outlive the schedule.
  Schedule(const Score& score, std::int64_t from, std::int64_t to, int block, Timing timing);

  // The next call, or false once frame `to` is reached.
  bool next(Call& call);

  // The messages at or after `to`, after the last call: what a render sends
  // on its very last frame although no audio follows.
  const TimedMidi* rest() const { return next_; }
  std::size_t restCount() const { return static_cast<std::size_t>(end_ - next_); }

 private:
  const TimedMidi* next_;
  const TimedMidi* end_;
  std::int64_t position_;
  std::int64_t to_;
  int block_;
  Timing timing_;
  std::vector<TimedMidi> relative_;  // the current call's messages; grows only
};

}  // namespace plinka::host
