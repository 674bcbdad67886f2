/*
 * Cuts a stretch of a score into calls with one cursor into the score, so each message is visited
 * once. next() copies each call's messages, with frames made relative, into one reused vector.
 */
#include "host/schedule.h"

#include <algorithm>

namespace plinka::host {

Schedule::Schedule(const Score& score, std::int64_t from, std::int64_t to, int block, Timing timing)
    : next_(score.data()),
      end_(score.data() + score.size()),
      position_(from),
      to_(std::max(from, to)),
      block_(std::max(block, 1)),
      timing_(timing) {
  // The binary search skips messages before `from`, which needs the score sorted by frame.
  next_ = std::lower_bound(next_, end_, from, [](const TimedMidi& m, std::int64_t frame) { return m.frame < frame; });
}

bool Schedule::next(Call& call) {
  if (position_ >= to_) return false;
  std::int64_t stop = std::min(position_ + block_, to_);
  if (timing_ == Timing::kBlock) {
    // The grid counts from frame 0, wherever this stretch began.
    const std::int64_t gridEnd = (position_ / block_ + 1) * block_;
    stop = std::min(stop, gridEnd);
  }
  relative_.clear();
  for (; next_ != end_ && next_->frame < stop; ++next_) {
    // Exact timing sends only the messages on the call's first frame. With messages at 0 and 100
    // and block 512, the first call carries frame 0 and is cut to 100 frames.
    if (timing_ == Timing::kExact && next_->frame > position_) break;
    TimedMidi m = *next_;
    m.frame -= position_;
    relative_.push_back(m);
  }
  // Exact timing: the call ends where the next message falls.
  if (timing_ == Timing::kExact && next_ != end_) stop = std::min(stop, next_->frame);
  call.start = position_;
  call.frames = static_cast<int>(stop - position_);
  call.messages = relative_.data();
  call.count = relative_.size();
  position_ = stop;
  return true;
}

}  // namespace plinka::host
