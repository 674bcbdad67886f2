// Bit-for-bit comparison, the only kind the audio tests make: -0.0 and +0.0
// differ, and a NaN matches only a NaN of the same bits. A failure names the
// first sample that differs, with both values and their bits.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace plinka::test {

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whole records (a bank, a voice) byte for byte, padding included.
template <class T>
bool sameBytes(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>, "compared as bytes");
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline std::string bitsText(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::ostringstream text;
  text << std::setprecision(9) << value << " (0x" << std::hex << std::setw(8) << std::setfill('0') << bits << ")";
  return text.str();
}

inline ::testing::AssertionResult sameSamples(const float* actual, const float* expected, std::size_t count) {
  if (std::memcmp(actual, expected, count * sizeof(float)) == 0) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (sameBits(actual[i], expected[i])) ++i;
  return ::testing::AssertionFailure() << "sample " << i << " of " << count << " is " << bitsText(actual[i])
                                       << " instead of " << bitsText(expected[i]);
}

inline ::testing::AssertionResult sameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " samples instead of " << expected.size();
  return sameSamples(actual.data(), expected.data(), actual.size());
}

}  // namespace plinka::test
