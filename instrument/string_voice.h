// One plucked string: a ring of samples that a pluck fills with noise and that
// every step replaces, one entry at a time, by 0.997 times the mean of six
// neighbours. The ring length sets the pitch; the averaging darkens the tone.
//
// Every rule of a string's step lives here: the block renderers do the same
// steps many frames at a time, but move the counter, count the zeros and keep
// the copied entries through the functions below.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "instrument/audio_float.h"
#include "instrument/noise_source.h"

namespace plinka {

class StringVoice {
 public:
  static constexpr std::int32_t kRingSize = 88200;  // the longest period a pluck can set
  static constexpr std::int32_t kWidth = 6;         // entries each step averages
  static constexpr double kDecay = 0.997;           // applied to every entry read, in double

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
    loud = true;
  }

  // Once the last `period` values written were all exactly zero, the whole ring
  // is zero and stays so until the next pluck: stepping only moves the counter.
  bool idle() const { return zeroRun >= period; }

  inline float step() {
    if (period < 1) return 0.0f;
    advance();
    // position is at most 2^31 - 1 and i below the width: the sum cannot overflow in 64 bits.
    float* r = ring();
    float sum = 0.0f;
    for (std::int32_t i = 0; i < width; ++i) {
      float s = r[static_cast<std::int32_t>((static_cast<std::int64_t>(position) + i) % period)];
      sum = AudioFloat::narrow(static_cast<double>(sum) + static_cast<double>(s) * kDecay);
    }
    float value = AudioFloat::narrow(static_cast<double>(sum) / static_cast<double>(width));
    r[position % period] = value;
    zeroRun = zeroRunAfter(zeroRun, 1, value == 0.0f);
    if (AudioFloat::kByHand && faint(value)) loud = false;
    return value;
  }

  // Where rounding is by hand (audio_float.h), the block renderers skip the
  // flushing while the ring is loud: every entry zero or at least 2^-64 in
  // magnitude. Then no rounding of a step comes out tiny: its products and
  // sums are all multiples of 2^-117, and so is the sum it divides. A pluck
  // fills the ring with noise, which is loud; a faint value, written by any
  // step, clears the mark until the next pluck.
  static constexpr float kLoudFloor = FlushByHandFloat::kLoudFloor;
  static bool faint(float value) { return FlushByHandFloat::faint(value); }

  // The counter grows by one per step. At its 32-bit limit it steps back by a
  // whole number of periods, so the ring index carries on exactly as an
  // unbounded counter would for the current period.
  inline void advance() {
    if (position == INT32_MAX)
      position = static_cast<std::int32_t>((static_cast<std::int64_t>(INT32_MAX) + 1) % period);
    else
      ++position;
  }

  // n steps whose ring work was done elsewhere, or that had none to do (an
  // idle voice writes zeros over zeros; a silent one does not count). The
  // counter must stay below its limit: near it, renderers step one at a time.
  inline void advanceBy(std::int32_t n) {
    if (period >= 1) position += n;
  }

  // The zero count after `count` more values, all of them zero or not. A run
  // with any nonzero value restarts it, zeros at its end included: the count
  // may fall short, which only delays the idle shortcut, but never overshoots.
  static constexpr std::int32_t zeroRunAfter(std::int32_t zeroRun, std::int32_t count, bool allZero) {
    if (!allZero) return 0;
    return zeroRun > INT32_MAX - count ? INT32_MAX : zeroRun + count;
  }

  // A run of steps that a block renderer does itself: the ring index the next
  // step writes, and the zero count so far. Its reads go straight on past the
  // ring's end, where the first `copied` entries are kept copied; the
  // renderer writes every block of values to the copy as well, except the
  // run's last few values (put), after which nothing reads the copy before
  // the next run renews it.
  struct Run {
    std::int32_t next;
    std::int32_t zeroRun;
    bool loud;
  };
  // Plucks and single steps write the ring alone: the copy is renewed here.
  inline Run beginRun(std::int32_t copied) {
    float* r = ring();
    std::memcpy(r + period, r, sizeof(float) * static_cast<std::size_t>(copied));
    const std::uint32_t next = static_cast<std::uint32_t>(position + 1) % static_cast<std::uint32_t>(period);
    return Run{static_cast<std::int32_t>(next), zeroRun, loud};
  }
  // One of the last steps of a run: its value stored, the place moved on.
  inline void put(Run& run, float value) {
    ring()[run.next] = value;
    if (++run.next == period) run.next = 0;
    run.zeroRun = zeroRunAfter(run.zeroRun, 1, value == 0.0f);
    if (AudioFloat::kByHand && faint(value)) run.loud = false;
  }
  inline void endRun(const Run& run, std::int32_t steps) {
    zeroRun = run.zeroRun;
    loud = run.loud;
    advanceBy(steps);
  }

  std::int32_t position = 0;
  std::int32_t period = 0;
  std::int32_t width = 0;
  // The ring is kRingSize entries of storage. A block renderer also writes a
  // few entries before it and keeps the copy of the first ones after its
  // current end, so that groups of frames never have to split at the wrap.
  static constexpr std::int32_t kLead = 64;
  static constexpr std::int32_t kTail = 128;
  float* ring() { return storage + kLead; }
  const float* ring() const { return storage + kLead; }
  // No initialiser: the storage starts zero (new T() or zeroed storage), and
  // writing 350 KB of zeros per string would make every page resident.
  float storage[kLead + kRingSize + kTail];
  std::int32_t zeroRun = 0;  // consecutive exact zeros written, for the idle shortcut
  bool loud = false;         // see kLoudFloor; kept where rounding is by hand
};

}  // namespace plinka
