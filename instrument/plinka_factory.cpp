// Plinka's module: the entry's factory makes the instrument.
#include "framework/audio_effect.h"
#include "instrument/plinka.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return createInstrument(audioMaster); }
