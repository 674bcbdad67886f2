// The chunk format: its bytes as written, a bank and a preset read back
// whole, every damaged or foreign chunk refused, and chunks of an older
// version with fewer parameters read with defaults for the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers/chunk_format.h"
#include "tests/common/saved_chunk.h"

namespace plinka::test {
namespace {

// Written into each chunk's id word and required on reading; the damage cases use kId + 1 as
// another plug-in's id.
constexpr std::int32_t kId = 0x54657374;  // T, e, s, t
constexpr int kPrograms = 3;
constexpr int kValues = 2;
// One value per parameter, passed to readChunk as the values an older chunk with fewer values per
// program leaves unset.
const float kDefaults[kValues] = {0.25f, 0.75f};

ProgramBank sampleBank() {
  ProgramBank bank(kPrograms, kValues);
  // The names cover a plain one, an empty one and one that fills the whole 24-byte name field with
  // no byte to spare.
  const char* names[kPrograms] = {"First", "", "A name of exactly 24 chr"};
  for (int p = 0; p < kPrograms; ++p) {
    bank.setName(p, names[p]);
    // Exact binary fractions that differ per program: program 0 holds 0 and 1, program 1 holds
    // 0.125 and 0.9375, program 2 holds 0.25 and 0.875. A preset can therefore be traced to the
    // program it came from.
    bank.values(p)[0] = 0.125f * static_cast<float>(p);
    bank.values(p)[1] = 1.0f - 0.0625f * static_cast<float>(p);
  }
  return bank;
}

Bytes written(const ProgramBank& bank, bool preset, int current) {
  // The buffer starts as 0xA5 rather than zero, so a byte that writeChunk skips would show in the
  // checks. Its answer must be the whole size.
  Bytes bytes(chunkSize(preset ? 1 : bank.programs(), bank.parameters()), 0xA5);
  EXPECT_EQ(writeChunk(bank, kId, preset, current, bytes.data()), bytes.size());
  return bytes;
}

// Reads into a bank of the sample's shape filled with something else.
bool readBack(const Bytes& bytes, bool preset, ProgramBank& into, int& current) {
  // Stale names and values, and a current of -1, show what readChunk actually filled: a preset
  // leaves programs 1 and 2 as "stale".
  for (int p = 0; p < into.programs(); ++p) {
    into.setName(p, "stale");
    for (int v = 0; v < into.parameters(); ++v) into.values(p)[v] = 0.5f;
  }
  current = -1;
  // An empty vector goes in as a null pointer, so the size-0 case of the cut test hands readChunk
  // no data at all.
  return readChunk(bytes.empty() ? nullptr : bytes.data(), bytes.size(), kId, preset, kDefaults, into, current);
}

TEST(ChunkFormat, TheTestsChecksumIsCrc32) {
  const char* check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(check), 9), 0xCBF43926u);
}

