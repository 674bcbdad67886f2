// Puts the floating-point unit into the one mode the audio is defined under,
// for the lifetime of the guard, and hands the caller its own control word
// back afterwards, sticky flags included:
// - round to nearest: a host may leave any rounding mode set, and every
//   rounding of the audio path is meant as round-to-nearest, so a directed
//   mode would change almost every sample;
// - flush-to-zero and denormals-are-zero: decaying strings otherwise settle on
//   subnormal values for ever, and subnormal arithmetic stalls many CPUs;
//   flushing leaves every normal result as it is;
// - every exception masked: a host that unmasks one (inexact, say) would
//   otherwise get a trap out of ordinary audio arithmetic.
// 32-bit x86 code computes with SSE2 too, but the system's maths library
// (pow, for a pluck's period) still runs on the x87 unit there, so its
// control word gets the same treatment: round to nearest, all exceptions
// masked, and the full precision that library is written for.
//
// Scoped: one guard around each call the host makes into the audio path (the
// helper layer's processing wrapper, Plinka's render and pluck). It knows
// nothing of hosts or records, so DSP code may include it.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace plinka {

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
class DenormalGuard {
 public:
  static constexpr bool kFlushes = true;  // see audio_float.h
  static constexpr unsigned int kFlushToZero = 0x8000;
  static constexpr unsigned int kDenormalsAreZero = 0x0040;
  static constexpr unsigned int kRoundingBits = 0x6000;    // 00 is round to nearest
  static constexpr unsigned int kExceptionMasks = 0x1F80;  // all six exceptions masked

  // The word used inside the guard for a caller's word: only the sticky flags
  // are kept, so the call neither sees nor leaks anything of the caller's mode.
  static constexpr unsigned int audioWord(unsigned int callers) {
    return (callers & ~kRoundingBits) | kExceptionMasks | kFlushToZero | kDenormalsAreZero;
  }

  DenormalGuard() : saved_(_mm_getcsr()) {
    _mm_setcsr(audioWord(saved_));
#if defined(__i386__) && defined(__GNUC__)
    __asm__ volatile("fnstcw %0" : "=m"(savedX87_));
    const unsigned short word = kX87Word;
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
  }
  ~DenormalGuard() {
#if defined(__i386__) && defined(__GNUC__)
    __asm__ volatile("fldcw %0" : : "m"(savedX87_));
#endif
    _mm_setcsr(saved_);
  }

  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned int saved_;
#if defined(__i386__) && defined(__GNUC__)
  // The word the x87 unit starts with: all exceptions masked, 64-bit
  // precision, round to nearest.
  static constexpr unsigned short kX87Word = 0x037F;
  unsigned short savedX87_ = 0;
#endif
};
#else
// No control word to set (WebAssembly): audio_float.h flushes by hand.
class DenormalGuard {
 public:
  static constexpr bool kFlushes = false;
  DenormalGuard() {}  // nothing to set (a trivial guard would count as an unused variable)
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;
};
#endif

}  // namespace plinka
