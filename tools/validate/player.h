// Drives one instance through checked processing calls: outputs in guarded
// buffers filled with the sentinel, inputs holding a known signal, every
// output sample classified after every call, and scores played with each
// event on its exact frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/event_list.h"
#include "host/guarded_buffers.h"
#include "host/vst_host.h"
#include "tools/validate/report.h"

namespace plinka::validate {

struct TimedMidi {
  std::int64_t frame;
  unsigned char bytes[3];
};
using Score = std::vector<TimedMidi>;  // sorted by frame

// What the samples of all calls so far held; each kind of fault keeps where
// it was first seen.
struct AudioTally {
  std::int64_t samples = 0, calls = 0, nonzero = 0;
  std::int64_t nan = 0, infinite = 0, subnormal = 0, unwritten = 0, accumulated = 0, outside = 0, inputWrites = 0;
  std::string firstNan, firstInfinite, firstSubnormal, firstUnwritten, firstOutside, firstInputWrite;

  bool clean() const { return nan + infinite + subnormal + unwritten + outside + inputWrites == 0; }
  void merge(const AudioTally& other);
  // One finding per kind of fault, each naming the contract it breaks.
  void reportTo(Report& report) const;
};

// The test signal on input channel `channel` at absolute frame `frame`: a
// sine of a different pitch on each channel, half of full scale.
float inputSample(int channel, std::int64_t frame);

class Player {
 public:
  // Calls may be up to `capacity` frames long. Instruments get silent inputs,
  // effects the test signal.
  Player(host::Instance& instance, int capacity);

  void setLabel(const std::string& label) { label_ = label; }  // "44100 Hz, block 64", for messages
  void setInPlace(bool inPlace) { inPlace_ = inPlace; }  // inputs and outputs share buffers
  void setSignal(bool signal) { signal_ = signal; }
  void setCapture(bool capture) { capture_ = capture; }

  // One checked processReplacing call.
  void call(int frames);
  // Sends a list now, before the next call.
  void send(host::EventList& events) { instance_.sendEvents(events); }
  // Plays frames [position, position + frames) in calls of at most `block`
  // frames, cut wherever an event of `score` falls; the events of one frame
  // go out together, with deltaFrames 0, just before the call that starts
  // there. Score frames are absolute: events before the current position
  // are not sent, so one score can be played in several pieces. The result is the same for every block size on any module whose
  // processing does not depend on where calls begin.
  void play(const Score& score, std::int64_t frames, int block);

  host::Instance& instance() { return instance_; }
  std::int64_t position() const { return position_; }
  const AudioTally& tally() const { return tally_; }
  // Captured output, one vector per channel (setCapture).
  const std::vector<std::vector<float>>& captured() const { return captured_; }

 private:
  std::string where(int channel, int frame, int frames) const;

  host::Instance& instance_;
  int numIn_, numOut_;
  host::GuardedBuffers outputs_;
  host::GuardedBuffers inputs_;
  std::vector<float*> inPtrs_;
  std::string label_;
  bool inPlace_ = false, signal_ = false, capture_ = false;
  std::int64_t position_ = 0;
  AudioTally tally_;
  std::vector<std::vector<float>> captured_;
  host::EventList events_;
};

// A score for an instrument: a note-on on a random channel at frame 0, its
// note-off at `length` / 2, and, when `more` is set, further notes on random
// channels at random frames. Empty for effects.
class Context;
Score noteScore(Context& ctx, std::int64_t length, bool more);
// The MIDI channel (0 to 15) of a score's first event, -1 for an empty score.
int firstChannel(const Score& score);

}  // namespace plinka::validate
