// Sets flush-to-zero and denormals-are-zero for the lifetime of the guard and
// restores the caller's control word afterwards. Decaying strings otherwise
// settle on subnormal values for ever, and subnormal arithmetic stalls many
// CPUs; flushing leaves every normal result as it is.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>

class DenormalGuard {
 public:
  static constexpr unsigned int kFlushToZero = 0x8000;
  static constexpr unsigned int kDenormalsAreZero = 0x0040;

  DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(saved_); }

 private:
  unsigned int saved_;
};
#else
class DenormalGuard {};
#endif
