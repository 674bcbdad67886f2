// An effect that replaces every operation the dispatcher and the record's
// functions may reach, logs "name(arguments)" and answers `reply`. Bool
// operations answer reply != 0, so a reply of 5 shows whether the dispatcher
// turns true into exactly 1 and a reply of -1 whether integers keep their sign.
#pragma once

#include <string>
#include <vector>

#include "tests/framework/test_effects.h"

namespace fwtest {

// Each override adds one entry to log. Value-returning overrides go through answer, which returns
// reply, or through yes, which returns reply != 0. Tests read the order of log to see which
// operations a call reached.
class RecordingEffect : public AudioEffectX {
 public:
  // destroyed is optional. When it is given, the destructor sets it true, so a test can see that
  // code owning the effect deleted it.
  explicit RecordingEffect(audioMasterCallback host = nullptr, bool* destroyed = nullptr)
      : AudioEffectX(host, 1, 0), destroyed_(destroyed) {}
  // A null flag is left alone.
  ~RecordingEffect() override {
    if (destroyed_) *destroyed_ = true;
  }

  // Entries have the form "setBlockSize(512)", in call order.
  std::vector<std::string> log;
  // reply is a VstInt32, so even pointer-sized results such as vendorSpecific's come from this
  // 32-bit value.
  VstInt32 reply = 0;

  // Base operations.
  void open() override { note("open()"); }
  void close() override { note("close()"); }
  void suspend() override { note("suspend()"); }
  void resume() override { note("resume()"); }
  void setSampleRate(float r) override { note("setSampleRate(" + flt(r) + ")"); }
  void setBlockSize(VstInt32 n) override { note("setBlockSize(" + num(n) + ")"); }
  void processReplacing(float** in, float** out, VstInt32 n) override {
    note("processReplacing(" + tag(in) + "," + tag(out) + "," + num(n) + ")");
  }
  void processDoubleReplacing(double** in, double** out, VstInt32 n) override {
    note("processDoubleReplacing(" + tag(in) + "," + tag(out) + "," + num(n) + ")");
  }
  void process(float** in, float** out, VstInt32 n) override {
    note("process(" + tag(in) + "," + tag(out) + "," + num(n) + ")");
  }
  void setParameter(VstInt32 i, float v) override { note("setParameter(" + num(i) + "," + flt(v) + ")"); }
  // The integer reply becomes a float, so a reply of 5 reads as 5.0f.
  float getParameter(VstInt32 i) override { return static_cast<float>(answer("getParameter(" + num(i) + ")")); }
  VstInt32 getProgram() override { return answer("getProgram()"); }
  void setProgram(VstInt32 p) override { note("setProgram(" + num(p) + ")"); }
  void setProgramName(char* t) override { note("setProgramName(" + tag(t) + ")"); }
  void getProgramName(char* t) override { note("getProgramName(" + tag(t) + ")"); }
  void getParameterLabel(VstInt32 i, char* t) override { note("getParameterLabel(" + num(i) + "," + tag(t) + ")"); }
  void getParameterDisplay(VstInt32 i, char* t) override {
    note("getParameterDisplay(" + num(i) + "," + tag(t) + ")");
  }
  void getParameterName(VstInt32 i, char* t) override { note("getParameterName(" + num(i) + "," + tag(t) + ")"); }
  float getVu() override { return static_cast<float>(answer("getVu()")); }
  // *d is not written, so the caller gets back whatever it held before; only the reply is
  // returned.
  VstInt32 getChunk(void** d, bool preset) override { return answer("getChunk(" + tag(d) + "," + yn(preset) + ")"); }
  VstInt32 setChunk(void* d, VstInt32 n, bool preset) override {
    return answer("setChunk(" + tag(d) + "," + num(n) + "," + yn(preset) + ")");
  }

