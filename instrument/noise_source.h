// The excitation noise: three 32-bit words stepped by additions that wrap.
// It starts almost silent and reaches full scale within about ten values,
// which gives every first pluck a soft attack.
#pragma once

#include <cstdint>

namespace plinka {

class NoiseSource {
 public:
  static constexpr std::uint32_t kSeedA = 890123;
  static constexpr std::uint32_t kSeedB = 1;
  static constexpr std::uint32_t kSeedC = 234567;

  NoiseSource(std::uint32_t a = kSeedA, std::uint32_t b = kSeedB, std::uint32_t c = kSeedC) : a(a), b(b), c(c) {}

  // A value from -32768 to 32767: the top half of B, sign included.
  inline std::int32_t next() {
    b += c;
    std::int32_t result = static_cast<std::int32_t>(b) >> 16;
    c += a;
    a += b;
    return result;
  }

  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t c;
};

}  // namespace plinka
