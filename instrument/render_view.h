// What a renderer works on for one call: the sixteen voices, the two comb
// banks and the tone filter's states, lent by the instrument. A renderer sees
// nothing else of it.
#pragma once

#include "instrument/comb_reverb.h"
#include "instrument/string_voice.h"
#include "instrument/tone_filter.h"

namespace plinka {

struct RenderView {
  static constexpr int kVoices = 16;
  StringVoice* voices;  // kVoices of them, in channel order
  CombReverb* left;     // on row CombReverb::kLeftRow, into output 0
  CombReverb* right;    // on row CombReverb::kRightRow, into output 1
  ToneFilter* tone;     // the module-wide states, for the call
};

}  // namespace plinka
