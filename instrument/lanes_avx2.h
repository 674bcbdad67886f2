// Lane traits of the avx2 target: four double lanes (built with -mavx2).
// Included by render_kernel.cpp into the target's own namespace.
#pragma once

#include <immintrin.h>

namespace plinka::PLINKA_KERNEL_NAMESPACE {

class PipelinedFilterFeed;

struct Lanes {
  using FilterPipeline = PipelinedFilterFeed;  // the tone filter for many voices
  static constexpr int kLanes = 4;
  static constexpr int kGroup = 4;  // voices rendered together
  using D = __m256d;
  using F = __m128;
  static D setD(double x) { return _mm256_set1_pd(x); }
  static F setF(float x) { return _mm_set1_ps(x); }
  static F loadF(const float* p) { return _mm_loadu_ps(p); }
  static void storeF(float* p, F v) { _mm_storeu_ps(p, v); }
  static D toD(F v) { return _mm256_cvtps_pd(v); }
  static F toF(D v) { return _mm256_cvtpd_ps(v); }
  static D addD(D a, D b) { return _mm256_add_pd(a, b); }
  static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
  template <int T>
  static D shift(D lo, D hi) {  // lanes T.. of lo, then hi
    const D middle = _mm256_permute2f128_pd(lo, hi, 0x21);
    if constexpr (T == 1) return _mm256_shuffle_pd(lo, middle, 0x5);
    if constexpr (T == 2) return middle;
    return _mm256_shuffle_pd(middle, hi, 0x5);
  }
  static F addF(F a, F b) { return _mm_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F orF(F a, F b) { return _mm_or_ps(a, b); }
  static F divF(F a, F b) { return _mm_div_ps(a, b); }
  static bool anyNonzero(F v) { return _mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) != 0; }
  struct Wide {  // eight float lanes
    static constexpr int kLanes = 8;
    using V = __m256;
    static V set(float x) { return _mm256_set1_ps(x); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static bool anyNonzero(V v) {
      return _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
    }
  };
};
}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
