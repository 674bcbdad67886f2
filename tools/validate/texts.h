// Reading the module's texts the way a host does, into buffers that show
// whether the text ended, how long it was and how much was written.
#pragma once

#include <string>

#include "host/vst_host.h"
#include "tools/validate/report.h"

namespace plinka::validate {

// The longest text the interface allows for each opcode, in characters; the
// host's buffer holds that many and the terminating zero byte.
constexpr int kProgramNameSize = 24;   // effGetProgramName, effGetProgramNameIndexed
constexpr int kParamTextSize = 8;      // effGetParamLabel, effGetParamDisplay, effGetParamName
constexpr int kEffectNameSize = 32;    // effGetEffectName
constexpr int kVendorTextSize = 64;    // effGetVendorString, effGetProductString

struct TextOpcode {
  VstInt32 opcode;
  const char* name;
  int size;         // the longest text the interface allows, in characters
  bool declinable;  // answers 1 when it wrote a text, 0 when it has none
};

// Every text opcode the checks read, in opcode order.
extern const TextOpcode kTextOpcodes[];
extern const int kNumTextOpcodes;
const TextOpcode& textOpcode(VstInt32 opcode);

struct TextRead {
  VstIntPtr answer = 0;
  bool touched = false;     // any byte of the buffer changed
  bool terminated = false;  // a zero byte within the buffer
  int length = 0;           // characters before the zero byte
  int extent = 0;           // bytes from the start to the last one changed, inclusive
  bool control = false;     // the text holds control characters
  std::string text;
};

// Reads one text into a large buffer prefilled with a pattern.
TextRead readText(host::Instance& instance, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0);

// Judges text reads against the interface and keeps each kind of fault once,
// with a count: a missing terminator, and writing more than twice the
// characters the interface allows (a long overrun of the host's buffer), are
// faults; a text a little longer than allowed, a few bytes written past the
// host's buffer, an untouched buffer and control characters are poor
// practice.
class TextTally {
 public:
  // `what` names the text in messages, e.g. "effGetParamName of parameter 3".
  // Counts one sub-check. Returns the text.
  std::string check(Report& report, const TextRead& read, const TextOpcode& op, const std::string& what);
  void reportTo(Report& report) const;

 private:
  enum Kind { kUntouched, kUnterminated, kFarPast, kTooLong, kOverwrite, kControl, kKinds };
  void note(Kind kind, const std::string& text);

  int counts_[kKinds] = {};
  std::string first_[kKinds];
};

}  // namespace plinka::validate
