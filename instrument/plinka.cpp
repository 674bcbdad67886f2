#include "instrument/plinka.h"

#include <cstddef>
#include <new>

namespace plinka {

Plinka::Plinka(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(kUniqueId);
  isSynth(true);
  canProcessReplacing(true);
}

// Audio thread, between processing calls. Note-ons pluck the channel's string
// at once; the event's frame offset is not used. Anything else is skipped.
VstInt32 Plinka::processEvents(VstEvents* events) {
  if (!events || events->numEvents <= 0) return 1;
  // The host allocates room for numEvents pointers behind the list's header;
  // the two entries the record declares only stand in for them, so the
  // pointers are read from the list's storage, not through that array.
  VstEvent* const* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const unsigned char*>(events) +
                                                              offsetof(VstEvents, events));
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* e = slots[i];
    if (!e || e->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
    const unsigned char status = static_cast<unsigned char>(midi->midiData[0]);
    if ((status & 0xF0) != 0x90) continue;
    strings.pluck(status & 0x0F, static_cast<unsigned char>(midi->midiData[1]) & 0x7F);
  }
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
