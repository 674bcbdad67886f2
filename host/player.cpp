#include "host/player.h"

#include <algorithm>

namespace plinka::host {

Player::Player(Plugin& plugin)
    : plugin_(plugin), capacity_(std::max(plugin.settings().blockSize, 1)), block_(capacity_) {
  // At least one channel each way: modules have been seen to touch inputs[0]
  // whatever they declare.
  const auto numIn = static_cast<std::size_t>(std::max(plugin.info().numInputs, 1));
  const auto numOut = static_cast<std::size_t>(std::max(plugin.info().numOutputs, 1));
  inputs_.assign(numIn, std::vector<float>(static_cast<std::size_t>(capacity_)));
  outputs_.assign(numOut, std::vector<float>(static_cast<std::size_t>(capacity_)));
  for (auto& c : inputs_) inPtrs_.push_back(c.data());
  for (auto& c : outputs_) outPtrs_.push_back(c.data());
}

void Player::setTiming(Timing timing, int block) {
  timing_ = timing;
  block_ = block <= 0 ? capacity_ : std::min(block, capacity_);
}

bool Player::play(const Score& score, std::int64_t from, std::int64_t to, const Sink& sink) {
  Schedule schedule(score, from, to, block_, timing_);
  for (Call call; schedule.next(call);) {
    const auto n = static_cast<std::size_t>(call.frames);
    if (source_) {
      source_(inPtrs_.data(), call.start, call.frames);
    } else {
      for (auto& c : inputs_) std::fill(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    }
    for (auto& c : outputs_) std::fill(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    plugin_.send(call.messages, call.count);
    plugin_.process(inPtrs_.data(), outPtrs_.data(), call.frames);
    if (!sink(outPtrs_.data(), call.frames)) return false;
    if (progress_) progress_(call.start + call.frames);
  }
  return true;
}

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
