// One plucked string: a ring of samples that a pluck fills with noise and that
// every step replaces, one entry at a time, by 0.997 times the mean of six
// neighbours. The ring length sets the pitch; the averaging darkens the tone.
#pragma once

#include <cmath>
#include <cstdint>

#include "instrument/noise_source.h"

class StringVoice {
 public:
  static constexpr std::int32_t kRingSize = 88200;  // the longest period a pluck can set
  static constexpr std::int32_t kWidth = 6;

  // The period a note gives: 88200 over the integer part of 2^(note/12).
  static std::int32_t periodForNote(std::int32_t note) {
    std::int32_t k = static_cast<std::int32_t>(std::pow(2.0, note / 12.0));
    return kRingSize / k;
  }

  // Refills the first `period` entries from the noise; position keeps counting,
  // so a re-plucked string goes on reading from where its counter stands.
  void pluck(std::int32_t note, NoiseSource& noise) {
    period = periodForNote(note & 0x7F);
    float* r = ring();
    for (std::int32_t j = 0; j < period; ++j) r[j] = static_cast<float>(noise.next()) * (1.0f / 32768.0f);
    width = kWidth;
    zeroRun = 0;
  }

  // Once the last `period` values written were all exactly zero, the whole ring
  // is zero and stays so until the next pluck: stepping only moves the counter.
  bool idle() const { return zeroRun >= period; }

  inline float step() {
    if (period < 1) return 0.0f;
    advance();
    // position is at most 2^31 - 1 and i below 6: the sum cannot overflow in 64 bits.
    float* r = ring();
    float sum = 0.0f;
    for (std::int32_t i = 0; i < width; ++i) {
      float s = r[static_cast<std::int32_t>((static_cast<std::int64_t>(position) + i) % period)];
      sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(s) * 0.997);
    }
    float value = static_cast<float>(static_cast<double>(sum) / static_cast<double>(width));
    r[position % period] = value;
    noteWritten(value == 0.0f);
    return value;
  }

  // The counter grows by one per step. At its 32-bit limit it steps back by a
  // whole number of periods, so the ring index carries on exactly as an
  // unbounded counter would for the current period.
  inline void advance() {
    if (position == INT32_MAX)
      position = static_cast<std::int32_t>((static_cast<std::int64_t>(INT32_MAX) + 1) % period);
    else
      ++position;
  }

  inline void noteWritten(bool zero) {
    if (!zero)
      zeroRun = 0;
    else if (zeroRun < INT32_MAX)
      ++zeroRun;
  }

  std::int32_t position = 0;
  std::int32_t period = 0;
  std::int32_t width = 0;
  // The ring is kRingSize entries of storage. The block renderer also writes a
  // few entries before it and keeps a copy of the first ones after its current
  // end, so that groups of frames never have to split at the wrap.
  static constexpr std::int32_t kLead = 64;
  static constexpr std::int32_t kTail = 128;
  float* ring() { return storage + kLead; }
  const float* ring() const { return storage + kLead; }
  float storage[kLead + kRingSize + kTail] = {};
  std::int32_t zeroRun = 0;  // consecutive exact zeros written, for the idle shortcut
};