TEST(ChunkFormat, ABankIsItsHeaderItsProgramsAndAChecksum) {
  const ProgramBank bank = sampleBank();
  const Bytes bytes = written(bank, false, 2);
  // A 28-byte header, then a 24-byte name and two 4-byte floats for each program, then a 4-byte
  // checksum: 28 + 96 + 4 = 128 bytes.
  ASSERT_EQ(bytes.size(), 28u + 3 * (24 + 8) + 4);
  EXPECT_EQ(wordAt(bytes, kMagicAt), 0x506B436Bu);  // P, k, C, k
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "kCkP") << "little-endian on every machine";
  EXPECT_EQ(wordAt(bytes, kVersionAt), 1u);
  EXPECT_EQ(wordAt(bytes, kIdAt), static_cast<std::uint32_t>(kId));
  EXPECT_EQ(wordAt(bytes, kKindAt), 0u);
  EXPECT_EQ(wordAt(bytes, kValueCountAt), 2u);
  EXPECT_EQ(wordAt(bytes, kProgramCountAt), 3u);
  EXPECT_EQ(wordAt(bytes, kCurrentAt), 2u);
  for (std::size_t p = 0; p < kPrograms; ++p) {
    const auto name = bytes.begin() + static_cast<std::ptrdiff_t>(nameAt(kValues, p));
    const std::string padded(name, name + 24);
    EXPECT_EQ(padded, std::string(bank.name(static_cast<int>(p))).append(24 - std::strlen(bank.name(static_cast<int>(p))), '\0'));
    for (std::size_t v = 0; v < kValues; ++v)
      EXPECT_EQ(floatAt(bytes, valueAt(kValues, p, v)), bank.values(static_cast<int>(p))[v]);
  }
  // The checksum covers every byte before it and is stored in the same little-endian order as the
  // header words.
  EXPECT_EQ(wordAt(bytes, bytes.size() - 4), crc32(bytes.data(), bytes.size() - 4));

  const Bytes preset = written(bank, true, 1);
  ASSERT_EQ(preset.size(), 28u + 24 + 8 + 4);
  EXPECT_EQ(wordAt(preset, kKindAt), 1u);
  EXPECT_EQ(wordAt(preset, kProgramCountAt), 1u);
  // Written with current 1, a preset holds program 1 (its first value is 0.125) as its only
  // program, and its current word reads 0.
  EXPECT_EQ(wordAt(preset, kCurrentAt), 0u);
  EXPECT_EQ(floatAt(preset, valueAt(kValues, 0, 0)), 0.125f);
}

TEST(ChunkFormat, ReadsBackWhatItWrote) {
  const ProgramBank bank = sampleBank();
  ProgramBank into(kPrograms, kValues);
  int current = -1;
  ASSERT_TRUE(readBack(written(bank, false, 2), false, into, current));
  EXPECT_EQ(current, 2);
  for (int p = 0; p < kPrograms; ++p) {
    EXPECT_STREQ(into.name(p), bank.name(p));
    EXPECT_EQ(into.values(p)[0], bank.values(p)[0]);
    EXPECT_EQ(into.values(p)[1], bank.values(p)[1]);
  }
  ASSERT_TRUE(readBack(written(bank, true, 2), true, into, current));
  // The preset made from program 2 lands in program 0 of the target bank.
  EXPECT_STREQ(into.name(0), bank.name(2));
  EXPECT_EQ(into.values(0)[1], bank.values(2)[1]);
  EXPECT_STREQ(into.name(1), "stale") << "a preset fills program 0 only";
}

// A chunk cut short or grown, or with any one bit of it flipped, is refused.
TEST(ChunkFormat, EveryCutAndEveryFlippedBitIsRefused) {
  const Bytes bank = written(sampleBank(), false, 1);
  ProgramBank into(kPrograms, kValues);
  int current = 0;
  // Every length from 0 up to 7 bytes past the right size is tried, skipping the right size
  // itself. The resealed variant makes the checksum right again, so the size checks must refuse
  // these chunks on their own.
  for (std::size_t size = 0; size < bank.size() + 8; ++size) {
    if (size == bank.size()) continue;
    Bytes other(bank);
    other.resize(size, 0);
    ASSERT_FALSE(readBack(other, false, into, current)) << size << " bytes";
    ASSERT_FALSE(readBack(resealed(other), false, into, current)) << size << " bytes, resealed";
  }
  for (std::size_t at = 0; at < bank.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes other(bank);
      // A flip in the checksum bytes is refused as well, because the stored word then no longer
      // matches the computed one.
      other[at] ^= static_cast<unsigned char>(1 << bit);
      ASSERT_FALSE(readBack(other, false, into, current)) << "byte " << at << " bit " << bit;
    }
  }
}

