// A plug-in made to be looked at through the LV2 door: three parameters and
// two programs without chunks, a latency, MIDI asked for by can-do words
// alone, and counters of the calls it gets, read back with effVendorSpecific.
// Its processing writes the first output whole before the second, both from
// the one input, so that an input sharing memory with the first output shows
// in the second. Built with PROBE_ALLOCATING it allocates on every processing
// call, the fault that must cost a plug-in lv2:hardRTCapable.
#include <plinka/framework/audio_effect_x.h>
#include <plinka/framework/midi_events.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

enum Counter : VstInt32 { kSetParameterCalls, kEventLists, kEvents, kProcessCalls, kFramesProcessed, kLastDelta };
constexpr VstInt32 kNumParams = 3;
constexpr VstInt32 kNumPrograms = 2;
constexpr float kPrograms[kNumPrograms][kNumParams] = {{0.5f, 0.25f, 0.75f}, {1.0f, 0.0f, 0.125f}};
const char* const kProgramNames[kNumPrograms] = {"First", "Second"};
const char* const kParameterNames[kNumParams] = {"Left", "Right", "Spare"};

}  // namespace

class Probe : public AudioEffectX {
 public:
  explicit Probe(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    setNumInputs(1);
    setNumOutputs(2);
#ifdef PROBE_ALLOCATING
    setUniqueID(fourCharCode('P', 'k', 'P', 'a'));
#else
    setUniqueID(fourCharCode('P', 'k', 'P', 'r'));
#endif
    setInitialDelay(32);
    canProcessReplacing(true);
    setProgram(0);
  }

  void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
#ifdef PROBE_ALLOCATING
    delete[] new (std::nothrow) float[static_cast<std::size_t>(frames) + 1];
#endif
    count(kProcessCalls);
    counters[kFramesProcessed] += frames;
    const float left = values[0].load();
    const float right = values[1].load();
    for (VstInt32 i = 0; i < frames; ++i) outputs[0][i] = inputs[0][i] * left;
    for (VstInt32 i = 0; i < frames; ++i) outputs[1][i] = inputs[0][i] * right;
  }

  VstInt32 processEvents(VstEvents* events) override {
    count(kEventLists);
    if (!events) return 0;
    plinka::forEachMidi(events, [this](const plinka::TimedMidi& m) {
      ++counters[kEvents];
      counters[kLastDelta] = static_cast<VstIntPtr>(m.frame);
    });
    return 1;
  }

  void setParameter(VstInt32 index, float value) override {
    count(kSetParameterCalls);
    if (index >= 0 && index < kNumParams) values[index].store(value);
  }
  float getParameter(VstInt32 index) override {
    return index >= 0 && index < kNumParams ? values[index].load() : 0.0f;
  }
  void getParameterName(VstInt32 index, char* text) override {
    std::strcpy(text, index >= 0 && index < kNumParams ? kParameterNames[index] : "");
  }

  void setProgram(VstInt32 program) override {
    if (program < 0 || program >= kNumPrograms) return;
    curProgram = program;
    for (VstInt32 i = 0; i < kNumParams; ++i) values[i].store(kPrograms[program][i]);
  }
  void getProgramName(char* name) override { std::strcpy(name, kProgramNames[curProgram]); }

  VstInt32 canDo(char* text) override { return text && std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : 0; }
  bool getEffectName(char* name) override {
    std::strcpy(name, "LV2 probe");
    return true;
  }
  VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr, void*, float) override {
    return index >= 0 && index <= kLastDelta ? counters[index] : -1;
  }

 private:
  void count(Counter c) { ++counters[c]; }

  std::atomic<float> values[kNumParams] = {};
  VstIntPtr counters[kLastDelta + 1] = {};
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Probe(audioMaster); }
