// Every render target this CPU can run gives exactly the bits of the plain
// rendition: over a long random run, and at each seam the block renderers
// introduce (ring and comb wraps, chunk edges, re-plucks, the idle shortcut,
// counters at their limits).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/bit_compare.h"
#include "instrument/plucked_strings.h"
#include "reference/plain_plinka.h"

namespace plinka {

// A failing case names its target.
void PrintTo(const RenderTarget* target, std::ostream* os) { *os << target->name; }

namespace {

using test::sameSamples;

// One engine on a given target and one plain instrument, both starting from
// the same module-wide state, plucked alike and rendered in the same blocks.
class TargetVsPlain {
 public:
  explicit TargetVsPlain(const RenderTarget& target, float toneState = 0.0f)
      : strings_(std::make_unique<PluckedStrings>()), plain_(std::make_unique<plain::Instrument>(shared_)) {
    supported_ = strings_->setTarget(target);
    for (float& state : shared_.tone) state = toneState;
    storeNoiseSource(NoiseSource(shared_.a, shared_.b, shared_.c));
    storeToneStates(shared_.tone);
  }
  bool supported() const { return supported_; }

  void pluck(int channel, int note) {
    strings_->pluck(channel, note);
    plain_->pluck(channel, note);
  }

  // False, with a message, at the first frame that differs.
  ::testing::AssertionResult render(int frames) {
    left_.assign(frames, 1.0f);
    right_.assign(frames, 1.0f);
    plainLeft_.assign(frames, 2.0f);
    plainRight_.assign(frames, 2.0f);
    float* plainOut[2] = {plainLeft_.data(), plainRight_.data()};
    strings_->render(left_.data(), right_.data(), frames);
    plain_->processReplacing(plainOut, frames);
    rendered_ += frames;
    for (int side = 0; side < 2; ++side) {
      ::testing::AssertionResult same = side == 0 ? sameSamples(left_, plainLeft_) : sameSamples(right_, plainRight_);
      if (!same)
        return same << (side == 0 ? " on the left" : " on the right") << ", in a block of " << frames
                    << " frames from frame " << rendered_ - frames << " of the run";
    }
    // The tone filter's states carry over to the next call and instance.
    float tone[ToneFilter::kSections];
    loadToneStates(tone);
    ::testing::AssertionResult same = sameSamples(tone, shared_.tone, ToneFilter::kSections);
    if (!same) return same << " among the tone filter's states after frame " << rendered_ << " of the run";
    ::testing::AssertionResult counters = sameCounters();
    if (!counters) return counters << " after frame " << rendered_ << " of the run";
    ::testing::AssertionResult rings = sameRings();
    if (!rings) return rings << " after frame " << rendered_ << " of the run";
    return idleMeansZero();
  }

  // What the strings and the comb lines hold, as far as it is read: a value
  // that differs there, a subnormal where a zero belongs say, may take a
  // long time to reach the output, or never do. Zeros match zeros of either
  // sign: a string or a line counted idle is no longer stepped, so it keeps
  // the -0.0 that the plain rendition goes on to overwrite with +0.0, and
  // nothing that reads a zero tells its sign (every sum of taps starts from
  // +0.0).
  ::testing::AssertionResult sameRings() const {
    for (int c = 0; c < PluckedStrings::kNumVoices; ++c) {
      const StringVoice& voice = strings_->voices[c];
      ::testing::AssertionResult same =
          sameValues(voice.ring(), plain_->voices[c].ring.data(), static_cast<std::size_t>(voice.period));
      if (!same) return same << " in the ring of voice " << c;
    }
    for (int b = 0; b < 2; ++b) {
      for (int j = 0; j < CombReverb::kLines; ++j) {
        const CombLine& line = (b ? strings_->reverbRight : strings_->reverbLeft).lines[j];
        const auto& twin = (b ? plain_->reverbRight : plain_->reverbLeft).lines[j];
        ::testing::AssertionResult same = sameValues(line.samples, twin.samples.data(), line.length);
        if (!same) return same << " in " << (b ? "right" : "left") << " line " << j;
      }
    }
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult sameValues(const float* actual, const float* expected, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (test::sameBits(actual[i], expected[i]) || (actual[i] == 0.0f && expected[i] == 0.0f)) continue;
      return ::testing::AssertionFailure() << "entry " << i << " of " << count << " is " << test::bitsText(actual[i])
                                           << " instead of " << test::bitsText(expected[i]);
    }
    return ::testing::AssertionSuccess();
  }

