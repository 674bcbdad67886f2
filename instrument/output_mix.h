// The instrument's output on each side: its bank's result plus a small dry
// share of the filtered string sum y.
#pragma once

#include "instrument/audio_float.h"

namespace plinka {

struct OutputMix {
  static constexpr double kDryLevel = 0.005;  // of y, in double

  // Added in double and rounded once.
  static inline float mix(float bank, float y) {
    return AudioFloat::narrow(static_cast<double>(bank) + kDryLevel * static_cast<double>(y));
  }
};

}  // namespace plinka
