// Lane traits of the avx512 target: eight double lanes (built with -mavx512f).
// Included by render_kernel.cpp into the target's own namespace.
#pragma once

#include <immintrin.h>

namespace plinka::PLINKA_KERNEL_NAMESPACE {

class PipelinedFilterFeed;

struct Lanes {
  using FilterPipeline = PipelinedFilterFeed;  // the tone filter for many voices
  static constexpr int kLanes = 8;
  static constexpr int kGroup = 3;  // voices rendered together
  using D = __m512d;
  using F = __m256;
  static D setD(double x) { return _mm512_set1_pd(x); }
  static F setF(float x) { return _mm256_set1_ps(x); }
  static F loadF(const float* p) { return _mm256_loadu_ps(p); }
  static void storeF(float* p, F v) { _mm256_storeu_ps(p, v); }
  static D toD(F v) { return _mm512_cvtps_pd(v); }
  static F toF(D v) { return _mm512_cvtpd_ps(v); }
  static D addD(D a, D b) { return _mm512_add_pd(a, b); }
  static D mulD(D a, D b) { return _mm512_mul_pd(a, b); }
  template <int T>
  static D shift(D lo, D hi) {  // lanes T.. of lo, then hi
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(hi), _mm512_castpd_si512(lo), T));
  }
  static F addF(F a, F b) { return _mm256_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
  static F orF(F a, F b) { return _mm256_or_ps(a, b); }
  static F divF(F a, F b) { return _mm256_div_ps(a, b); }
  static bool anyNonzero(F v) {
    return _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
  }
  struct Wide {  // sixteen float lanes
    static constexpr int kLanes = 16;
    using V = __m512;
    static V set(float x) { return _mm512_set1_ps(x); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static bool anyNonzero(V v) { return _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_NEQ_UQ) != 0; }
  };
};
}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
