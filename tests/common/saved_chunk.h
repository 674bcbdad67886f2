// The helper layer's chunks as a test edits them: fields read and written
// by their byte offsets, and the checksum made right again afterwards, so
// that each damaged chunk is refused by the check it is about and not by the
// checksum alone.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/common/crc32.h"

namespace plinka::test {

using Bytes = std::vector<unsigned char>;

// Byte offsets of the header's words, and of the first program.
enum ChunkField : std::size_t {
  kMagicAt = 0,
  kVersionAt = 4,
  kIdAt = 8,
  kKindAt = 12,
  kValueCountAt = 16,
  kProgramCountAt = 20,
  kCurrentAt = 24,
  kFirstProgramAt = 28,
};
constexpr std::size_t kNameBytes = 24;

// Where program p's name and value v lie in a chunk of `values` per program.
inline std::size_t nameAt(std::size_t values, std::size_t p) { return kFirstProgramAt + p * (kNameBytes + 4 * values); }
inline std::size_t valueAt(std::size_t values, std::size_t p, std::size_t v) {
  return nameAt(values, p) + kNameBytes + 4 * v;
}

inline std::uint32_t wordAt(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void putWordAt(Bytes& b, std::size_t at, std::uint32_t w) {
  if (at + 4 > b.size()) {
    ADD_FAILURE() << "a word at " << at << " of a chunk of " << b.size() << " bytes";
    return;
  }
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(w >> (8 * i));
}

inline float floatAt(const Bytes& b, std::size_t at) {
  const std::uint32_t bits = wordAt(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

inline void putFloatAt(Bytes& b, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putWordAt(b, at, bits);
}

// The last four bytes made the checksum of the rest again.
inline Bytes resealed(Bytes b) {
  if (b.size() >= 4) putWordAt(b, b.size() - 4, crc32(b.data(), b.size() - 4));
  return b;
}

inline Bytes withWord(Bytes b, std::size_t at, std::uint32_t w) {
  putWordAt(b, at, w);
  return resealed(b);
}

inline Bytes withFloat(Bytes b, std::size_t at, float f) {
  putFloatAt(b, at, f);
  return resealed(b);
}

inline Bytes withByte(Bytes b, std::size_t at, unsigned char value) {
  b[at] = value;
  return resealed(b);
}

}  // namespace plinka::test
