// The counters at the ends of their ranges: a string's position at the 32-bit
// limit, a comb line's write count wrapping, and selectors the instrument
// never passes. Entries beyond a ring's active length hold a marker that no
// step may touch.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bit_compare.h"
#include "instrument/comb_reverb.h"
#include "instrument/noise_source.h"
#include "instrument/string_voice.h"
#include "reference/plain_plinka.h"

namespace plinka {
namespace {

using test::sameBits;
using test::sameBytes;
using test::sameSamples;

constexpr std::uint32_t kMarkerBits = 0x7FA5A5A5u;  // a NaN no arithmetic here produces

float marker() {
  float f;
  std::memcpy(&f, &kMarkerBits, sizeof f);
  return f;
}

bool markedFrom(const float* ring, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; ++i) {
    if (!sameBits(ring[i], marker())) return false;
  }
  return true;
}

// A step may change at most one entry, inside the current period, and
// returns it. `used` is the longest period the voice has had, where the
// markers begin.
::testing::AssertionResult stepStaysInRing(StringVoice& voice, std::int32_t used) {
  std::vector<float> before(voice.ring(), voice.ring() + used);
  const float value = voice.step();
  for (std::int32_t i = 0; i < used; ++i) {
    if (sameBits(before[i], voice.ring()[i])) continue;
    if (i >= voice.period) return ::testing::AssertionFailure() << "wrote entry " << i << " of period " << voice.period;
    if (!sameBits(voice.ring()[i], value)) return ::testing::AssertionFailure() << "returned a value it did not store";
    before[i] = value;
    if (!sameSamples(voice.ring(), before.data(), static_cast<std::size_t>(used)))
      return ::testing::AssertionFailure() << "changed more than one entry";
    break;
  }
  if (!markedFrom(voice.ring(), static_cast<std::size_t>(used), StringVoice::kRingSize))
    return ::testing::AssertionFailure() << "wrote beyond entry " << used;
  return ::testing::AssertionSuccess();
}

TEST(StringVoice, PositionAtTheLimit) {
  for (int note : {127, 100, 60}) {
    SCOPED_TRACE("note " + std::to_string(note));
    auto voice = std::make_unique<StringVoice>();
    for (std::int32_t i = 0; i < StringVoice::kRingSize; ++i) voice->ring()[i] = marker();
    NoiseSource noise;
    plain::Shared shared;
    plain::Voice reference;
    voice->pluck(note, noise);
    reference.pluck(note, shared);
    voice->position = INT32_MAX - 10;
    reference.position = INT32_MAX - 10;

    // Exactly the indices of an unbounded counter, up to the largest value.
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(sameBits(voice->step(), reference.step())) << "step " << i;
      ASSERT_EQ(voice->position, reference.position);
    }
    ASSERT_EQ(voice->position, INT32_MAX);
    ASSERT_TRUE(sameSamples(voice->ring(), reference.ring.data(), static_cast<std::size_t>(voice->period)));

    // Beyond it, within the ring, also after plucks to a shorter and a longer
    // period.
    const std::int32_t used = voice->period;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(stepStaysInRing(*voice, used)) << "step " << i;
    voice->pluck(127, noise);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(stepStaysInRing(*voice, used)) << "step " << i;
    voice->pluck(note, noise);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(stepStaysInRing(*voice, used)) << "step " << i;
    EXPECT_GE(voice->position, 0);
  }
}

// The write count wraps from 2^32 - 1 to 0 and the taps, formed modulo 2^32,
// keep reading where the reference reads; more taps reach further past the
// wrap.
TEST(CombReverb, WriteCountWrapsAroundZero) {
  const struct {
    std::int32_t size, side, extraTaps;
  } cases[] = {{0, 0, 2}, {0, 1, 2}, {3, 1, 7}, {2, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " side " + std::to_string(c.side) + " taps " +
                 std::to_string(c.extraTaps));
    auto bank = std::make_unique<CombReverb>();
    plain::CombBank reference;
    plain::Shared source;
    auto input = [&source] { return static_cast<float>(source.noise()) / 32768.0f; };
    for (int n = 0; n < 12000; ++n) {
      const float x = input();
      ASSERT_TRUE(sameBits(bank->processSample(x, c.size, c.side, c.extraTaps),
                           reference.process(x, c.size, c.side, c.extraTaps)));
    }
    for (int j = 0; j < 4; ++j) {
      bank->lines[j].writeCount = reference.lines[j].writeCount = 0xFFFFFFFFu - 6;
      for (std::size_t i = bank->lines[j].length; i < CombLine::kCapacity; ++i) bank->lines[j].samples[i] = marker();
    }
    for (int n = 0; n < 40; ++n) {
      const float x = input();
      ASSERT_TRUE(sameBits(bank->processSample(x, c.size, c.side, c.extraTaps),
                           reference.process(x, c.size, c.side, c.extraTaps)))
          << "call " << n;
    }
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(bank->lines[j].writeCount, 33u);
      EXPECT_TRUE(markedFrom(bank->lines[j].samples, bank->lines[j].length, CombLine::kCapacity)) << "line " << j;
    }
  }
}

TEST(CombReverb, NegativeSelectorsAndTapsDoNothing) {
  auto bank = std::make_unique<CombReverb>();
  for (int n = 0; n < 3000; ++n) bank->processSample(n % 7 == 0 ? 0.5f : 0.0f, 0, 0, 2);
  auto before = std::make_unique<CombReverb>(*bank);
  const struct {
    std::int32_t size, side, extraTaps;
  } cases[] = {{-1, 0, 2}, {0, -1, 2}, {0, 0, -1}, {INT32_MIN, 0, 2}, {0, INT32_MIN, 2}, {0, 0, INT32_MIN}};
  for (const auto& c : cases) {
    EXPECT_TRUE(sameBits(bank->processSample(0.75f, c.size, c.side, c.extraTaps), 0.0f))
        << c.size << " " << c.side << " " << c.extraTaps;
  }
  EXPECT_TRUE(sameBytes(*bank, *before));
}

// A string or a line that has stayed silent for longer than its zero count
// can count stays idle: the count stops at its largest value instead of
// wrapping (for a string that would be an overflow) and dropping the shortcut.
TEST(ZeroCounts, StopAtTheirLargestValue) {
  auto voice = std::make_unique<StringVoice>();
  NoiseSource noise;
  voice->pluck(127, noise);
  for (std::int32_t i = 0; i < voice->period; ++i) voice->ring()[i] = 0.0f;
  auto bank = std::make_unique<CombReverb>();
  bank->processSample(0.0f, 0, 0, 2);  // the lines take their lengths
  for (std::uint32_t below : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE("starting " + std::to_string(below) + " below the largest count");
    voice->zeroRun = INT32_MAX - static_cast<std::int32_t>(below);
    for (CombLine& line : bank->lines) line.zeroRun = UINT32_MAX - below;
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(sameBits(voice->step(), 0.0f));
      ASSERT_TRUE(sameBits(bank->processSample(0.0f, 0, 0, 2), 0.0f));
    }
    EXPECT_EQ(voice->zeroRun, INT32_MAX);
    EXPECT_TRUE(voice->idle());
    for (const CombLine& line : bank->lines) {
      EXPECT_EQ(line.zeroRun, UINT32_MAX);
      EXPECT_TRUE(line.idle());
    }
  }
}

}  // namespace
}  // namespace plinka
