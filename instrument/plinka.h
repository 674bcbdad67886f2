// The instrument: sixteen plucked strings, one per MIDI channel, summed into
// a fixed tone filter and a stereo pair of comb reverbs.
#pragma once

#include "framework/audio_effect_x.h"
#include "instrument/block_renderer.h"
#include "instrument/comb_reverb.h"
#include "instrument/string_voice.h"

class Plinka : public AudioEffectX {
 public:
  static constexpr VstInt32 kUniqueId = 0x5A5A3135;  // Z, Z, 1, 5
  static constexpr int kNumVoices = 16;

  explicit Plinka(audioMasterCallback audioMaster);

  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  VstInt32 processEvents(VstEvents* events) override;

  // Every level renders the same bits; tests and benchmarks pick each in turn.
  // False (and nothing changed) when this CPU cannot run the level.
  bool setSimdLevel(SimdLevel level);

  StringVoice voices[kNumVoices];
  CombReverb reverbLeft;
  CombReverb reverbRight;

 private:
  BlockRenderer renderer;
};

// One new instrument, or null when its memory cannot be had.
AudioEffect* createInstrument(audioMasterCallback audioMaster);

// The module-wide state every instance shares: the noise words and the tone
// filter states. Exposed for tests that start them from known values.
NoiseSource loadNoiseSource();
void storeNoiseSource(const NoiseSource& noise);
void loadToneStates(float states[3]);
void storeToneStates(const float states[3]);
