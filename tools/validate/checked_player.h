// Drives one instance through checked processing calls: outputs in guarded
// buffers filled with the sentinel, inputs holding a known signal, every
// output sample classified after every call, and scores cut into calls by
// host::Schedule with each message on its exact frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/guarded_buffers.h"
#include "host/plugin.h"
#include "host/schedule.h"
#include "tools/validate/report.h"

namespace plinka::validate {

// What the samples of all calls so far held; each kind of fault keeps where
// it was first seen.
struct AudioTally {
  std::int64_t samples = 0, calls = 0, nonzero = 0;
  std::int64_t nan = 0, infinite = 0, subnormal = 0, unwritten = 0, accumulated = 0, outside = 0, inputWrites = 0;
  std::string firstNan, firstInfinite, firstSubnormal, firstUnwritten, firstOutside, firstInputWrite;

  bool clean() const { return nan + infinite + subnormal + unwritten + outside + inputWrites == 0; }
  void merge(const AudioTally& other);
  // One finding per kind of fault, each naming the contract it breaks in
  // the words of the plug-in's format.
  void reportTo(Report& report, host::Format format) const;
};

// The test signal on input channel `channel` at absolute frame `frame`: a
// sine of a different pitch on each channel, half of full scale.
float inputSample(int channel, std::int64_t frame);

class CheckedPlayer {
 public:
  // What the inputs hold, channel by channel, at each absolute frame; an
  // empty function is silence.
  using Signal = std::function<float(int channel, std::int64_t frame)>;

  // Calls may be up to `capacity` frames long. Instruments get silent inputs,
  // effects the test signal.
  CheckedPlayer(host::Plugin& plugin, int capacity, bool instrument);

  void setLabel(const std::string& label) { label_ = label; }  // "44100 Hz, block 64", for messages
  void setInPlace(bool inPlace) { inPlace_ = inPlace; }  // inputs and outputs share buffers
  void setCapture(bool capture) { capture_ = capture; }
  void setSignal(Signal signal) { signal_ = std::move(signal); }

  // One checked processing call.
  void call(int frames);
  // Messages for the next call, frames counted from its start.
  void send(const TimedMidi* messages, std::size_t count) { plugin_.send(messages, count); }
  // Plays frames [position, position + frames) in calls of at most `block`
  // frames, cut wherever a message of `score` falls; the messages of one
  // frame go out together, at frame 0 of the call that starts there. Score
  // frames are absolute: messages before the current position are not sent,
  // so one score can be played in several pieces. The result is the same for
  // every block size on any plug-in whose processing does not depend on
  // where calls begin. With Timing::kBlock the calls lie on a grid of
  // `block` frames instead, each message inside its call at its own frame.
  void play(const host::Score& score, std::int64_t frames, int block, host::Timing timing = host::Timing::kExact);

  host::Plugin& plugin() { return plugin_; }
  std::int64_t position() const { return position_; }
  const AudioTally& tally() const { return tally_; }
  // Captured output, one vector per channel (setCapture).
  const std::vector<std::vector<float>>& captured() const { return captured_; }

 private:
  std::string where(int channel, int frame, int frames) const;

  host::Plugin& plugin_;
  int numIn_, numOut_;
  host::GuardedBuffers outputs_;
  host::GuardedBuffers inputs_;
  std::vector<float*> inPtrs_;
  std::string label_;
  bool inPlace_ = false, capture_ = false;
  Signal signal_;
  std::int64_t position_ = 0;
  AudioTally tally_;
  std::vector<std::vector<float>> captured_;
};

// A score for a plug-in that takes notes: a note-on on a random channel at
// frame 0, its note-off at `length` / 2, and, when `more` is set, further
// notes on random channels at random frames. Empty for the others.
class Context;
host::Score noteScore(Context& ctx, std::int64_t length, bool more);
// The MIDI channel (0 to 15) of a score's first message, -1 for an empty score.
int firstChannel(const host::Score& score);

}  // namespace plinka::validate