  // Extended operations the dispatcher reaches.
  VstInt32 processEvents(VstEvents* e) override { return answer("processEvents(" + tag(e) + ")"); }
  // Through yes, a reply of 5 or -1 gives true and only 0 gives false.
  bool canParameterBeAutomated(VstInt32 i) override { return yes("canParameterBeAutomated(" + num(i) + ")"); }
  bool string2parameter(VstInt32 i, char* t) override {
    return yes("string2parameter(" + num(i) + "," + tag(t) + ")");
  }
  bool getProgramNameIndexed(VstInt32 c, VstInt32 i, char* t) override {
    return yes("getProgramNameIndexed(" + num(c) + "," + num(i) + "," + tag(t) + ")");
  }
  bool getInputProperties(VstInt32 i, VstPinProperties* p) override {
    return yes("getInputProperties(" + num(i) + "," + tag(p) + ")");
  }
  bool getOutputProperties(VstInt32 i, VstPinProperties* p) override {
    return yes("getOutputProperties(" + num(i) + "," + tag(p) + ")");
  }
  VstInt32 getPlugCategory() override { return answer("getPlugCategory()"); }
  bool offlineNotify(VstAudioFile* p, VstInt32 n, bool start) override {
    return yes("offlineNotify(" + tag(p) + "," + num(n) + "," + yn(start) + ")");
  }
  bool offlinePrepare(VstOfflineTask* p, VstInt32 n) override {
    return yes("offlinePrepare(" + tag(p) + "," + num(n) + ")");
  }
  bool offlineRun(VstOfflineTask* p, VstInt32 n) override { return yes("offlineRun(" + tag(p) + "," + num(n) + ")"); }
  bool processVariableIo(VstVariableIo* p) override { return yes("processVariableIo(" + tag(p) + ")"); }
  bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override {
    return yes("setSpeakerArrangement(" + tag(in) + "," + tag(out) + ")");
  }
  bool setBypass(bool on) override { return yes("setBypass(" + yn(on) + ")"); }
  bool getEffectName(char* t) override { return yes("getEffectName(" + tag(t) + ")"); }
  bool getVendorString(char* t) override { return yes("getVendorString(" + tag(t) + ")"); }
  bool getProductString(char* t) override { return yes("getProductString(" + tag(t) + ")"); }
  VstInt32 getVendorVersion() override { return answer("getVendorVersion()"); }
  // The log shows v as given, while the VstIntPtr result is only the 32-bit reply widened.
  VstIntPtr vendorSpecific(VstInt32 i, VstIntPtr v, void* p, float o) override {
    return answer("vendorSpecific(" + num(i) + "," + num(v) + "," + tag(p) + "," + flt(o) + ")");
  }
  VstInt32 canDo(char* t) override { return answer("canDo(" + tag(t) + ")"); }
  VstInt32 getGetTailSize() override { return answer("getGetTailSize()"); }
  bool getParameterProperties(VstInt32 i, VstParameterProperties* p) override {
    return yes("getParameterProperties(" + num(i) + "," + tag(p) + ")");
  }
  VstInt32 getVstVersion() override { return answer("getVstVersion()"); }
  VstInt32 getMidiProgramName(VstInt32 c, MidiProgramName* p) override {
    return answer("getMidiProgramName(" + num(c) + "," + tag(p) + ")");
  }
  VstInt32 getCurrentMidiProgram(VstInt32 c, MidiProgramName* p) override {
    return answer("getCurrentMidiProgram(" + num(c) + "," + tag(p) + ")");
  }
  VstInt32 getMidiProgramCategory(VstInt32 c, MidiProgramCategory* p) override {
    return answer("getMidiProgramCategory(" + num(c) + "," + tag(p) + ")");
  }
  bool hasMidiProgramsChanged(VstInt32 c) override { return yes("hasMidiProgramsChanged(" + num(c) + ")"); }
  bool getMidiKeyName(VstInt32 c, MidiKeyName* p) override {
    return yes("getMidiKeyName(" + num(c) + "," + tag(p) + ")");
  }
  bool beginSetProgram() override { return yes("beginSetProgram()"); }
  bool endSetProgram() override { return yes("endSetProgram()"); }
  bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override {
    return yes("getSpeakerArrangement(" + tag(in) + "," + tag(out) + ")");
  }
  VstInt32 getNextShellPlugin(char* t) override { return answer("getNextShellPlugin(" + tag(t) + ")"); }
  VstInt32 startProcess() override { return answer("startProcess()"); }
  VstInt32 stopProcess() override { return answer("stopProcess()"); }
  VstInt32 setTotalSampleToProcess(VstInt32 n) override { return answer("setTotalSampleToProcess(" + num(n) + ")"); }
  bool setPanLaw(VstInt32 t, float g) override { return yes("setPanLaw(" + num(t) + "," + flt(g) + ")"); }
  VstInt32 beginLoadBank(VstPatchChunkInfo* p) override { return answer("beginLoadBank(" + tag(p) + ")"); }
  VstInt32 beginLoadProgram(VstPatchChunkInfo* p) override { return answer("beginLoadProgram(" + tag(p) + ")"); }
  bool setProcessPrecision(VstInt32 p) override { return yes("setProcessPrecision(" + num(p) + ")"); }
  VstInt32 getNumMidiInputChannels() override { return answer("getNumMidiInputChannels()"); }
  VstInt32 getNumMidiOutputChannels() override { return answer("getNumMidiOutputChannels()"); }

  // Operations with a namesake opcode that the dispatcher must not reach.
  VstInt32 getNumCategories() override { return answer("getNumCategories()"); }
  bool copyProgram(VstInt32 d) override { return yes("copyProgram(" + num(d) + ")"); }
  void inputConnected(VstInt32 i, bool s) override { note("inputConnected(" + num(i) + "," + yn(s) + ")"); }
  void outputConnected(VstInt32 i, bool s) override { note("outputConnected(" + num(i) + "," + yn(s) + ")"); }
  VstInt32 reportCurrentPosition() override { return answer("reportCurrentPosition()"); }
  // Logs the call and always returns null.
  float* reportDestinationBuffer() override {
    note("reportDestinationBuffer()");
    return nullptr;
  }
  void setBlockSizeAndSampleRate(VstInt32 b, float r) override {
    note("setBlockSizeAndSampleRate(" + num(b) + "," + flt(r) + ")");
  }
  bool getErrorText(char* t) override { return yes("getErrorText(" + tag(t) + ")"); }
  VstInt32 fxIdle() override { return answer("fxIdle()"); }
  // Like reportDestinationBuffer, this logs the call and returns null.
  void* getIcon() override {
    note("getIcon()");
    return nullptr;
  }
  bool setViewPosition(VstInt32 x, VstInt32 y) override {
    return yes("setViewPosition(" + num(x) + "," + num(y) + ")");
  }
  bool keysRequired() override { return yes("keysRequired()"); }
  // This override also belongs to the group above that the dispatcher must not reach.
  void wantEvents(VstInt32 f) override { note("wantEvents(" + num(f) + ")"); }

 private:
  void note(const std::string& s) { log.push_back(s); }
  // Logs first, so the entry is there whatever the caller does with the result.
  VstInt32 answer(const std::string& s) {
    note(s);
    return reply;
  }
  // reply 0 gives false; any other reply, negative included, gives true.
  bool yes(const std::string& s) { return answer(s) != 0; }
  // The flag is not owned; if one is given, it must outlive the effect.
  bool* destroyed_;
};

}  // namespace fwtest
