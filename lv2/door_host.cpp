#include "lv2/door_host.h"

#include "framework/audio_effect.h"

namespace plinka::lv2 {
namespace {

// The answers for an object still inside its constructor: its record is not
// ours to mark yet. Only touched while instantiating, never in run().
thread_local const HostAnswers* tCreating = nullptr;

// Version 2400, the rate and the block size, yes to want-MIDI, 0 to the rest:
// no transport, no automation back to the host, no windows or files.
VstIntPtr VSTCALLBACK answer(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  static const HostAnswers kDefaults;
  const HostAnswers* answers = effect && effect->user ? static_cast<const HostAnswers*>(effect->user) : tCreating;
  if (!answers) answers = &kDefaults;
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(answers->sampleRate);
    case audioMasterGetBlockSize: return answers->blockSize;
    case audioMasterWantMidi: return 1;
    default: return 0;
  }
}

}  // namespace

AEffect* createEffect(const HostAnswers& answers) {
  tCreating = &answers;
  AudioEffect* object = nullptr;
  try {
    object = createEffectInstance(answer);
  } catch (...) {
    object = nullptr;
  }
  tCreating = nullptr;
  return object ? object->getAeffect() : nullptr;
}

}  // namespace plinka::lv2
