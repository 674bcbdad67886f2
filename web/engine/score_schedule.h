// plinka-render's order of processing calls over a score, one call at a time
// so that a render in the browser can stop between calls to report progress.
// Calls are cut at every message's frame and never exceed the block size; the
// messages of a frame go out just before the call that starts there, and
// those on the very last frame still go out though no audio follows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tools/render/midi_input.h"

namespace plinka::web {

class ScoreSchedule {
 public:
  ScoreSchedule(const render::Score& score, std::int64_t totalFrames, int block)
      : score_(score), total_(totalFrames), block_(std::max(block, 1)) {}

  // Hands `send` each message due at the current frame, then answers the
  // length of the call that starts there: 0 once the render is complete.
  template <typename Send>
  int next(Send&& send) {
    const auto& messages = score_.messages;
    if (finished_) return 0;
    for (; next_ < messages.size() && messages[next_].frame <= pos_; ++next_) send(messages[next_]);
    if (pos_ >= total_) {
      finished_ = true;
      return 0;
    }
    std::int64_t end = std::min(pos_ + block_, total_);
    if (next_ < messages.size()) end = std::min(end, messages[next_].frame);
    const int frames = static_cast<int>(end - pos_);
    pos_ = end;
    return frames;
  }

  std::int64_t position() const { return pos_; }  // frames handed out so far

 private:
  const render::Score& score_;
  std::int64_t total_;
  int block_;
  std::size_t next_ = 0;
  std::int64_t pos_ = 0;
  bool finished_ = false;
};

}  // namespace plinka::web
