// A value that glides to its target one frame at a time: a straight ramp that
// arrives after a fixed number of frames, or a one-pole glide. Audio thread
// only (and its owner's setup while the audio is stopped). No state outside.
#pragma once

#include <cmath>

#include "parameter.h"

namespace plinka {

class Smoother {
 public:
  // `ms` at `sampleRate`: the ramp's length or the glide's time constant. A
  // one-pole glide lands on its target once within `settle` of it.
  void setup(Smoothing kind, float ms, double sampleRate, float settle) {
    kind_ = kind;
    settle_ = settle;
    const double frames = static_cast<double>(ms) * 0.001 * sampleRate;
    rampFrames_ = frames >= 1.0 ? static_cast<int>(std::lround(frames)) : 1;
    coefficient_ = frames > 0.0 ? static_cast<float>(1.0 - std::exp(-1.0 / frames)) : 1.0f;
    jump(target_);
  }

  // Straight to `value`, no glide.
  void jump(float value) {
    current_ = target_ = value;
    remaining_ = 0;
  }

  // A ramp starts afresh from wherever the value is now.
  void setTarget(float value) {
    if (value == target_) return;
    target_ = value;
    if (kind_ == Smoothing::kNone) {
      current_ = value;
    } else if (kind_ == Smoothing::kLinear) {
      remaining_ = rampFrames_;
      step_ = (target_ - current_) / static_cast<float>(rampFrames_);
    }
  }

  // The value for the next frame.
  float next() {
    if (kind_ == Smoothing::kLinear) {
      if (remaining_ > 0) current_ = --remaining_ == 0 ? target_ : current_ + step_;
    } else if (current_ != target_) {
      const float moved = current_ + (target_ - current_) * coefficient_;
      current_ = moved == current_ || std::fabs(target_ - moved) <= settle_ ? target_ : moved;
    }
    return current_;
  }

  float current() const { return current_; }
  float target() const { return target_; }
  bool moving() const { return current_ != target_; }

 private:
  Smoothing kind_ = Smoothing::kNone;
  float current_ = 0.0f;
  float target_ = 0.0f;
  float step_ = 0.0f;
  float coefficient_ = 1.0f;
  float settle_ = 0.0f;
  int rampFrames_ = 1;
  int remaining_ = 0;
};

}  // namespace plinka
