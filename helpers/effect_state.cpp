// The plug-in's state as the host sees it: parameters and their texts,
// programs, chunks.
#include "helpers/chunk_format.h"
#include "helpers/effect.h"

namespace plinka {

// Any thread, also while audio runs: the atomics alone.
void Effect::setParameter(VstInt32 index, float value) {
  if (!validParameter(index)) return;
  if (!(value >= 0.0f)) value = 0.0f;  // NaN too
  if (value > 1.0f) value = 1.0f;
  values_[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

float Effect::getParameter(VstInt32 index) { return validParameter(index) ? normalized(index) : 0.0f; }

// Main thread: texts of at most 8 characters and a zero byte, nothing more;
// empty for indices the plug-in does not have.
void Effect::getParameterName(VstInt32 index, char* text) {
  copyText(text, validParameter(index) ? parameter(index).name : "", kParamTextChars);
}

void Effect::getParameterLabel(VstInt32 index, char* text) {
  copyText(text, validParameter(index) ? parameter(index).unit : "", kParamTextChars);
}

void Effect::getParameterDisplay(VstInt32 index, char* text) {
  if (validParameter(index))
    parameter(index).display(normalized(index), text, kParamTextChars);
  else
    copyText(text, "", kParamTextChars);
}

// Main thread: a value typed in the host's own field for it.
bool Effect::string2parameter(VstInt32 index, char* text) {
  float value = 0.0f;
  if (!validParameter(index) || !parameter(index).parse(text, value)) return false;
  setParameter(index, value);
  return true;
}

// Main thread. Edits belong to the current program: it takes the values
// when it is left or saved.
void Effect::keepProgram() {
  float* values = bank_.values(curProgram);
  for (int i = 0; i < parameterCount(); ++i) values[i] = normalized(i);
}

void Effect::loadProgram(VstInt32 program) {
  curProgram = program;
  const float* values = bank_.values(program);
  for (int i = 0; i < parameterCount(); ++i) values_[static_cast<std::size_t>(i)].store(values[i], std::memory_order_relaxed);
}

// The base dispatcher passes any number below the count, negative ones too.
void Effect::setProgram(VstInt32 program) {
  if (!validProgram(program)) return;
  keepProgram();
  loadProgram(program);
}

void Effect::setProgramName(char* name) {
  if (name) bank_.setName(curProgram, name);
}

void Effect::getProgramName(char* name) { copyText(name, bank_.name(curProgram), kProgramNameChars); }

bool Effect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
  if (!validProgram(index) || !text) return false;
  copyText(text, bank_.name(index), kProgramNameChars);
  return true;
}

// Main thread: the bank, or the current program as a preset. The bytes stay
// valid until the next getChunk or until the plug-in is closed.
VstInt32 Effect::getChunk(void** data, bool isPreset) {
  if (!chunks_ || !data) return 0;
  keepProgram();
  const std::size_t size = writeChunk(bank_, cEffect.uniqueID, isPreset, curProgram, chunk_.data());
  *data = chunk_.data();
  return static_cast<VstInt32>(size);
}

// Main thread: all of a chunk or nothing of it. It is checked whole in the
// second bank; only then are programs and values replaced.
VstInt32 Effect::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
  if (!chunks_ || byteSize <= 0) return 0;
  int current = 0;
  if (!readChunk(data, static_cast<std::size_t>(byteSize), cEffect.uniqueID, isPreset, defaults_.data(), staging_,
                 current))
    return 0;
  if (isPreset) {
    bank_.copyProgram(curProgram, staging_, 0);
    loadProgram(curProgram);
  } else {
    for (int program = 0; program < bank_.programs(); ++program) bank_.copyProgram(program, staging_, program);
    loadProgram(current);
  }
  return 1;
}

}  // namespace plinka
