// Static trampolines from the host's record into the effect object. They test
// nothing (the host passes the record it was given) and let no exception
// escape: a C caller cannot unwind through them.
#include "effect_functions.h"

#include "framework/audio_effect.h"

namespace {
AudioEffect* owner(AEffect* e) { return static_cast<AudioEffect*>(e->object); }
}  // namespace

// Host's thread of choice, for any opcode; effClose ends the object.
VstIntPtr VSTCALLBACK effectDispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt) {
  AudioEffect* effect = owner(e);
  if (opcode == effClose) {
    try {
      effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
    }
    delete effect;  // destroys the record with it
    return 1;
  }
  try {
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// Audio thread, deprecated accumulating render call.
void VSTCALLBACK effectProcess(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
  try {
    owner(e)->process(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

// Any thread, when the host automates a parameter.
void VSTCALLBACK effectSetParameter(AEffect* e, VstInt32 index, float value) {
  try {
    owner(e)->setParameter(index, value);
  } catch (...) {
  }
}

// Any thread, when the host reads a parameter.
float VSTCALLBACK effectGetParameter(AEffect* e, VstInt32 index) {
  try {
    return owner(e)->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

// Audio thread, once per block.
void VSTCALLBACK effectProcessReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
  try {
    owner(e)->processReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

// Audio thread, once per block, for hosts rendering in double precision.
void VSTCALLBACK effectProcessDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 sampleFrames) {
  try {
    owner(e)->processDoubleReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}
