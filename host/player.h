// The one player: plays a score into a started plug-in of either format
// through Schedule, with channel buffers of its own, and hands every call's
// output to a sink. plinka-render, plinka-measure, the benchmarks and the
// module tests all play through it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plugin.h"
#include "schedule.h"

namespace plinka::host {

class Player {
 public:
  // The output of one call: one pointer per output channel of the plug-in.
  // Returning false stops the play.
  using Sink = std::function<bool(const float* const* outputs, int frames)>;
  using DoubleSink = std::function<bool(const double* const* outputs, int frames)>;
  // After every call, the frame the play has reached.
  using Progress = std::function<void(std::int64_t position)>;
  // Fills the input channels for frames [start, start + frames) of the score.
  using InputSource = std::function<void(float* const* inputs, std::int64_t start, int frames)>;
  using DoubleInputSource = std::function<void(double* const* inputs, std::int64_t start, int frames)>;

  // Calls of at most the plug-in's block size, exact timing, silent inputs.
  explicit Player(Plugin& plugin);

  // `block` 0 keeps the plug-in's block size; larger ones are cut to it.
  void setTiming(Timing timing, int block = 0);
  // Empty: silence, restored before every call (a plug-in may work in place).
  void setInputSource(InputSource source) { source_ = std::move(source); }
  void setDoubleInputSource(DoubleInputSource source) { doubleSource_ = std::move(source); }
  void setProgress(Progress progress) { progress_ = std::move(progress); }

  // Frames [from, to) of `score` (its frames counted from the start of the
  // piece): every message at or after `from` and before `to` goes to the
  // plug-in just before the call it belongs to. Outputs start each call at
  // zero, so a channel the plug-in leaves alone reads as silence. True
  // unless the sink stopped it.
  bool play(const Score& score, std::int64_t from, std::int64_t to, const Sink& sink);
  // The same through the plug-in's 64-bit processing (info().canDouble),
  // with 64-bit buffers of its own.
  bool playDouble(const Score& score, std::int64_t from, std::int64_t to, const DoubleSink& sink);
  // The messages at or after `from`, sent at once with frame 0: the end of a
  // piece, whose last messages no audio follows.
  void sendFrom(const Score& score, std::int64_t from);

  Plugin& plugin() { return plugin_; }

 private:
  template <typename Sample>
  struct Buffers {
    std::vector<std::vector<Sample>> inputs, outputs;
    std::vector<Sample*> inPtrs, outPtrs;
    void make(std::size_t numIn, std::size_t numOut, int capacity);
  };

  template <typename Sample, typename Source, typename Process, typename SinkType>
  bool run(Buffers<Sample>& buffers, const Source& source, const Process& process, const Score& score,
           std::int64_t from, std::int64_t to, const SinkType& sink);

  Plugin& plugin_;
  Timing timing_ = Timing::kExact;
  int capacity_;
  int block_;
  InputSource source_;
  DoubleInputSource doubleSource_;
  Progress progress_;
  Buffers<float> buffers_;
  Buffers<double> doubleBuffers_;  // made on the first playDouble
  std::vector<TimedMidi> rest_;
};

}  // namespace plinka::host