  // Every counter where the plain rendition has it: a comb line's write count
  // exactly, a string's position as far as it reaches, and beyond its limit
  // at the same place in the ring.
  ::testing::AssertionResult sameCounters() const {
    for (int c = 0; c < PluckedStrings::kNumVoices; ++c) {
      const StringVoice& voice = strings_->voices[c];
      const std::int64_t unbounded = plain_->voices[c].position;
      const bool same = unbounded <= INT32_MAX
                            ? voice.position == unbounded
                            : voice.position >= 0 && (unbounded - voice.position) % voice.period == 0;
      if (!same)
        return ::testing::AssertionFailure() << "voice " << c << " at position " << voice.position << " instead of "
                                             << unbounded;
    }
    for (int j = 0; j < CombReverb::kLines; ++j) {
      const std::uint32_t left = strings_->reverbLeft.lines[j].writeCount;
      const std::uint32_t right = strings_->reverbRight.lines[j].writeCount;
      if (left != plain_->reverbLeft.lines[j].writeCount || right != plain_->reverbRight.lines[j].writeCount)
        return ::testing::AssertionFailure() << "line " << j << " has written " << left << " and " << right
                                             << " instead of " << plain_->reverbLeft.lines[j].writeCount << " and "
                                             << plain_->reverbRight.lines[j].writeCount;
    }
    return ::testing::AssertionSuccess();
  }

  // What the idle shortcut relies on: a voice or a comb line counted idle
  // holds nothing but zeros. Once one is skipped nothing changes it until the
  // next pluck, so a count that runs ahead shows here sooner or later.
  ::testing::AssertionResult idleMeansZero() const {
    for (int c = 0; c < PluckedStrings::kNumVoices; ++c) {
      const StringVoice& voice = strings_->voices[c];
      if (!voice.idle()) continue;
      for (std::int32_t i = 0; i < voice.period; ++i)
        if (voice.ring()[i] != 0.0f)
          return ::testing::AssertionFailure() << "voice " << c << " counted idle after frame " << rendered_
                                               << " holds " << voice.ring()[i] << " in entry " << i;
    }
    for (const CombReverb* bank : {&strings_->reverbLeft, &strings_->reverbRight}) {
      for (int j = 0; j < CombReverb::kLines; ++j) {
        const CombLine& line = bank->lines[j];
        if (!line.idle()) continue;
        for (std::uint32_t i = 0; i < line.length; ++i)
          if (line.samples[i] != 0.0f)
            return ::testing::AssertionFailure() << (bank == &strings_->reverbLeft ? "left" : "right") << " line "
                                                 << j << " counted idle after frame " << rendered_ << " holds "
                                                 << line.samples[i] << " in entry " << i;
      }
    }
    return ::testing::AssertionSuccess();
  }

  bool silent() const {
    for (std::size_t i = 0; i < left_.size(); ++i)
      if (left_[i] != 0.0f || right_[i] != 0.0f) return false;
    return true;
  }

  PluckedStrings& strings() { return *strings_; }
  plain::Instrument& plain() { return *plain_; }

