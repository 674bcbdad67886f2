#include "instrument/plinka.h"

#include <cstdlib>
#include <new>

#include "framework/midi_events.h"

namespace plinka {

Plinka::Plinka(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(kUniqueId);
  isSynth(true);
  canProcessReplacing(true);
  // Every target renders the same bits, only at different speeds. Naming a
  // narrower one in the environment lets a test or a measurement hold the
  // module itself to it; a name this CPU cannot run leaves the widest.
  strings.setTarget(chosenTarget(std::getenv("PLINKA_TARGET")));
}

// Audio thread, between processing calls. Note-ons pluck the channel's string
// at once, in list order; the event's frame offset is not used.
VstInt32 Plinka::processEvents(VstEvents* events) {
  forEachMidi(events, [this](const TimedMidi& m) { strings.play(m.bytes[0], m.bytes[1]); });
  return 1;
}

// Audio thread, once per block. The inputs are never read.
void Plinka::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  if (sampleFrames <= 0 || !outputs || !outputs[0] || !outputs[1]) return;
  strings.render(outputs[0], outputs[1], sampleFrames);
}

}  // namespace plinka

AudioEffect* createInstrument(audioMasterCallback audioMaster) {
  return new (std::nothrow) plinka::Plinka(audioMaster);
}
