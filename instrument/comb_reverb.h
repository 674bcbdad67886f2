// One channel of reverberation: four feedback comb lines with prime lengths
// and negative feedback, each reading back the mean of a few taps two samples
// apart, which softens every repeat a little.
#pragma once

#include <climits>
#include <cstdint>

#include "instrument/audio_float.h"

namespace plinka {

struct CombLine {
  static constexpr std::uint32_t kCapacity = 100000;
  static constexpr std::uint32_t kTapSpacing = 2;

  // Tracks the line's length; a new length restarts the zero and loud
  // counts, since entries beyond the old length were not covered by them.
  inline void setLength(std::uint32_t newLength) {
    if (newLength != length) zeroRun = loudRun = 0;
    length = newLength;
  }
  // All `length` entries are zero once that many zeros were stored in a row;
  // with zero input the line then stays silent and only its counter moves.
  bool idle() const { return zeroRun >= length; }
  // Where rounding is by hand (audio_float.h), the block renderers skip the
  // flushing in a call where the line and its input are loud: every entry
  // zero or at least 2^-64 in magnitude (FlushByHandFloat::kLoudFloor), as
  // they are once that many loud values were stored in a row.
  bool loud() const { return loudRun >= length; }

  // One call on the line at its current length: the mean of `taps` entries
  // from the write position on, plus the input, is v; feedback times v is
  // stored over the first tap. Returns v.
  inline float tick(float input, std::uint32_t taps, float feedback) {
    const std::uint32_t w = writeCount;
    float acc = 0.0f;
    for (std::uint32_t t = 0; t < taps; ++t) acc = AudioFloat::add(acc, samples[(w + kTapSpacing * t) % length]);
    const float v = AudioFloat::add(AudioFloat::div(acc, static_cast<float>(taps)), input);
    const float stored = AudioFloat::mul(feedback, v);
    samples[w % length] = stored;
    zeroRun = zeroRunAfter(zeroRun, 1, stored == 0.0f);
    if (AudioFloat::kByHand) loudRun = zeroRunAfter(loudRun, 1, !FlushByHandFloat::faint(stored));
    writeCount = w + 1;
    return v;
  }

  // n calls of an idle line on zero input: zeros stored over zeros.
  inline void advanceBy(std::uint32_t n) {
    writeCount += n;
    if (AudioFloat::kByHand) loudRun = zeroRunAfter(loudRun, n, true);
  }

  // The zero count after `count` more stored values, all of them zero or not;
  // see StringVoice::zeroRunAfter. The loud count runs the same way.
  static constexpr std::uint32_t zeroRunAfter(std::uint32_t zeroRun, std::uint32_t count, bool allZero) {
    if (!allZero) return 0;
    return zeroRun > UINT32_MAX - count ? UINT32_MAX : zeroRun + count;
  }

  float samples[kCapacity];  // starts zero, as a string's storage does
  std::uint32_t length = 0;
  std::uint32_t writeCount = 0;
  std::uint32_t zeroRun = 0;
  std::uint32_t loudRun = 0;  // kept where rounding is by hand
};

// The row of a bank's length table that a call's two selectors pick.
constexpr int combRow(std::int32_t sizeIndex, std::int32_t sideIndex) { return sizeIndex % 4 + 4 * (sideIndex % 2); }

class CombReverb {
 public:
  static constexpr int kLines = 4;
  static constexpr float combFeedback[kLines] = {-0.8733f, -0.8223f, -0.8513f, -0.8503f};
  static constexpr std::uint32_t combLengths[8][kLines] = {
      {2063, 1847, 1523, 1277}, {3089, 2927, 2801, 2111}, {5479, 5077, 4987, 4057}, {9929, 7411, 4951, 1063},
      {2053, 1867, 1531, 1259}, {3109, 2939, 2803, 2113}, {5477, 5059, 4993, 4051}, {9949, 7393, 4957, 1097},
  };
  static constexpr float kInputShare = 0.5f;  // of the input, added to the lines' sum
  static constexpr double kOutputGain = 0.3;  // on that sum, in double

  // The instrument's two banks: the smallest size, the left bank on side 0
  // and the right one on side 1, three taps per line.
  static constexpr std::int32_t kSizeIndex = 0;
  static constexpr std::int32_t kLeftSide = 0;
  static constexpr std::int32_t kRightSide = 1;
  static constexpr std::int32_t kExtraTaps = 2;
  static constexpr std::uint32_t kTaps = kExtraTaps + 1;
  static constexpr int kLeftRow = combRow(kSizeIndex, kLeftSide);
  static constexpr int kRightRow = combRow(kSizeIndex, kRightSide);

  // The bank's output from the sum of its lines' v values and its input.
  static inline float output(float linesSum, float input) {
    const float half = AudioFloat::mul(kInputShare, input);
    return AudioFloat::narrow((static_cast<double>(linesSum) + static_cast<double>(half)) * kOutputGain);
  }

  // Passes the input through with gain 1.35 plus 0.3 times the four lines'
  // feedback. Negative selectors or tap counts do nothing and return silence.
  inline float processSample(float input, std::int32_t sizeIndex, std::int32_t sideIndex, std::int32_t extraTaps) {
    if (sizeIndex < 0 || sideIndex < 0 || extraTaps < 0) return 0.0f;
    const std::uint32_t* row = combLengths[combRow(sizeIndex, sideIndex)];
    const std::uint32_t taps = static_cast<std::uint32_t>(extraTaps) + 1;
    float out = 0.0f;
    for (int j = 0; j < kLines; ++j) {
      lines[j].setLength(row[j]);
      out = AudioFloat::add(out, lines[j].tick(input, taps, combFeedback[j]));
    }
    return output(out, input);
  }

  CombLine lines[kLines];
};

}  // namespace plinka