 private:
  plain::Shared shared_;
  std::unique_ptr<PluckedStrings> strings_;
  std::unique_ptr<plain::Instrument> plain_;
  bool supported_ = false;
  std::vector<float> left_, right_, plainLeft_, plainRight_;
  long rendered_ = 0;
};

class VectorTargets : public ::testing::TestWithParam<const RenderTarget*> {
 protected:
  void SetUp() override {
    if (!target().supported()) GTEST_SKIP() << "this CPU cannot run " << target().name;
  }
  const RenderTarget& target() const { return *GetParam(); }
  // Its place in the table: 0 for the plain path, then the vector targets.
  unsigned index() const { return static_cast<unsigned>(GetParam() - renderTargets().begin()); }
};

TEST_P(VectorTargets, RandomRunMatchesThePlainRendition) {
  const unsigned seed = 20261211u + index();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  TargetVsPlain run(target());
  ASSERT_TRUE(run.supported());
  long frames = 0;
  const long total = 600000;
  while (frames < total) {
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const int channel = static_cast<int>(random() % 16);
      // Mostly the melodic range, sometimes the long low periods.
      const int note = random() % 8 == 0 ? static_cast<int>(random() % 128) : 90 + static_cast<int>(random() % 38);
      const bool noteOff = random() % 5 == 0;  // drawn as before, plucks nothing
      if (!noteOff) run.pluck(channel, note);
    }
    const int sizes[] = {1, 7, 52, 57, 64, 255, 256, 257, 512, 1000, 4096};
    const int block = random() % 3 == 0 ? sizes[random() % 11] : 1 + static_cast<int>(random() % 4096);
    ASSERT_TRUE(run.render(block));
    frames += block;
  }
}

// Note 127 has the shortest period, 57: blocks of period - 5, of the period
// and around it put ring wraps and chunk edges everywhere, and re-plucks
// switch between shorter and longer periods between blocks.
TEST_P(VectorTargets, RingWrapsChunkEdgesAndReplucks) {
  TargetVsPlain run(target());
  for (int c = 0; c < 16; ++c) run.pluck(c, 112 + c);
  const int blocks[] = {52, 57, 1, 51, 53, 4096, 56, 58, 2, 8, 9, 114, 4095, 3, 52, 52, 52};
  for (int round = 0; round < 6; ++round) {
    for (int block : blocks) ASSERT_TRUE(run.render(block)) << "round " << round << ", block " << block;
    // Shorter and longer periods in turn, on a few channels each time.
    for (int c = round % 3; c < 16; c += 3) run.pluck(c, round % 2 ? 127 - c : 96 + c);
  }
}

// Strings and comb lines decay into exact zero and the idle shortcut takes
// over; a new pluck must wake them exactly where the plain path would.
TEST_P(VectorTargets, DecayIntoIdleAndPluckAgain) {
  TargetVsPlain run(target());
  run.pluck(3, 127);
  run.pluck(9, 120);
  long frames = 0;
  int silentBlocks = 0;
  while (silentBlocks < 40) {
    ASSERT_TRUE(run.render(4096)) << "after " << frames << " frames";
    frames += 4096;
    silentBlocks = run.silent() ? silentBlocks + 1 : 0;
    ASSERT_LT(frames, 400L * 44100) << "no exact silence after 400 s";
  }
  // By now the shortcut must have taken over everywhere.
  for (const StringVoice& voice : run.strings().voices) EXPECT_TRUE(voice.idle());
  for (const CombReverb* bank : {&run.strings().reverbLeft, &run.strings().reverbRight})
    for (const CombLine& line : bank->lines) EXPECT_TRUE(line.idle());
  run.pluck(9, 125);
  for (int block : {1, 100, 4096, 4096}) ASSERT_TRUE(run.render(block));
}

// Sixteen strings that start just loud enough (every entry at least 2^-64,
// and as small as that) fade through the smallest normal numbers into exact
// silence, in blocks of every kind. Where the target flushes by hand, each
// string's work has to switch to flushing as its values turn faint, within
// a call, while the others go on as they were.
TEST_P(VectorTargets, StringsFadeThroughTheSmallestNormals) {
  TargetVsPlain run(target());
  for (int c = 0; c < 16; ++c) run.pluck(c, 112 + c);
  for (int c = 0; c < 16; ++c) {
    StringVoice& voice = run.strings().voices[c];
    for (std::int32_t j = 0; j < voice.period; ++j) {
      voice.ring()[j] *= 0x1p-49f;  // noise is k / 32768 with |k| >= 1: at least 2^-64 after this
      run.plain().voices[c].ring[j] *= 0x1p-49f;
    }
  }
  const int blocks[] = {4096, 1, 31, 513, 128, 7, 2000};
  long frames = 0;
  for (int round = 0; !run.silent() || frames < 44100; ++round) {
    const int block = blocks[round % 7];
    ASSERT_TRUE(run.render(block)) << "block of " << block << " after " << frames << " frames";
    frames += block;
    ASSERT_LT(frames, 120L * 44100) << "no exact silence after 120 s";
  }
}

// Echoes that ring on alone, long after their input has stopped, fade
// through the smallest normal numbers into exact silence: the strings are
// silenced at once after a second of playing, and the comb lines, full of
// loud echoes, go on by themselves. Where the target flushes by hand, the
// lines have to switch to flushing as what they hold turns faint, though
// their input, all zeros, is loud.
TEST_P(VectorTargets, EchoesFadeAloneThroughTheSmallestNormals) {
  TargetVsPlain run(target());
  for (int c = 0; c < 16; ++c) run.pluck(c, 90 + 2 * c);
  ASSERT_TRUE(run.render(44100));
  for (int c = 0; c < 16; ++c) {
    StringVoice& voice = run.strings().voices[c];
    for (std::int32_t j = 0; j < voice.period; ++j) voice.ring()[j] = run.plain().voices[c].ring[j] = 0.0f;
  }
  const int blocks[] = {4096, 512, 33, 700};
  long frames = 0;
  for (int round = 0; !run.silent() || frames < 44100; ++round) {
    const int block = blocks[round % 4];
    ASSERT_TRUE(run.render(block)) << "block of " << block << " after " << frames << " frames";
    frames += block;
    ASSERT_LT(frames, 120L * 44100) << "no exact silence after 120 s";
  }
}

// A string's position near 2^31 - 1 and a comb line's write count near
// 2^32 - 1, placed so that each counter reaches its limit within a few
// frames of every edge the renderers cut a call at: the start, the ends of
// 512-frame sub-blocks, and the ends of calls, which here (300, 1100, 100
// frames) also end in the middle of a group of frames. Each voice and each
// line is one frame further from its limit than the one before, so one case
// covers sixteen (voices) and eight (lines) neighbouring distances. With
// all strings sounding and with one, whose filter and lines go in chunks of
// 32 frames from each sub-block's start (288 and 1068 are such edges too).
TEST_P(VectorTargets, CountersReachTheirLimitsAtEveryEdge) {
  for (int sounding : {16, 1}) {
    SCOPED_TRACE(std::to_string(sounding) + " strings sounding");
    TargetVsPlain run(target());
    for (int c = 0; c < sounding; ++c) run.pluck(c, 100 + c);
    ASSERT_TRUE(run.render(2500));  // comb lines full of echoes

    const int calls[] = {300, 1100, 100};  // sub-blocks end at 300, 812, 1324, 1400 and 1500
    const int distances[] = {0,    8,    284,  292,  300,  308,  796,  804,  812,  820,  1060,
                             1068, 1308, 1316, 1324, 1332, 1384, 1392, 1400, 1408, 1484, 1492};
    for (int distance : distances) {
      SCOPED_TRACE("distance " + std::to_string(distance));
      for (int c = 0; c < sounding; ++c) run.pluck(c, 100 + c);  // keep these strings sounding
      PluckedStrings& strings = run.strings();
      plain::Instrument& plain = run.plain();
      for (int c = 0; c < 16; ++c) {
        strings.voices[c].position = INT32_MAX - distance - c;
        plain.voices[c].position = strings.voices[c].position;
      }
      for (int j = 0; j < 4; ++j) {
        strings.reverbLeft.lines[j].writeCount = plain.reverbLeft.lines[j].writeCount =
            UINT32_MAX - static_cast<std::uint32_t>(distance + j);
        strings.reverbRight.lines[j].writeCount = plain.reverbRight.lines[j].writeCount =
            UINT32_MAX - static_cast<std::uint32_t>(distance + 4 + j);
      }
      // Outputs, positions and write counts: render() compares them all.
      for (int frames : calls) ASSERT_TRUE(run.render(frames)) << "call of " << frames;
    }
  }
}

// Calls of a chunk (32 frames) or less, where the comb lines take their means
// beside the tone filter and finish after it: over many wraps of every line,
// with one string sounding and with all, and with each line's write count
// passing its limit within one of those calls.
TEST_P(VectorTargets, ShortCallsOverLineWrapsAndCounterLimits) {
  const int calls[] = {32, 1, 17, 31, 8, 32, 2, 16, 15, 32};
  for (int sounding : {1, 16}) {
    SCOPED_TRACE(std::to_string(sounding) + " strings sounding");
    TargetVsPlain run(target());
    for (int round = 0; round < 120; ++round) {
      for (int c = 0; c < sounding; ++c) run.pluck(c, 90 + c + round % 3);
      for (int frames : calls) ASSERT_TRUE(run.render(frames)) << "round " << round << ", call of " << frames;
    }
    for (int j = 0; j < 4; ++j) {
      run.strings().reverbLeft.lines[j].writeCount = run.plain().reverbLeft.lines[j].writeCount =
          UINT32_MAX - static_cast<std::uint32_t>(40 + 3 * j);
      run.strings().reverbRight.lines[j].writeCount = run.plain().reverbRight.lines[j].writeCount =
          UINT32_MAX - static_cast<std::uint32_t>(50 + 3 * j);
    }
    for (int frames : calls) ASSERT_TRUE(run.render(frames)) << "near the limit, call of " << frames;
  }
}

// States that only a test sets, though the fields allow them: strings
// shorter than the reads of a block, or averaging another number of entries.
// Every target must step them as the plain rendition does.
TEST_P(VectorTargets, StringsInStatesOnlyATestSets) {
  TargetVsPlain run(target());
  const struct {
    std::int32_t period, width;
  } states[16] = {{1, 6},  {2, 6},  {5, 6},  {6, 6},  {7, 6},  {13, 6}, {14, 6},  {15, 6},
                  {23, 6}, {24, 6}, {25, 6}, {39, 6}, {40, 6}, {41, 6}, {100, 3}, {100, 7}};
  NoiseSource noise(5, 6, 7);
  for (int c = 0; c < 16; ++c) {
    StringVoice& voice = run.strings().voices[c];
    plain::Voice& twin = run.plain().voices[c];
    voice.period = twin.period = states[c].period;
    voice.width = twin.width = states[c].width;
    for (std::int32_t j = 0; j < voice.period; ++j)
      voice.ring()[j] = twin.ring[j] = static_cast<float>(noise.next()) / 32768.0f;
  }
  for (int block : {1, 37, 512, 700, 4096}) ASSERT_TRUE(run.render(block)) << "block of " << block;
}

// Strings that write exact zeros everywhere but near a few loud entries: a
// string averaging one entry, with one loud entry, and strings of the
// instrument's width whose rings are silent but for one loud stretch. Only
// zeros written in a row may count towards the idle shortcut; single frames
// first, so that a sub-block starts at every point of the first cycles.
TEST_P(VectorTargets, ZerosBetweenLoudEntriesNeverCountAsIdle) {
  TargetVsPlain run(target());
  const struct {
    std::int32_t period, width, loudFrom, loudTo;
  } states[] = {{50, 1, 10, 11}, {100, 6, 80, 100}, {2756, 6, 2000, 2040}};
  for (int c = 0; c < 3; ++c) {
    StringVoice& voice = run.strings().voices[c];
    plain::Voice& twin = run.plain().voices[c];
    voice.period = twin.period = states[c].period;
    voice.width = twin.width = states[c].width;
    for (std::int32_t j = states[c].loudFrom; j < states[c].loudTo; ++j) voice.ring()[j] = twin.ring[j] = 0.75f;
  }
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(run.render(1)) << "frame " << i;
  for (int block : {37, 512, 700, 4096, 4096}) ASSERT_TRUE(run.render(block)) << "block of " << block;
}

// Lines that have gone idle on silence, woken by any number of strings at
// once: a few strings and many take different paths through the banks.
TEST_P(VectorTargets, IdleLinesWakeForAnyNumberOfStrings) {
  for (int sounding : {1, 7, 8, 16}) {
    SCOPED_TRACE(std::to_string(sounding) + " strings plucked");
    TargetVsPlain run(target());
    ASSERT_TRUE(run.render(4096));  // every line idle at its own length
    for (const CombLine& line : run.strings().reverbLeft.lines) ASSERT_TRUE(line.idle());
    for (int c = 0; c < sounding; ++c) run.pluck(c, 100 + c);
    for (int block : {100, 512, 4096}) ASSERT_TRUE(run.render(block)) << "block of " << block;
  }
}

// A line is idle only once all of its entries are zero: one short of that,
// its only loud entry is the very next one its taps read, and it must echo.
TEST_P(VectorTargets, LineOneZeroShortOfIdleStillEchoes) {
  for (int side = 0; side < 2; ++side) {
    for (int j = 0; j < CombReverb::kLines; ++j) {
      SCOPED_TRACE(::testing::Message() << (side ? "right" : "left") << " line " << j);
      TargetVsPlain run(target());
      for (int b = 0; b < 2; ++b) {
        CombReverb& bank = b ? run.strings().reverbRight : run.strings().reverbLeft;
        plain::CombBank& twin = b ? run.plain().reverbRight : run.plain().reverbLeft;
        const int row = b ? CombReverb::kRightRow : CombReverb::kLeftRow;
        for (int k = 0; k < CombReverb::kLines; ++k) {
          bank.lines[k].length = twin.lines[k].length = CombReverb::combLengths[row][k];
          bank.lines[k].zeroRun = 1000000;
        }
      }
      CombLine& line = (side ? run.strings().reverbRight : run.strings().reverbLeft).lines[j];
      auto& twin = (side ? run.plain().reverbRight : run.plain().reverbLeft).lines[j];
      line.zeroRun = line.length - 1;
      line.samples[0] = twin.samples[0] = 0.75f;  // read first: the write count is 0
      ASSERT_TRUE(run.render(64));
      EXPECT_FALSE(run.silent());
    }
  }
}

// A comb line counted idle at the length of another row holds nothing but
// zeros up to that length only: here every line of one bank has been idle for
// a long time at the largest size, which is shorter for line 3, and line 3
// holds echoes beyond it from the instrument's own size; the other bank is
// idle at its own size. With the strings silent, every target must wake the
// echoing bank, whichever it is, and play those echoes as the plain rendition
// does. The tone filter starts at -0.0, which the first silent frame turns
// into +0.0.
TEST_P(VectorTargets, LinesIdleAtAnotherRowStillEcho) {
  for (int echoing = 0; echoing < 2; ++echoing) {
    SCOPED_TRACE(echoing ? "the right bank echoes" : "the left bank echoes");
    TargetVsPlain run(target(), -0.0f);
    NoiseSource noise(8, 9, 10);
    const struct {
      CombReverb* bank;
      plain::CombBank* twin;
      int row, otherRow;
    } banks[] = {{&run.strings().reverbLeft, &run.plain().reverbLeft, 0, 3},
                 {&run.strings().reverbRight, &run.plain().reverbRight, 4, 7}};
    for (int b = 0; b < 2; ++b) {
      const int row = b == echoing ? banks[b].otherRow : banks[b].row;
      for (int j = 0; j < 4; ++j) {
        CombLine& line = banks[b].bank->lines[j];
        line.length = banks[b].twin->lines[j].length = CombReverb::combLengths[row][j];
        line.zeroRun = 1000000;
      }
    }
    const auto& b = banks[echoing];
    ASSERT_LT(CombReverb::combLengths[b.otherRow][3], CombReverb::combLengths[b.row][3]);
    for (std::uint32_t i = CombReverb::combLengths[b.otherRow][3]; i < CombReverb::combLengths[b.row][3]; ++i)
      b.bank->lines[3].samples[i] = b.twin->lines[3].samples[i] = static_cast<float>(noise.next()) / 32768.0f;
    for (int block : {512, 512, 512}) ASSERT_TRUE(run.render(block));
    EXPECT_FALSE(run.silent());
  }
}

// Nothing sounds, both banks have long been idle, and the tone filter rests
// at -0.0: the first frame leaves it at +0.0, also where a target renders the
// silence without computing it.
TEST_P(VectorTargets, SilenceSettlesTheToneFilterAtPlusZero) {
  TargetVsPlain run(target(), -0.0f);
  for (auto [bank, twin, row] : {std::make_tuple(&run.strings().reverbLeft, &run.plain().reverbLeft, 0),
                                 std::make_tuple(&run.strings().reverbRight, &run.plain().reverbRight, 4)}) {
    for (int j = 0; j < 4; ++j) {
      bank->lines[j].length = twin->lines[j].length = CombReverb::combLengths[row][j];
      bank->lines[j].zeroRun = 1000000;
    }
  }
  ASSERT_TRUE(run.render(64));
  EXPECT_TRUE(run.silent());
}

std::vector<const RenderTarget*> allTargets() {
  std::vector<const RenderTarget*> targets;
  for (const RenderTarget& target : renderTargets()) targets.push_back(&target);
  return targets;
}

INSTANTIATE_TEST_SUITE_P(, VectorTargets, ::testing::ValuesIn(allTargets()),
                         [](const ::testing::TestParamInfo<const RenderTarget*>& info) { return info.param->name; });

// A name from outside picks its target only where this CPU runs it; nothing,
// a name no build has, or a target this CPU lacks leaves the widest.
TEST(ChosenTarget, NamedWhereRunnableElseTheWidest) {
  EXPECT_EQ(&chosenTarget(nullptr), &bestTarget());
  EXPECT_EQ(&chosenTarget(""), &bestTarget());
  EXPECT_EQ(&chosenTarget("sse3000"), &bestTarget());
  for (const RenderTarget& target : renderTargets()) {
    SCOPED_TRACE(target.name);
    EXPECT_EQ(&chosenTarget(target.name), target.supported() ? &target : &bestTarget());
  }
  EXPECT_STREQ(chosenTarget("scalar").name, "scalar");
}

}  // namespace
}  // namespace plinka
