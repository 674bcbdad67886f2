// The last step before the file: a block's channels interleaved, scaled and
// measured in one pass over the samples.
#pragma once

#include <functional>
#include <vector>

namespace plinka::render {

// How loud a stream of samples was: largest magnitude, NaNs aside.
struct SignalLevel {
  float peak = 0.0f;
  bool nan = false;
  bool silent() const { return peak == 0.0f && !nan; }
};

// --gain DB as the factor every sample is multiplied by: exactly 1 at 0 dB.
float gainFromDecibels(double decibels);

// --normalize=DBFS: the factor, in double, that puts a finite, nonzero peak at
// that level; the samples are multiplied by it rounded to float.
double normalizingGain(float peak, double dbfs);

// Writes frames x channels samples to `out`, each multiplied by `gain`, and
// takes them into `level`.
void interleave(const float* const* in, int channels, int frames, float gain, float* out, SignalLevel& level);

// Blocks gathered into chunks of interleaved frames on their way to a file:
// a write per host block would cost more in system calls than the samples do.
class FrameChunk {
 public:
  static constexpr int kFrames = 8192;

  // Interleaves the block into the chunk as above; `flush` is called on every
  // chunk that fills, and false from it stops the block there.
  bool add(const float* const* channels, int width, int frames, float gain, SignalLevel& level,
           const std::function<bool()>& flush);
  const float* data() const { return samples_.data(); }
  int pending() const { return pending_; }  // frames waiting
  void clear() { pending_ = 0; }

 private:
  std::vector<float> samples_;
  std::vector<const float*> parts_;
  int pending_ = 0;
};

}  // namespace plinka::render
