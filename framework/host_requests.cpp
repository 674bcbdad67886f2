// The extended requests an effect can send its host. Each tests for a callback
// first and answers its own default without one.
#include "framework/audio_effect_x.h"

namespace {
// Host answers to int32 requests: the low 32 bits of the pointer-sized answer.
VstInt32 low32(VstIntPtr answer) { return static_cast<VstInt32>(static_cast<std::uint32_t>(answer)); }
}  // namespace

// The filter travels in the value slot with index 0, and the host's answer is discarded.
void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
  // The pointer-sized answer is taken as the time record's address; the filter goes in the value
  // slot.
  return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
  // Only an answer of exactly 1 counts as success, unlike the nonzero tests the other requests
  // use.
  return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

VstInt32 AudioEffectX::tempoAt(VstInt32 pos) { return low32(callHost(audioMasterTempoAt, 0, pos)); }

VstInt32 AudioEffectX::getNumAutomatableParameters() {
  return low32(callHost(audioMasterGetNumAutomatableParameters));
}

VstInt32 AudioEffectX::getParameterQuantization() { return low32(callHost(audioMasterGetParameterQuantization)); }

// Any nonzero answer counts as true.
bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

bool AudioEffectX::needIdle() { return callHost(audioMasterNeedIdle) != 0; }

// The width goes in the index slot and the height in the value slot.
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
  return callHost(audioMasterSizeWindow, width, height) != 0;
}

// Only a positive rate is taken; the host answers it as a whole number.
double AudioEffectX::updateSampleRate() {
  if (audioMaster) {
    VstInt32 rate = low32(callHost(audioMasterGetSampleRate));
    // An answer of 48000 stores 48000.0f; an answer of 0 or below keeps the stored rate, so the
    // return is always the last rate accepted.
    if (rate > 0) sampleRate = static_cast<float>(rate);
  }
  return sampleRate;
}

VstInt32 AudioEffectX::updateBlockSize() {
  if (audioMaster) {
    VstInt32 size = low32(callHost(audioMasterGetBlockSize));
    // As for the sample rate: a zero or negative answer keeps the stored block size.
    if (size > 0) blockSize = size;
  }
  return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() { return low32(callHost(audioMasterGetInputLatency)); }

VstInt32 AudioEffectX::getOutputLatency() { return low32(callHost(audioMasterGetOutputLatency)); }

// The pin number is not sent: the request carries no arguments.
AEffect* AudioEffectX::getPreviousPlug(VstInt32) {
  return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug));
}

AEffect* AudioEffectX::getNextPlug(VstInt32) { return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug)); }

VstInt32 AudioEffectX::willProcessReplacing() { return low32(callHost(audioMasterWillReplaceOrAccumulate)); }

VstInt32 AudioEffectX::getCurrentProcessLevel() { return low32(callHost(audioMasterGetCurrentProcessLevel)); }

VstInt32 AudioEffectX::getAutomationState() { return low32(callHost(audioMasterGetAutomationState)); }

bool AudioEffectX::offlineStart(VstAudioFile* audioFiles, VstInt32 numAudioFiles, VstInt32 numNewAudioFiles) {
  // The slots take the counts in the opposite order to the parameters: numNewAudioFiles in index,
  // numAudioFiles in value, and the array in ptr.
  return callHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, audioFiles) != 0;
}

bool AudioEffectX::offlineRead(VstOfflineTask* offline, VstInt32 option, bool readSource) {
  // readSource travels as 1 or 0 in the index slot, and the option in the value slot.
  return callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, offline) != 0;
}

bool AudioEffectX::offlineWrite(VstOfflineTask* offline, VstInt32 option) {
  return callHost(audioMasterOfflineWrite, 0, option, offline) != 0;
}

// The answer is reduced to 0 or 1.
VstInt32 AudioEffectX::offlineGetCurrentPass() { return callHost(audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0; }

VstInt32 AudioEffectX::offlineGetCurrentMetaPass() {
  return callHost(audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

void AudioEffectX::setOutputSamplerate(float samplerate) {
  // The rate travels in the float slot; every other slot is zero, and the answer is discarded.
  callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, samplerate);
}

VstSpeakerArrangement* AudioEffectX::getOutputSpeakerArrangement() {
  return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetOutputSpeakerArrangement));
}

bool AudioEffectX::getHostVendorString(char* text) { return callHost(audioMasterGetVendorString, 0, 0, text) != 0; }

bool AudioEffectX::getHostProductString(char* text) {
  return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion() { return low32(callHost(audioMasterGetVendorVersion)); }

VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 lArg1, VstIntPtr lArg2, void* ptrArg, float floatArg) {
  // All four arguments pass through unchanged, and the full pointer-sized answer is returned
  // without truncation.
  return callHost(audioMasterVendorSpecific, lArg1, lArg2, ptrArg, floatArg);
}

// Any nonzero answer becomes 1.
VstInt32 AudioEffectX::canHostDo(char* text) { return callHost(audioMasterCanDo, 0, 0, text) != 0 ? 1 : 0; }

VstInt32 AudioEffectX::getHostLanguage() { return low32(callHost(audioMasterGetLanguage)); }

void* AudioEffectX::openWindow(VstWindow* window) {
  return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}

bool AudioEffectX::closeWindow(VstWindow* window) { return callHost(audioMasterCloseWindow, 0, 0, window) != 0; }

void* AudioEffectX::getDirectory() { return reinterpret_cast<void*>(callHost(audioMasterGetDirectory)); }

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

// The parameter index travels in the index slot; the same holds for endEdit.
bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

bool AudioEffectX::openFileSelector(VstFileSelect* ptr) {
  // A null selector answers false without calling the host, because && stops at the null test.
  return ptr && callHost(audioMasterOpenFileSelector, 0, 0, ptr) != 0;
}

bool AudioEffectX::closeFileSelector(VstFileSelect* ptr) {
  return ptr && callHost(audioMasterCloseFileSelector, 0, 0, ptr) != 0;
}

bool AudioEffectX::getChunkFile(void* nativePath) {
  // A null path answers false without asking the host.
  return nativePath && callHost(audioMasterGetChunkFile, 0, 0, nativePath) != 0;
}

VstSpeakerArrangement* AudioEffectX::getInputSpeakerArrangement() {
  return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetInputSpeakerArrangement));
}
