// The tone filter with its three sections run as a pipeline on three lanes
// of one AVX2 vector, for the block renderers whose lane traits name it as
// their FilterPipeline. Included once into each build of render_kernel.cpp
// for an AVX2 target, after render_kernel-inl.h, whose FeedBase it builds on;
// no include guard.
//
// Step t takes frame t through section 0, frame t - 1 through section 1 and
// frame t - 2 through section 2, each lane doing the scalar arithmetic
// (widen, subtract, multiply, add in double, round to float). A step costs a
// third of the scalar instructions, which the voices compete for, but its
// chain is longer: with few voices to hide it behind, the scalar filter is
// faster. Lane 0 is section 2, so that the rounded vector stored at
// out + t - 2 puts frame t - 2 first; its other lanes land on frames that
// later steps write again (out[] has room for three beyond the end).

#if !defined(PLINKA_KERNEL_NAMESPACE)
#error "pipelined_filter-inl.h: define PLINKA_KERNEL_NAMESPACE (the vector target's namespace) first"
#endif
#if !defined(__AVX2__)
#error "pipelined_filter-inl.h needs AVX2"
#endif

#include <immintrin.h>

namespace plinka::PLINKA_KERNEL_NAMESPACE {

static_assert(ToneFilter::kSections == 3, "one section per lane, three of the vector's four");

class PipelinedFilterFeed : public FeedBase {
 public:
  // A step's chain is long: fed a step or two at a time amid the voices'
  // links, it stays within what the core can look ahead past.
  static constexpr bool kWithinBlocks = true;

  PipelinedFilterFeed(ToneFilter* tone, const float* in, float* out, std::int32_t frames)
      : FeedBase(tone, in, out, frames),
        states_(_mm256_cvtps_pd(_mm_setr_ps(tone->state[2], tone->state[1], tone->state[0], 0.0f))) {}

  inline void setReady(std::int32_t ready) {
    ready = minimum(ready, frames_);
    std::int32_t f = ready_;
    for (; f + 4 <= ready; f += 4) _mm256_storeu_pd(widened_ + f, _mm256_cvtps_pd(_mm_loadu_ps(in_ + f)));
    for (; f < ready; ++f) widened_[f] = static_cast<double>(in_[f]);
    ready_ = ready;
  }

  inline void advance() { run(minimum(next_ + step_, ready_)); }

  // A sub-block has at least one frame.
  inline void finish() {
    setReady(frames_);
    run(frames_ + 2);
    alignas(16) float s[4];
    _mm_store_ps(s, _mm256_cvtpd_ps(states_));
    tone_->state[0] = s[2];
    tone_->state[1] = s[1];
    tone_->state[2] = s[0];
  }

 private:
  // Runs steps up to (not including) `end`. In the first two and the last two
  // steps some lanes have no frame to work on: those keep their states.
  inline void run(std::int32_t end) {
    const __m256d k = _mm256_setr_pd(static_cast<double>(ToneFilter::kCoefficients[2]),
                                     static_cast<double>(ToneFilter::kCoefficients[1]),
                                     static_cast<double>(ToneFilter::kCoefficients[0]), 0.0);
    __m256d s = states_;
    std::int32_t t = next_;
    for (; t < end; ++t) {
      const __m256d in = _mm256_broadcast_sd(widened_ + (t < frames_ ? t : 0));
      // x = [s1, s0, in, -]: each section's input is the previous section's output.
      const __m256d x = _mm256_blend_pd(_mm256_permute4x64_pd(s, 0xE9), in, 0x4);
      const __m128 y = _mm256_cvtpd_ps(_mm256_add_pd(x, _mm256_mul_pd(k, _mm256_sub_pd(s, x))));
      const __m256d updated = _mm256_cvtps_pd(y);
      if (t >= 2 && t < frames_) {
        s = updated;
        _mm_storeu_ps(out_ + t - 2, y);
      } else {
        const bool last = t >= 2 && t < frames_ + 2;
        const __m256d on = _mm256_setr_pd(last ? -0.0 : 0.0, t >= 1 && t < frames_ + 1 ? -0.0 : 0.0,
                                          t < frames_ ? -0.0 : 0.0, 0.0);  // blendv reads sign bits
        s = _mm256_blendv_pd(s, updated, on);
        if (last) _mm_storeu_ps(out_ + t - 2, y);
      }
    }
    next_ = t;
    states_ = s;
  }

  __m256d states_;
  double widened_[kSubBlock];
  std::int32_t next_ = 0;  // the next step
};

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
