/*
 * Conditions samples on their way to the file. Each sample is multiplied by the gain, replaced by
 * 0 if NaN or infinite, held at the limit if beyond it, and its magnitude taken into a running
 * peak. interleave does this for one block, with SSE2 paths for float stereo and mono that handle
 * whole groups of four and leave the rest to the scalar loop. FrameChunk collects interleaved
 * frames into fixed-size chunks and hands each full one to a flush callback. The SignalLevel
 * passed in accumulates across calls, so one level covers a whole file.
 */
#include "tools/render/signal_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plinka::render {

namespace {

// Working copy of a SignalLevel plus the limit; interleave loads it from the level and stores it
// back afterwards.
template <typename Sample>
struct Measure {
  double peak;
  bool nonFinite;
  bool limited;
  Sample limit;

  // One sample, conditioned: what goes out.
  Sample take(Sample v) {
    Sample m = std::fabs(v);
    // With limit 1.0, −1.5 goes out as −1.0 and sets limited, while NaN or infinity goes out as 0
    // and sets nonFinite. The peak is taken from what goes out, so it never exceeds the limit.
    if (!(m <= std::numeric_limits<Sample>::max())) {  // NaN compares false too
      nonFinite = true;
      v = 0;
      m = 0;
    } else if (m > limit) {
      limited = true;
      v = std::copysign(limit, v);
      m = limit;
    }
    peak = m > peak ? m : peak;
    return v;
  }
};

#if defined(__SSE2__)
// Four samples at a time, each lane exactly as Measure::take.
struct Measure4 {
  __m128 peak = _mm_setzero_ps();
  __m128 nonFinite = _mm_setzero_ps();
  __m128 limited = _mm_setzero_ps();
  __m128 limit, negativeLimit;
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  // Mask that clears the sign bit, leaving each lane's magnitude.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

  explicit Measure4(float bound) : limit(_mm_set1_ps(bound)), negativeLimit(_mm_set1_ps(-bound)) {}

  __m128 take(__m128 v) {
    __m128 m = _mm_and_ps(v, magnitude);
    // A NaN lane compares false here and true in cmpnle, so NaN and infinity are zeroed through
    // the mask and flagged, as in the scalar path.
    const __m128 finite = _mm_cmple_ps(m, largest);
    nonFinite = _mm_or_ps(nonFinite, _mm_cmpnle_ps(m, largest));
    v = _mm_and_ps(v, finite);
    m = _mm_and_ps(m, finite);
    limited = _mm_or_ps(limited, _mm_cmpgt_ps(m, limit));
    // Clamping to ±limit gives copysign(limit, v) for lanes out of range and leaves the others
    // unchanged.
    v = _mm_max_ps(_mm_min_ps(v, limit), negativeLimit);
    peak = _mm_max_ps(_mm_min_ps(m, limit), peak);
    return v;
  }
  // Folds the four lanes into the scalar measure, so the scalar remainder continues from the same
  // peak and flags.
  void into(Measure<float>& m) const {
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    for (float v : lanes) m.peak = v > m.peak ? v : m.peak;
    m.nonFinite = m.nonFinite || _mm_movemask_ps(nonFinite) != 0;
    m.limited = m.limited || _mm_movemask_ps(limited) != 0;
  }
};
#endif

// Stereo, the usual case, and a single channel (interleaved frames replayed)
// four samples at a time: a plain loop costs more than writing the file.
template <typename Sample>
int interleaveStereoVector(const Sample*, const Sample*, int, Sample, Sample*, Measure<Sample>&) {
  // Returning 0 frames done leaves the whole block to the scalar loop, as for double samples or
  // builds without SSE2.
  return 0;
}
template <typename Sample>
int scaleMonoVector(const Sample*, int, Sample, Sample*, Measure<Sample>&) {
  return 0;
}

#if defined(__SSE2__)
template <>
int interleaveStereoVector<float>(const float* l, const float* r, int frames, float gain, float* out,
                                  Measure<float>& m) {
  const __m128 g = _mm_set1_ps(gain);
  Measure4 m4(m.limit);
  int i = 0;
  // Only whole groups of four frames are handled here; the returned count tells the caller where
  // the scalar loop takes over. For example, 10 frames gives 8 here and 2 there.
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = m4.take(_mm_mul_ps(_mm_loadu_ps(l + i), g));
    const __m128 b = m4.take(_mm_mul_ps(_mm_loadu_ps(r + i), g));
    // unpacklo gives l0 r0 l1 r1 and unpackhi gives l2 r2 l3 r3: the four frames interleaved.
    _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
  }
  m4.into(m);
  return i;
}

