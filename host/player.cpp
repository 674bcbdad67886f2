/*
 * Drives a Plugin through a Score. A Schedule cuts the frames from `from` to `to` into calls of at
 * most block_ frames, each with its MIDI messages. For each call, run fills the inputs from a
 * source or with zeros, zeroes the outputs, sends the messages, processes, hands the outputs to
 * the sink and reports progress. Float and double runs use separate buffer sets, and the double
 * set is made only on first use.
 */
#include "host/player.h"

#include <algorithm>

namespace plinka::host {

namespace {

// At least one channel each way: modules have been seen to touch inputs[0]
// whatever they declare.
std::size_t atLeastOne(int channels) { return static_cast<std::size_t>(std::max(channels, 1)); }

}  // namespace

// The pointer arrays are rebuilt after assign, since assign replaces the channel vectors they
// point into.
template <typename Sample>
void Player::Buffers<Sample>::make(std::size_t numIn, std::size_t numOut, int capacity) {
  inputs.assign(numIn, std::vector<Sample>(static_cast<std::size_t>(capacity)));
  outputs.assign(numOut, std::vector<Sample>(static_cast<std::size_t>(capacity)));
  inPtrs.clear();
  outPtrs.clear();
  for (auto& c : inputs) inPtrs.push_back(c.data());
  for (auto& c : outputs) outPtrs.push_back(c.data());
}

// Capacity is the settings block size, at least 1, and both channel counts are at least 1.
Player::Player(Plugin& plugin)
    : plugin_(plugin), capacity_(std::max(plugin.settings().blockSize, 1)), block_(capacity_) {
  buffers_.make(atLeastOne(plugin.info().numInputs), atLeastOne(plugin.info().numOutputs), capacity_);
}

void Player::setTiming(Timing timing, int block) {
  timing_ = timing;
  // Zero or negative means the whole capacity, and larger values are capped: with capacity 512, a
  // block of 1024 gives 512.
  block_ = block <= 0 ? capacity_ : std::min(block, capacity_);
}

template <typename Sample, typename Source, typename Process, typename SinkType>
bool Player::run(Buffers<Sample>& buffers, const Source& source, const Process& process, const Score& score,
                 std::int64_t from, std::int64_t to, const SinkType& sink) {
  Schedule schedule(score, from, to, block_, timing_);
  for (Call call; schedule.next(call);) {
    const auto n = static_cast<std::ptrdiff_t>(call.frames);
    if (source) {
      source(buffers.inPtrs.data(), call.start, call.frames);
    } else {
      for (auto& c : buffers.inputs) std::fill(c.begin(), c.begin() + n, Sample(0));
    }
    for (auto& c : buffers.outputs) std::fill(c.begin(), c.begin() + n, Sample(0));
    plugin_.send(call.messages, call.count);
    process(buffers.inPtrs.data(), buffers.outPtrs.data(), call.frames);
    // A sink returning false stops playback early, and run reports false.
    if (!sink(buffers.outPtrs.data(), call.frames)) return false;
    if (progress_) progress_(call.start + call.frames);
  }
  return true;
}

bool Player::play(const Score& score, std::int64_t from, std::int64_t to, const Sink& sink) {
  return run(
      buffers_, source_, [this](float* const* in, float* const* out, int n) { plugin_.process(in, out, n); }, score,
      from, to, sink);
}

bool Player::playDouble(const Score& score, std::int64_t from, std::int64_t to, const DoubleSink& sink) {
  // Empty outputs mean the double buffers were never made; once made, they always have an output.
  if (doubleBuffers_.outputs.empty()) {
    doubleBuffers_.make(atLeastOne(plugin_.info().numInputs), atLeastOne(plugin_.info().numOutputs), capacity_);
  }
  return run(
      doubleBuffers_, doubleSource_,
      [this](double* const* in, double* const* out, int n) { plugin_.processDouble(in, out, n); }, score, from, to,
      sink);
}

// Queues every message at or after `from`, retimed to frame 0, so all of them reach the plug-in in
// its next process call.
void Player::sendFrom(const Score& score, std::int64_t from) {
  rest_.clear();
  for (const TimedMidi& m : score) {
    if (m.frame < from) continue;
    rest_.push_back(m);
    rest_.back().frame = 0;
  }
  plugin_.send(rest_.data(), rest_.size());
}

}  // namespace plinka::host
