// Small effects, editors and a host for the framework tests. Only the
// instrument is built into the module, so the tests bring their own concrete
// subclasses: the base defaults are what is under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/audio_effect_x.h"

namespace fwtest {

// The least an AudioEffectX must add to be instantiable.
class PlainEffect : public AudioEffectX {
 public:
  explicit PlainEffect(audioMasterCallback host = nullptr, VstInt32 programs = 1, VstInt32 params = 0)
      : AudioEffectX(host, programs, params) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

// The same on top of the base class alone.
class PlainBaseEffect : public AudioEffect {
 public:
  explicit PlainBaseEffect(audioMasterCallback host = nullptr, VstInt32 programs = 1, VstInt32 params = 0)
      : AudioEffect(host, programs, params) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

// Every host request lands here: a plain function, as a host provides, and a
// static log of what it was asked and what it answered.
struct HostCall {
  AEffect* effect;
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  void* ptr;
  float opt;
};

struct HostRecorder {
  static inline std::vector<HostCall> calls;
  static inline VstIntPtr answer = 0;  // what the host answers every request
  static void reset(VstIntPtr newAnswer = 0) {
    calls.clear();
    answer = newAnswer;
  }
};

inline VstIntPtr VSTCALLBACK recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt) {
  HostRecorder::calls.push_back({effect, opcode, index, value, ptr, opt});
  return HostRecorder::answer;
}

// Tag pointers: the dispatcher's ptr argument, and a value carried as a pointer.
inline char tagP[8];
inline char tagV[8];
inline void* const kP = tagP;
inline void* const kV = tagV;

// Text form of the arguments a recorder receives, so one expected string
// states both the operation and what it was given.
inline std::string num(long long v) { return std::to_string(v); }
inline std::string yn(bool v) { return v ? "true" : "false"; }
inline std::string flt(float v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v));
  return buf;
}
inline std::string tag(const void* p) {
  if (!p) return "0";
  if (p == kP) return "P";
  if (p == kV) return "V";
  return "?";
}

// An editor that logs every call into a shared log and answers `reply`.
class RecordingEditor : public EffectEditor {
 public:
  RecordingEditor(std::vector<std::string>& log, bool& destroyed) : log_(log), destroyed_(destroyed) {}
  ~RecordingEditor() override { destroyed_ = true; }
  bool getRect(void* rect) override { return note("editor.getRect(" + tag(rect) + ")"); }
  bool open(void* ptr) override { return note("editor.open(" + tag(ptr) + ")"); }
  void close() override { note("editor.close()"); }
  void idle() override { note("editor.idle()"); }
  bool onKeyDown(VstKeyCode& key) override { return note("editor.onKeyDown(" + keyText(key) + ")"); }
  bool onKeyUp(VstKeyCode& key) override { return note("editor.onKeyUp(" + keyText(key) + ")"); }
  bool setKnobMode(VstInt32 mode) override { return note("editor.setKnobMode(" + num(mode) + ")"); }

  bool reply = false;

 private:
  static std::string keyText(const VstKeyCode& k) {
    return num(k.character) + "," + num(k.virt) + "," + num(k.modifier);
  }
  bool note(const std::string& s) {
    log_.push_back(s);
    return reply;
  }
  std::vector<std::string>& log_;
  bool& destroyed_;
};

}  // namespace fwtest
