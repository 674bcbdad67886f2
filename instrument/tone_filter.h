// Three one-pole low/high shaping sections in series, unity gain at DC. The
// states are module-wide (see PluckedStrings); this unit only does the
// arithmetic on a set of states that the caller lends it.
#pragma once

#include "instrument/audio_float.h"

namespace plinka {

class ToneFilter {
 public:
  static constexpr int kSections = 3;
  static constexpr float kCoefficients[kSections] = {0.3f, -0.5f, 0.7f};

  // y = x + k (s - x) per section, in double, rounded once to float.
  inline float tick(float x) {
    for (int j = 0; j < kSections; ++j) {
      const double xd = static_cast<double>(x);
      float y = AudioFloat::narrow(xd + static_cast<double>(kCoefficients[j]) * (static_cast<double>(state[j]) - xd));
      state[j] = y;
      x = y;
    }
    return x;
  }

  float state[kSections] = {0.0f, 0.0f, 0.0f};
};

}  // namespace plinka
