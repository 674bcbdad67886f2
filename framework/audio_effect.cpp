/*
 * Fills the AEffect record handed to the host, maps dispatcher opcodes 0 to 24 onto virtual
 * operations, and wraps a few host requests. The constructor zeroes the record, then sets its
 * magic, counts, flags and the entries from effect_functions.h, and stores this instance in its
 * object field. Host requests go through callHost, which yields 0 when no callback was given.
 */
#include "framework/audio_effect.h"

#include <cstring>

#include "framework/effect_functions.h"

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster),
      editor(nullptr),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0) {
  // Zeroing first leaves every field not set below at 0: initialDelay, the qualities, user, the
  // reserved fields and future.
  std::memset(&cEffect, 0, sizeof(cEffect));
  // Starts with only bit 4 (value 16); setEditor and the flag setters add bits later.
  cEffect.flags = effFlagsCanReplacing;
  cEffect.ioRatio = 1.0f;
  cEffect.magic = kEffectMagic;
  cEffect.numInputs = 1;
  cEffect.version = 1;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.dispatcher = effectDispatcher;
  cEffect.process = effectProcess;
  cEffect.setParameter = effectSetParameter;
  cEffect.getParameter = effectGetParameter;
  cEffect.numOutputs = 2;
  cEffect.object = this;
  // Default ID; setUniqueID replaces it.
  cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
  cEffect.processReplacing = effectProcessReplacing;
  cEffect.processDoubleReplacing = effectProcessDoubleReplacing;
}

// The object owns whatever editor is set when it is destroyed.
AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setEditor(EffectEditor* newEditor) {
  editor = newEditor;
  setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // Compared as unsigned, so a negative opcode becomes a large value, falls to the default and
  // answers 0.
  switch (static_cast<std::uint32_t>(opcode)) {
    case effOpen: open(); return 0;
    case effClose: close(); return 0;
    case effSetProgram:
      // A program number not below numPrograms is dropped: with numPrograms 4, a request for 4
      // leaves curProgram unchanged and still answers 0.
      if (value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName: setProgramName(static_cast<char*>(ptr)); return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu: return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
    case effMainsChanged:
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    case effEditGetRect: return editor && editor->getRect(ptr) ? 1 : 0;
    case effEditOpen: return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effEditDraw:
    case effEditMouse:
    case effEditKey:
    case effEditTop:
    case effEditSleep: return 0;
    case effIdentify: return fourCharCode('N', 'v', 'E', 'f');
    // A nonzero index becomes isPreset; the answer is the size getChunk returns, 0 by default.
    case effGetChunk: return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default: return 0;
  }
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  setParameter(index, value);
  // The parameter is set locally before the host is told; the value travels in opt.
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::getProgramName(char* name) { name[0] = 0; }
void AudioEffect::getParameterLabel(VstInt32, char* label) { label[0] = 0; }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { text[0] = 0; }
void AudioEffect::getParameterName(VstInt32, char* text) { text[0] = 0; }

VstInt32 AudioEffect::getMasterVersion() {
  // A missing callback and a host answer of 0 both count as version 1; a host answering 2400 gives
  // 2400.
  if (!audioMaster) return 1;
  VstInt32 version = static_cast<VstInt32>(callHost(audioMasterVersion));
  return version == 0 ? 1 : version;
}

VstInt32 AudioEffect::getCurrentUniqueId() { return static_cast<VstInt32>(callHost(audioMasterCurrentId)); }

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

bool AudioEffect::isInputConnected(VstInt32 input) {
  // True when the host answers 0, and with no callback callHost yields 0, so every pin then counts
  // as connected.
  return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(VstInt32 output) {
  return callHost(audioMasterPinConnected, output, 1) == 0;
}
