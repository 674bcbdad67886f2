// The instrument's sound, free of any host: sixteen plucked strings, one per
// MIDI channel, summed into a fixed tone filter and a stereo pair of comb
// reverbs, with a small share of the filtered sum added to each side.
#pragma once

#include <cstdint>

#include "instrument/comb_reverb.h"
#include "instrument/noise_source.h"
#include "instrument/render_targets.h"
#include "instrument/string_voice.h"
#include "instrument/tone_filter.h"
#include "instrument/zeroed_storage.h"

namespace plinka {

class PluckedStrings : public ZeroedStorage {
 public:
  static constexpr int kNumVoices = RenderView::kVoices;

  // Silent until the first pluck, on the widest target this CPU runs. About
  // 9 MB, all of it inside the object, left as the zeroed storage new gives.
  PluckedStrings();

  // Refills channel's string (0 to 15; others are ignored) for the note
  // (its low seven bits) from the module-wide noise.
  void pluck(int channel, int note);
  // One MIDI message: a note-on (status 0x90 to 0x9F) plucks its channel's
  // string with the note; velocity and every other message are ignored.
  void play(unsigned char status, unsigned char data1) {
    if ((status & 0xF0) == 0x90) pluck(status & 0x0F, data1);
  }

  // `frames` frames into both outputs; nothing at all for frames <= 0.
  void render(float* left, float* right, std::int32_t frames);

  // Every target renders the same bits; tests and benchmarks pick each in
  // turn. False (and nothing changed) when this CPU cannot run the target.
  bool setTarget(const RenderTarget& target);
  const RenderTarget& target() const { return *target_; }

  StringVoice voices[kNumVoices];
  CombReverb reverbLeft;
  CombReverb reverbRight;

 private:
  const RenderTarget* target_;
};

// The state every instrument in the process shares: the noise words and the
// tone filter states. Exposed for tests that start them from known values.
NoiseSource loadNoiseSource();
void storeNoiseSource(const NoiseSource& noise);
void loadToneStates(float states[ToneFilter::kSections]);
void storeToneStates(const float states[ToneFilter::kSections]);

}  // namespace plinka
