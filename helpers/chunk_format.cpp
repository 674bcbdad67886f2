/*
 * Writes a ProgramBank, or one of its programs, as a little-endian byte chunk and reads it back.
 * writeChunk emits seven 32-bit header words (magic, version, unique id, kind, parameter count,
 * program count, chosen program), then each program as a zero-padded name and one word of float
 * bits per parameter, then a CRC-32 of all bytes before it; its output buffer must hold chunkSize
 * bytes. readChunk checks the header, the exact size and the checksum before storing anything.
 * Names and values are checked program by program, so it can return false after earlier programs
 * were already stored in the bank.
 */
#include "helpers/chunk_format.h"

#include <cstring>

namespace plinka {

namespace {

// The kind word tells a whole bank from a single-program preset, and readChunk refuses a chunk of
// the other kind.
constexpr std::uint32_t kBank = 0;
constexpr std::uint32_t kPreset = 1;

// CRC-32 as zip and PNG use it (reflected, polynomial 0xEDB88320), bit by
// bit: chunks are small and saved on the main thread.
std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putWord(unsigned char*& p, std::uint32_t w) {
  // Lowest byte first on any platform: 0x11223344 is written as 44 33 22 11, and getWord rebuilds
  // the same value from those bytes.
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(w >> (8 * i));
}

std::uint32_t getWord(const unsigned char*& p) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return w;
}

std::size_t programBytes(std::size_t parameters) { return kProgramNameChars + 4 * parameters; }

// A name's bytes: any text, then nothing but zeros.
bool zeroPadded(const unsigned char* name) {
  const void* end = std::memchr(name, 0, kProgramNameChars);
  // A name with no zero byte fills the whole field and is accepted; readChunk copies it into a
  // buffer one byte longer, so it still ends in a zero.
  if (!end) return true;
  for (auto* p = static_cast<const unsigned char*>(end); p < name + kProgramNameChars; ++p)
    if (*p) return false;
  return true;
}

}  // namespace

std::size_t chunkSize(int programs, int parameters) {
  // Two programs of three parameters take the header, then 2 × (name field + 12) bytes, then 4
  // checksum bytes.
  return kChunkHeaderBytes + static_cast<std::size_t>(programs) * programBytes(static_cast<std::size_t>(parameters)) +
         4;
}

std::size_t writeChunk(const ProgramBank& bank, std::int32_t uniqueId, bool preset, int current, unsigned char* out) {
  // A preset holds only the current program and stores 0 as its chosen word, since its one program
  // has index 0.
  const int first = preset ? current : 0;
  const int count = preset ? 1 : bank.programs();
  unsigned char* p = out;
  putWord(p, kChunkMagic);
  putWord(p, kChunkVersion);
  putWord(p, static_cast<std::uint32_t>(uniqueId));
  putWord(p, preset ? kPreset : kBank);
  putWord(p, static_cast<std::uint32_t>(bank.parameters()));
  putWord(p, static_cast<std::uint32_t>(count));
  putWord(p, static_cast<std::uint32_t>(preset ? 0 : current));
  for (int program = first; program < first + count; ++program) {
    std::memset(p, 0, kProgramNameChars);
    // No terminator is copied; the memset above already zeroed the rest of the field.
    std::memcpy(p, bank.name(program), std::strlen(bank.name(program)));
    p += kProgramNameChars;
    const float* values = bank.values(program);
    for (int i = 0; i < bank.parameters(); ++i) {
      std::uint32_t bits;
      // Copying the float's bits keeps its exact pattern; readChunk copies them back the same way.
      std::memcpy(&bits, &values[i], 4);
      putWord(p, bits);
    }
  }
  // The checksum covers the header and every program, but not its own four bytes.
  putWord(p, crc32(out, static_cast<std::size_t>(p - out)));
  return static_cast<std::size_t>(p - out);
}

bool readChunk(const void* data, std::size_t size, std::int32_t uniqueId, bool preset, const float* defaults,
               ProgramBank& into, int& current) {
  if (!data || size < kChunkHeaderBytes + 4) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const unsigned char* p = bytes;
  if (getWord(p) != kChunkMagic || getWord(p) != kChunkVersion) return false;
  if (getWord(p) != static_cast<std::uint32_t>(uniqueId)) return false;  // another plug-in's
  if (getWord(p) != (preset ? kPreset : kBank)) return false;
  const std::uint32_t parameters = getWord(p);
  const std::uint32_t programs = getWord(p);
  const std::uint32_t chosen = getWord(p);
  // A chunk with fewer parameters than the bank is accepted and the missing ones come from
  // defaults; a chunk with more is refused.
  if (parameters > static_cast<std::uint32_t>(into.parameters())) return false;
  if (programs != (preset ? 1u : static_cast<std::uint32_t>(into.programs()))) return false;
  // An exact size match refuses truncated or padded chunks and keeps every later read inside the
  // data.
  if (size != chunkSize(static_cast<int>(programs), static_cast<int>(parameters))) return false;
  const unsigned char* sum = bytes + size - 4;
  if (getWord(sum) != crc32(bytes, size - 4)) return false;
  if (chosen >= programs) return false;

  // A preset is always stored into program 0, and current becomes 0.
  for (int program = 0; program < static_cast<int>(programs); ++program) {
    if (!zeroPadded(p)) return false;
    char name[kProgramNameChars + 1] = {};
    std::memcpy(name, p, kProgramNameChars);
    into.setName(program, name);
    p += kProgramNameChars;
    float* values = into.values(program);
    for (int i = 0; i < into.parameters(); ++i) {
      if (i >= static_cast<int>(parameters)) {
        // defaults must therefore hold an entry for each of the bank's parameters.
        values[i] = defaults[i];
        continue;
      }
      const std::uint32_t bits = getWord(p);
      float v;
      std::memcpy(&v, &bits, 4);
      if (!(v >= 0.0f && v <= 1.0f)) return false;  // NaN fails this too
      values[i] = v;
    }
  }
  // current is changed only when the whole chunk has been read.
  current = static_cast<int>(chosen);
  return true;
}

}  // namespace plinka
