// Lane traits of the sse2 target: two double lanes, SSE2, which every x86-64
// CPU has. Included by render_kernel.cpp into the target's own namespace.
#pragma once

#include <emmintrin.h>

namespace plinka::PLINKA_KERNEL_NAMESPACE {
struct Lanes {
  using FilterPipeline = void;  // the tone filter for many voices
  static constexpr int kLanes = 2;
  static constexpr int kGroup = 4;  // voices rendered together
  using D = __m128d;
  using F = __m128;  // the low two lanes are used
  static D setD(double x) { return _mm_set1_pd(x); }
  static F setF(float x) { return _mm_set1_ps(x); }
  static F loadF(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
  static void storeF(float* p, F v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }
  static D toD(F v) { return _mm_cvtps_pd(v); }
  static F toF(D v) { return _mm_cvtpd_ps(v); }
  static D addD(D a, D b) { return _mm_add_pd(a, b); }
  static D mulD(D a, D b) { return _mm_mul_pd(a, b); }
  template <int T>
  static D shift(D lo, D hi) {  // lanes T.. of lo, then hi
    static_assert(T == 1, "two lanes");
    return _mm_shuffle_pd(lo, hi, 1);
  }
  static F addF(F a, F b) { return _mm_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F orF(F a, F b) { return _mm_or_ps(a, b); }
  static F divF(F a, F b) { return _mm_div_ps(a, b); }
  static bool anyNonzero(F v) { return (_mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) & 3) != 0; }
  struct Wide {  // all four float lanes
    static constexpr int kLanes = 4;
    using V = __m128;
    static V set(float x) { return _mm_set1_ps(x); }
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static bool anyNonzero(V v) { return _mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) != 0; }
  };
};
}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
