// The progress bar on stderr: shown only on a terminal and only once a render
// has run for a second, so short renders and logs stay clean.
#pragma once

#include <chrono>
#include <cstdint>

namespace plinka::render {

class ProgressMeter {
 public:
  ProgressMeter(bool wanted, std::int64_t totalFrames, int sampleRate);

  void update(std::int64_t framesDone);
  void finish();  // removes the bar, if one was drawn

  double elapsedSeconds() const;

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  bool drawn_ = false;
  std::int64_t total_;
  int sampleRate_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace plinka::render
