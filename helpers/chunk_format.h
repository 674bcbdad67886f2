// The state a host saves for a plug-in (effGetChunk) and hands back later
// (effSetChunk), possibly to another version of it or to another plug-in
// altogether. Little-endian 32-bit words, whatever the machine:
//
//   magic 'PkCk', format version, the plug-in's unique ID, kind (0 bank,
//   1 preset), values per program, program count, current program (0 in a
//   preset); then per program its name in 24 zero-padded bytes and its
//   normalized values as float bits; last a CRC-32 of everything before it.
//
// Reading checks all of it before it hands anything over: the size, the
// header, the checksum, every name and every value (finite, 0 to 1). A chunk
// with fewer values per program than the plug-in has parameters is one from
// an older version of it: the parameters it lacks take their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "program_bank.h"

namespace plinka {

constexpr std::uint32_t kChunkMagic = 0x506B436B;  // P, k, C, k
constexpr std::uint32_t kChunkVersion = 1;
constexpr std::size_t kChunkHeaderBytes = 28;

// Bytes of a chunk of `programs` programs with `parameters` values each.
std::size_t chunkSize(int programs, int parameters);

// The whole bank (preset false), or program `current` alone as a preset,
// into `out`, which has room for chunkSize(bank.programs() or 1,
// bank.parameters()) bytes. Answers the bytes written.
std::size_t writeChunk(const ProgramBank& bank, std::int32_t uniqueId, bool preset, int current, unsigned char* out);

// A bank (into all of `into`, with `current` set) or a preset (into program
// 0 of `into`), after every check. False when anything is wrong; `into` may
// then hold part of it and is not to be used. `defaults` holds one
// normalized value per parameter of `into`.
bool readChunk(const void* data, std::size_t size, std::int32_t uniqueId, bool preset, const float* defaults,
               ProgramBank& into, int& current);

}  // namespace plinka
