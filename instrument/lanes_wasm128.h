// Lane traits of the wasm128 target: two double lanes of WebAssembly's
// 128-bit SIMD (built with -msimd128), shaped like the sse2 target. Included
// by render_kernel.cpp into the target's own namespace.
//
// WebAssembly keeps subnormal results, so these traits also flush by hand
// what x86's control word flushes (audio_float.h): the kernel asks for it
// where a result can come out tiny.
#pragma once

#include <wasm_simd128.h>

namespace plinka::PLINKA_KERNEL_NAMESPACE {

struct Lanes {
  using FilterPipeline = void;  // the tone filter for many voices
  static constexpr int kLanes = 2;
  static constexpr int kGroup = 3;  // voices rendered together: in node a little faster than four, alike in Chromium
  using D = v128_t;                 // two doubles
  using F = v128_t;                 // the low two of four floats are used, the others are zero
  static D setD(double x) { return wasm_f64x2_splat(x); }
  static F setF(float x) { return wasm_f32x4_splat(x); }
  static F loadF(const float* p) { return wasm_v128_load64_zero(p); }
  static void storeF(float* p, F v) { wasm_v128_store64_lane(p, v, 0); }
  static D toD(F v) { return wasm_f64x2_promote_low_f32x4(v); }
  static F toF(D v) { return wasm_f32x4_demote_f64x2_zero(v); }
  static D addD(D a, D b) { return wasm_f64x2_add(a, b); }
  static D mulD(D a, D b) { return wasm_f64x2_mul(a, b); }
  template <int T>
  static D shift(D lo, D hi) {  // lanes T.. of lo, then hi
    static_assert(T == 1, "two lanes");
    return wasm_i64x2_shuffle(lo, hi, 1, 2);
  }
  static F addF(F a, F b) { return wasm_f32x4_add(a, b); }
  static F mulF(F a, F b) { return wasm_f32x4_mul(a, b); }
  static F orF(F a, F b) { return wasm_v128_or(a, b); }
  static F divF(F a, F b) { return wasm_f32x4_div(a, b); }
  static bool anyNonzero(F v) { return wasm_v128_any_true(wasm_f32x4_ne(v, wasm_f32x4_splat(0.0f))); }

  // By hand: double lanes narrowed to float, those below `tinyBelow` (see
  // FlushByHandFloat::kTinyBelow) as zeros of their sign.
  static F toFFlushed(D v, double tinyBelow) {
    const v128_t tiny = wasm_f64x2_lt(wasm_f64x2_abs(v), wasm_f64x2_splat(tinyBelow));
    const v128_t magnitude = wasm_i64x2_splat(0x7FFFFFFFFFFFFFFF);
    return wasm_f32x4_demote_f64x2_zero(wasm_v128_andnot(v, wasm_v128_and(tiny, magnitude)));
  }
  // Lanes of `result` where |probe| < limit, as zeros of their sign.
  static F flushBelow(F result, F probe, float limit) {
    const v128_t tiny = wasm_f32x4_lt(wasm_f32x4_abs(probe), wasm_f32x4_splat(limit));
    return wasm_v128_andnot(result, wasm_v128_and(tiny, wasm_i32x4_splat(0x7FFFFFFF)));
  }
  // The lanes that are below `floor` but not zero.
  static F faint(F v, float floor) {
    return wasm_v128_and(wasm_f32x4_lt(wasm_f32x4_abs(v), wasm_f32x4_splat(floor)),
                         wasm_f32x4_ne(v, wasm_f32x4_splat(0.0f)));
  }
  // Whether a used lane of the four is faint: their used halves side by
  // side, two vectors to test instead of four.
  static bool anyFaint(F a, F b, F c, F d, float floor) {
    return wasm_v128_any_true(
        wasm_v128_or(faint(wasm_i64x2_shuffle(a, b, 0, 2), floor), faint(wasm_i64x2_shuffle(c, d, 0, 2), floor)));
  }

  struct Wide {  // all four float lanes
    static constexpr int kLanes = 4;
    using V = v128_t;
    static V set(float x) { return wasm_f32x4_splat(x); }
    static V load(const float* p) { return wasm_v128_load(p); }
    static void store(float* p, V v) { wasm_v128_store(p, v); }
    static V add(V a, V b) { return wasm_f32x4_add(a, b); }
    static V mul(V a, V b) { return wasm_f32x4_mul(a, b); }
    static V div(V a, V b) { return wasm_f32x4_div(a, b); }
    static bool anyNonzero(V v) { return wasm_v128_any_true(wasm_f32x4_ne(v, wasm_f32x4_splat(0.0f))); }
    static V flushBelow(V result, V probe, float limit) { return Lanes::flushBelow(result, probe, limit); }
    static V faint(V v, float floor) { return Lanes::faint(v, floor); }
    static V either(V a, V b) { return wasm_v128_or(a, b); }
    static bool any(V mask) { return wasm_v128_any_true(mask); }
  };
};

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