// Each check on its own: the checksum made right again after the damage.
TEST(ChunkFormat, EachCheckRefusesItsOwnDamage) {
  const Bytes bank = written(sampleBank(), false, 1);
  const Bytes preset = written(sampleBank(), true, 1);
  const struct {
    const char* what;
    Bytes bytes;
    bool preset;
  } cases[] = {
      {"another format", withWord(bank, kMagicAt, 0x506B436C), false},
      {"a later version", withWord(bank, kVersionAt, 2), false},
      {"another plug-in's", withWord(bank, kIdAt, kId + 1), false},
      {"a preset as a bank", preset, false},
      {"a bank as a preset", bank, true},
      {"a kind that is neither", withWord(bank, kKindAt, 2), false},
      {"more values than parameters", withWord(bank, kValueCountAt, 3), false},
      {"fewer programs", withWord(bank, kProgramCountAt, 2), false},
      {"more programs", withWord(bank, kProgramCountAt, 4), false},
      {"a preset of two programs", withWord(preset, kProgramCountAt, 2), true},
      {"current program past the end", withWord(bank, kCurrentAt, 3), false},
      {"current program negative", withWord(bank, kCurrentAt, 0xFFFFFFFFu), false},
      {"a value above 1", withFloat(bank, valueAt(kValues, 2, 1), 1.0000001f), false},
      {"a value below 0", withFloat(bank, valueAt(kValues, 1, 0), -0.0000001f), false},
      {"a value of infinity", withWord(bank, valueAt(kValues, 1, 0), 0x7F800000u), false},
      {"a NaN value", withWord(preset, valueAt(kValues, 0, 1), 0x7FC00001u), true},
      {"text after a name's end", withByte(bank, nameAt(kValues, 0) + 23, 'x'), false},
  };
  for (const auto& c : cases) {
    // Each case reads into a fresh bank, so one case's partial read cannot affect the next.
    ProgramBank into(kPrograms, kValues);
    int current = 0;
    EXPECT_FALSE(readBack(c.bytes, c.preset, into, current)) << c.what;
  }
  // The edges of the range are values like any other.
  ProgramBank into(kPrograms, kValues);
  int current = 0;
  // Exactly 0 and exactly 1 are both taken, so the range check includes its ends.
  EXPECT_TRUE(readBack(withFloat(withFloat(bank, valueAt(kValues, 0, 0), 0.0f), valueAt(kValues, 0, 1), 1.0f), false, into,
                   current));
  // Negative zero has its sign bit set but compares equal to 0, so a range check that compares
  // values takes it.
  EXPECT_TRUE(readBack(withFloat(bank, valueAt(kValues, 0, 0), -0.0f), false, into, current));
}

// A chunk saved by an older version of the plug-in, before parameters were
// added at the end: the values it has, and the defaults for the rest.
TEST(ChunkFormat, FewerValuesThanParametersTakeTheDefaults) {
  // Chunks with 0 and then 1 value per program, both fewer than the kValues the reading bank has.
  for (int values = 0; values < kValues; ++values) {
    SCOPED_TRACE(testing::Message() << values << " values per program");
    ProgramBank older(kPrograms, values);
    for (int p = 0; p < kPrograms; ++p) {
      older.setName(p, "old");
      // Program p stores 0.5 + 0.125p, that is 0.5, 0.625 and 0.75, so each value read back can be
      // matched to its own program.
      if (values > 0) older.values(p)[0] = 0.5f + 0.125f * static_cast<float>(p);
    }
    ProgramBank into(kPrograms, kValues);
    int current = 0;
    ASSERT_TRUE(readBack(written(older, false, 1), false, into, current));
    EXPECT_EQ(current, 1);
    for (int p = 0; p < kPrograms; ++p) {
      EXPECT_STREQ(into.name(p), "old");
      // With no stored values, value 0 falls back to kDefaults[0] (0.25); value 1 is always the
      // default 0.75.
      EXPECT_EQ(into.values(p)[0], values > 0 ? 0.5f + 0.125f * static_cast<float>(p) : kDefaults[0]);
      EXPECT_EQ(into.values(p)[1], kDefaults[1]);
    }
  }
}

}  // namespace
}  // namespace plinka::test
