// CRC-32 the long way round, as zip and PNG use it: the reflected
// polynomial, one bit at a time. The chunk tests check it against the
// published check value before they trust it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plinka::test {

inline std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace plinka::test
