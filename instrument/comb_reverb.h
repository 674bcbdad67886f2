// One channel of reverberation: four feedback comb lines with prime lengths
// and negative feedback, each reading back the mean of a few taps two samples
// apart, which softens every repeat a little.
#pragma once

#include <cstdint>

struct CombLine {
  static constexpr std::uint32_t kCapacity = 100000;

  // Tracks the line's length; a new length restarts the zero count, since
  // entries beyond the old length were not covered by it.
  inline void setLength(std::uint32_t newLength) {
    if (newLength != length) zeroRun = 0;
    length = newLength;
  }
  // All `length` entries are zero once that many zeros were stored in a row;
  // with zero input the line then stays silent and only its counter moves.
  bool idle() const { return zeroRun >= length; }
  inline void noteWritten(bool zero) {
    if (!zero)
      zeroRun = 0;
    else if (zeroRun < UINT32_MAX)
      ++zeroRun;
  }

  float samples[kCapacity] = {};
  std::uint32_t length = 0;
  std::uint32_t writeCount = 0;
  std::uint32_t zeroRun = 0;
};

class CombReverb {
 public:
  static constexpr float combFeedback[4] = {-0.8733f, -0.8223f, -0.8513f, -0.8503f};
  static constexpr std::uint32_t combLengths[8][4] = {
      {2063, 1847, 1523, 1277}, {3089, 2927, 2801, 2111}, {5479, 5077, 4987, 4057}, {9929, 7411, 4951, 1063},
      {2053, 1867, 1531, 1259}, {3109, 2939, 2803, 2113}, {5477, 5059, 4993, 4051}, {9949, 7393, 4957, 1097},
  };

  // Passes the input through with gain 1.35 plus 0.3 times the four lines'
  // feedback. Negative selectors or tap counts do nothing and return silence.
  inline float processSample(float input, std::int32_t sizeIndex, std::int32_t sideIndex, std::int32_t extraTaps) {
    if (sizeIndex < 0 || sideIndex < 0 || extraTaps < 0) return 0.0f;
    const std::uint32_t* row = combLengths[(sizeIndex % 4) + 4 * (sideIndex % 2)];
    const std::uint32_t taps = static_cast<std::uint32_t>(extraTaps) + 1;
    const float half = 0.5f * input;
    float out = 0.0f;
    for (int j = 0; j < 4; ++j) {
      CombLine& line = lines[j];
      const std::uint32_t length = row[j];
      line.setLength(length);
      const std::uint32_t w = line.writeCount;
      float acc = 0.0f;
      for (std::uint32_t t = 0; t < taps; ++t) acc += line.samples[(w + 2 * t) % length];
      float v = acc / static_cast<float>(taps) + input;
      const float stored = combFeedback[j] * v;
      line.samples[w % length] = stored;
      line.noteWritten(stored == 0.0f);
      line.writeCount = w + 1;
      out += v;
    }
    return static_cast<float>((static_cast<double>(out) + static_cast<double>(half)) * 0.3);
  }

  CombLine lines[4];
};
