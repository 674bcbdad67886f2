#include "tools/render/signal_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plinka::render {

namespace {

struct Measure {
  float peak;
  bool nan;
  void take(float v) {
    const float m = std::fabs(v);
    peak = m > peak ? m : peak;  // NaN compares false and is counted apart
    nan = nan || v != v;
  }
};

#if defined(__SSE2__)
// Four samples' magnitudes into the running peak. maxps answers its second
// operand when either is NaN: a NaN sample leaves the peak as it was, as the
// compare above does.
struct Measure4 {
  __m128 peak;
  __m128 nan = _mm_setzero_ps();
  explicit Measure4(const Measure& m) : peak(_mm_set1_ps(m.peak)) {}
  void take(__m128 v) {
    peak = _mm_max_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), peak);
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(v, v));
  }
  void into(Measure& m) const {
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    for (float v : lanes) m.peak = v > m.peak ? v : m.peak;
    m.nan = m.nan || _mm_movemask_ps(nan) != 0;
  }
};
#endif

// Stereo, the usual case, and a single channel (interleaved frames replayed)
// four samples at a time: a plain loop costs more than writing the file.
void interleaveStereo(const float* l, const float* r, int frames, float gain, float* out, Measure& m) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 g = _mm_set1_ps(gain);
  Measure4 m4(m);
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = _mm_mul_ps(_mm_loadu_ps(l + i), g);
    const __m128 b = _mm_mul_ps(_mm_loadu_ps(r + i), g);
    _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
    m4.take(a);
    m4.take(b);
  }
  m4.into(m);
#endif
  for (; i < frames; ++i) {
    const float a = l[i] * gain;
    const float b = r[i] * gain;
    out[2 * i] = a;
    out[2 * i + 1] = b;
    m.take(a);
    m.take(b);
  }
}

void scaleMono(const float* in, int samples, float gain, float* out, Measure& m) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 g = _mm_set1_ps(gain);
  Measure4 m4(m);
  for (; i + 4 <= samples; i += 4) {
    const __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), g);
    _mm_storeu_ps(out + i, a);
    m4.take(a);
  }
  m4.into(m);
#endif
  for (; i < samples; ++i) {
    out[i] = in[i] * gain;
    m.take(out[i]);
  }
}

}  // namespace

float gainFromDecibels(double decibels) {
  return decibels == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
}

double normalizingGain(float peak, double dbfs) { return std::pow(10.0, dbfs / 20.0) / peak; }

void interleave(const float* const* in, int channels, int frames, float gain, float* out, SignalLevel& level) {
  Measure m{level.peak, level.nan};
  if (channels == 2) {
    interleaveStereo(in[0], in[1], frames, gain, out, m);
  } else if (channels == 1) {
    scaleMono(in[0], frames, gain, out, m);
  } else {
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float v = in[c][i] * gain;
        *out++ = v;
        m.take(v);
      }
    }
  }
  level.peak = m.peak;
  level.nan = m.nan;
}

bool FrameChunk::add(const float* const* channels, int width, int frames, float gain, SignalLevel& level,
                     const std::function<bool()>& flush) {
  const std::size_t w = static_cast<std::size_t>(width);
  samples_.resize(kFrames * w);
  parts_.resize(w);
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kFrames - pending_);
    for (std::size_t c = 0; c < w; ++c) parts_[c] = channels[c] + done;
    interleave(parts_.data(), width, n, gain, samples_.data() + static_cast<std::size_t>(pending_) * w, level);
    pending_ += n;
    done += n;
    if (pending_ == kFrames && !flush()) return false;
  }
  return true;
}

}  // namespace plinka::render
