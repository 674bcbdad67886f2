// The plug-in: a synthesizer with two inputs it never reads and two outputs,
// that turns the host's note-ons into plucks of its strings.
#pragma once

#include "framework/audio_effect_x.h"
#include "instrument/plucked_strings.h"

namespace plinka {

// Made with new only: the strings rely on the zeroed storage it gives.
class Plinka : public AudioEffectX, public ZeroedStorage {
 public:
  static constexpr VstInt32 kUniqueId = 0x5A5A3135;  // Z, Z, 1, 5

  explicit Plinka(audioMasterCallback audioMaster);

  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  VstInt32 processEvents(VstEvents* events) override;

  PluckedStrings strings;
};

}  // namespace plinka

// One new instrument, or null when its memory cannot be had.
AudioEffect* createInstrument(audioMasterCallback audioMaster);
