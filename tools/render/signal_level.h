// The last step before the file: a block's channels interleaved, scaled,
// made safe for the encoder and measured, in one pass over the samples.
#pragma once

#include <functional>
#include <limits>
#include <vector>

namespace plinka::render {

// What went into a file: its largest magnitude, and what had to be changed on
// the way.
struct SignalLevel {
  double peak = 0.0;
  bool nonFinite = false;  // NaN or infinite samples came, and were written as 0
  bool limited = false;    // samples beyond the format's limit came, and were written at it
  bool silent() const { return peak == 0.0 && !nonFinite; }
};

// How a sample goes out: multiplied by `gain`; NaN and infinities (which
// abort some encoders and fail others) replaced by 0; magnitudes beyond
// `limit` held at it.
template <typename Sample>
struct Conditioning {
  Sample gain = 1;
  Sample limit = std::numeric_limits<Sample>::max();
};

// --gain DB as the factor the samples are multiplied by: exactly 1 at 0 dB.
double gainFromDecibels(double decibels);

// --normalize=DBFS: the factor that puts a nonzero peak at that level.
double normalizingGain(double peak, double dbfs);

// A gain and an encoder's limit (0: none) in the width the samples have.
template <typename Sample>
Conditioning<Sample> conditioning(double gain, double limit) {
  Conditioning<Sample> how;
  how.gain = static_cast<Sample>(gain);
  if (limit > 0.0) how.limit = static_cast<Sample>(limit);
  return how;
}

// Writes frames x channels samples to `out`, conditioned, and takes them into
// `level`.
template <typename Sample>
void interleave(const Sample* const* in, int channels, int frames, Conditioning<Sample> how, Sample* out,
                SignalLevel& level);

// Blocks gathered into chunks of interleaved frames on their way to a file:
// a write per host block would cost more in system calls than the samples do.
template <typename Sample>
class FrameChunk {
 public:
  static constexpr int kFrames = 8192;

  // Interleaves the block into the chunk as above; `flush` is called on every
  // chunk that fills, and false from it stops the block there.
  bool add(const Sample* const* channels, int width, int frames, Conditioning<Sample> how, SignalLevel& level,
           const std::function<bool()>& flush);
  const Sample* data() const { return samples_.data(); }
  int pending() const { return pending_; }  // frames waiting
  void clear() { pending_ = 0; }

 private:
  std::vector<Sample> samples_;
  std::vector<const Sample*> parts_;
  int pending_ = 0;
};

extern template void interleave<float>(const float* const*, int, int, Conditioning<float>, float*, SignalLevel&);
extern template void interleave<double>(const double* const*, int, int, Conditioning<double>, double*, SignalLevel&);
extern template class FrameChunk<float>;
extern template class FrameChunk<double>;

}  // namespace plinka::render