template <>
int scaleMonoVector<float>(const float* in, int samples, float gain, float* out, Measure<float>& m) {
  const __m128 g = _mm_set1_ps(gain);
  Measure4 m4(m.limit);
  int i = 0;
  for (; i + 4 <= samples; i += 4) _mm_storeu_ps(out + i, m4.take(_mm_mul_ps(_mm_loadu_ps(in + i), g)));
  m4.into(m);
  return i;
}
#endif

}  // namespace

// 0 dB gives exactly 1, so an unchanged gain leaves samples bit for bit; −6 dB gives about 0.501.
double gainFromDecibels(double decibels) { return decibels == 0.0 ? 1.0 : std::pow(10.0, decibels / 20.0); }

// A peak of 0.5 at 0 dBFS gives 1.0 / 0.5 = 2.
double normalizingGain(double peak, double dbfs) { return std::pow(10.0, dbfs / 20.0) / peak; }

template <typename Sample>
void interleave(const Sample* const* in, int channels, int frames, Conditioning<Sample> how, Sample* out,
                SignalLevel& level) {
  Measure<Sample> m{level.peak, level.nonFinite, level.limited, how.limit};
  const Sample g = how.gain;
  if (channels == 2) {
    const Sample* l = in[0];
    const Sample* r = in[1];
    for (int i = interleaveStereoVector(l, r, frames, g, out, m); i < frames; ++i) {
      out[2 * i] = m.take(l[i] * g);
      out[2 * i + 1] = m.take(r[i] * g);
    }
  } else if (channels == 1) {
    for (int i = scaleMonoVector(in[0], frames, g, out, m); i < frames; ++i) out[i] = m.take(in[0][i] * g);
  } else {
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) *out++ = m.take(in[c][i] * g);
    }
  }
  level.peak = m.peak;
  level.nonFinite = m.nonFinite;
  level.limited = m.limited;
}

// The buffers are sized from `width` on every call. Each pass fills what room the chunk has left:
// with 8000 frames pending and a 512-frame block, 192 frames fill it and are flushed, and the
// other 320 start the next chunk. A flush that returns true must have emptied the chunk with
// clear(), because the room is computed from pending_.
template <typename Sample>
bool FrameChunk<Sample>::add(const Sample* const* channels, int width, int frames, Conditioning<Sample> how,
                             SignalLevel& level, const std::function<bool()>& flush) {
  const std::size_t w = static_cast<std::size_t>(width);
  samples_.resize(kFrames * w);
  parts_.resize(w);
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kFrames - pending_);
    // Channel pointers are advanced past the frames already taken, so each pass reads its own part
    // of the block.
    for (std::size_t c = 0; c < w; ++c) parts_[c] = channels[c] + done;
    interleave(parts_.data(), width, n, how, samples_.data() + static_cast<std::size_t>(pending_) * w, level);
    pending_ += n;
    done += n;
    if (pending_ == kFrames && !flush()) return false;
  }
  return true;
}

template void interleave<float>(const float* const*, int, int, Conditioning<float>, float*, SignalLevel&);
template void interleave<double>(const double* const*, int, int, Conditioning<double>, double*, SignalLevel&);
template class FrameChunk<float>;
template class FrameChunk<double>;

}  // namespace plinka::render
