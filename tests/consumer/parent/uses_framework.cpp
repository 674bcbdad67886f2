// A parent's own code that links Plinka::framework: it gets the headers and
// none of Plinka's compile flags.
#include <plinka/framework/audio_effect_x.h>

VstInt32 parentCategory(AudioEffectX& effect) { return effect.getPlugCategory(); }
