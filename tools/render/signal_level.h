// The last step before the file: a block's channels interleaved, scaled and
// measured in one pass over the samples.
#pragma once

namespace plinka::render {

// How loud a stream of samples was: largest magnitude, NaNs aside.
struct SignalLevel {
  float peak = 0.0f;
  bool nan = false;
  bool silent() const { return peak == 0.0f && !nan; }
};

// Writes frames x channels samples to `out`, each multiplied by `gain`, and
// takes them into `level`.
void interleave(const float* const* in, int channels, int frames, float gain, float* out, SignalLevel& level);

}  // namespace plinka::render
