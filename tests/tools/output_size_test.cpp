// The size a render's file will have, against what its container holds.
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/render/output_size.h"

namespace plinka::render {
namespace {

// One row per container and sample format. bytes is the expected size: 0 for the compressed Ogg
// and FLAC rows, and UINT64_MAX where frames times channels times sample size passes 64 bits.
struct SizeCase {
  const char* name;
  int format;
  std::int64_t frames;
  int channels;
  SizeVerdict verdict;
  std::uint64_t bytes;
};

TEST(OutputSize, ThirtyTwoBitContainersEndBeforeTheirLimitAndWavTurnsToRf64) {
  // 16-bit stereo takes 4 bytes a frame, and the division floors, so 1073740799 frames make
  // 4294963196 bytes.
  constexpr std::int64_t kLast16BitStereo = (0xFFFFFFFFll - 4096) / 4;  // the last frame count WAV holds
  const SizeCase cases[] = {
      {"WAV float, 724.6 s at 768 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 768000ll * 7246 / 10, 2,
       SizeVerdict::kUseRf64, 768000ull * 7246 / 10 * 8},
      {"WAV 16 bit at its limit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLast16BitStereo, 2, SizeVerdict::kFits,
       kLast16BitStereo * 4ull},
      {"WAV 16 bit one frame past it", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLast16BitStereo + 1, 2,
       SizeVerdict::kUseRf64, (kLast16BitStereo + 1) * 4ull},
      {"WAVEX", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 800000000, 2, SizeVerdict::kUseRf64, 4800000000ull},
      {"AIFF past 2 GiB", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 600000000, 2, SizeVerdict::kTooLarge, 2400000000ull},
      {"AIFF below", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 300000000, 2, SizeVerdict::kFits, 1800000000ull},
      {"AU past 4 GiB", SF_FORMAT_AU | SF_FORMAT_FLOAT, 600000000, 2, SizeVerdict::kTooLarge, 4800000000ull},
      {"RF64 any size", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 1ll << 40, 2, SizeVerdict::kFits, 8ull << 40},
      {"W64 any size", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1ll << 40, 1, SizeVerdict::kFits, 2ull << 40},
      {"Ogg: compressed, no limit", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1ll << 40, 2, SizeVerdict::kFits, 0},
      {"FLAC: 2^36 - 1 frames", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, (1ll << 36) - 1, 8, SizeVerdict::kFits, 0},
      {"FLAC: 2^36 frames", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1ll << 36, 1, SizeVerdict::kTooLarge, 0},
      {"a product past 64 bits", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, INT64_MAX, 64, SizeVerdict::kUseRf64,
       UINT64_MAX},
  };
  for (const SizeCase& c : cases) {
    // All rows share one test, so the trace names the row behind any failure.
    SCOPED_TRACE(c.name);
    // For the WAV float row, 556492800 frames times 2 channels times 4 bytes is 4451942400 bytes,
    // past 2^32, so the verdict is kUseRf64.
    const SizePlan plan = planSize(c.format, c.frames, c.channels);
    EXPECT_EQ(plan.verdict, c.verdict);
    // Both fields are checked on every row, so a right verdict with a wrong size still fails.
    EXPECT_EQ(plan.bytes, c.bytes);
  }
}

}  // namespace
}  // namespace plinka::render
