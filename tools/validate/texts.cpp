/*
 * Reads module texts into a 1024-byte buffer prefilled with 0xA5, then compares bytes against the
 * pattern to find how far the module wrote and where its zero byte lies. TextTally judges each
 * read against the interface's size for that opcode. It keeps the first message and a count for
 * each kind of problem, and reportTo() turns these into one finding per kind.
 */
#include "tools/validate/texts.h"

#include <algorithm>
#include <vector>

namespace plinka::validate {

namespace {

constexpr int kBufferSize = 1024;
// A byte counts as written only if it differs from this value.
constexpr unsigned char kPattern = 0xA5;

}  // namespace

const TextOpcode kTextOpcodes[] = {
    {effGetProgramName, "effGetProgramName", kProgramNameSize, false},
    {effGetParamLabel, "effGetParamLabel", kParamTextSize, false},
    {effGetParamDisplay, "effGetParamDisplay", kParamTextSize, false},
    {effGetParamName, "effGetParamName", kParamTextSize, false},
    {effGetProgramNameIndexed, "effGetProgramNameIndexed", kProgramNameSize, true},
    {effGetEffectName, "effGetEffectName", kEffectNameSize, true},
    {effGetVendorString, "effGetVendorString", kVendorTextSize, true},
    {effGetProductString, "effGetProductString", kVendorTextSize, true},
};
const int kNumTextOpcodes = static_cast<int>(sizeof kTextOpcodes / sizeof kTextOpcodes[0]);

// An opcode not in the table yields the first entry, effGetProgramName.
const TextOpcode& textOpcode(VstInt32 opcode) {
  for (const TextOpcode& op : kTextOpcodes) {
    if (op.opcode == opcode) return op;
  }
  return kTextOpcodes[0];
}

TextRead readText(host::Instance& instance, VstInt32 opcode, VstInt32 index, VstIntPtr value) {
  std::vector<unsigned char> buffer(kBufferSize, kPattern);
  TextRead r;
  r.answer = instance.dispatch(opcode, index, value, buffer.data(), 0.0f);
  // The scan does not stop early, so extent ends at the last changed byte. Example: writing "abc"
  // and its zero gives extent 4.
  for (int i = 0; i < kBufferSize; ++i) {
    if (buffer[static_cast<std::size_t>(i)] != kPattern) {
      r.touched = true;
      r.extent = i + 1;
    }
  }
  // The pattern is not zero, so the first zero byte found is always one the module wrote. Control
  // characters are looked for only before that byte.
  for (int i = 0; i < kBufferSize; ++i) {
    const unsigned char c = buffer[static_cast<std::size_t>(i)];
    if (c == 0) {
      r.terminated = true;
      r.length = i;
      break;
    }
    if (c < 0x20 || c == 0x7F) r.control = true;
  }
  if (r.terminated) r.text.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(r.length));
  return r;
}

void TextTally::note(Kind kind, const std::string& text) {
  if (counts_[kind]++ == 0) first_[kind] = text;
}

std::string TextTally::check(Report& report, const TextRead& read, const TextOpcode& op, const std::string& what) {
  report.count();
  // A declinable opcode that answers 0 and leaves the buffer alone is counted with no finding, and
  // yields an empty text.
  if (op.declinable && read.answer == 0 && !read.touched) return {};  // no text, and it said so
  if (!read.touched) {
    note(kUntouched, what + " left the buffer as it was");
    return {};
  }
  if (!read.terminated) {
    note(kUnterminated, what + " wrote no terminating zero byte within " + std::to_string(kBufferSize) + " bytes");
    return {};
  }
  const std::string shown = "\"" + read.text.substr(0, 40) + (read.text.size() > 40 ? "...\"" : "\"");
  // Characters written before one zero byte, padding included.
  const int written = std::max(read.length, read.extent - 1);
  // These branches are exclusive, with the far overrun tested first. With parameter texts (size
  // 8), length 20 gives FarPast, length 10 gives TooLong, and length 5 with extent 11 gives
  // Overwrite.
  if (written > 2 * op.size) {
    note(kFarPast, what + " wrote " + std::to_string(read.extent) + " bytes for the " + std::to_string(read.length) +
                       "-character text " + shown + " into a buffer of " + std::to_string(op.size + 1));
  } else if (read.length > op.size) {
    note(kTooLong, what + " is " + std::to_string(read.length) + " characters long (" + shown +
                       "), the interface allows " + std::to_string(op.size));
  } else if (read.extent > op.size + 1) {
    note(kOverwrite, what + " wrote " + std::to_string(read.extent) + " bytes for the " + std::to_string(read.length) +
                         "-character text " + shown + " into a buffer of " + std::to_string(op.size + 1));
  }
  // Control characters are checked independently of the size findings.
  if (read.control) note(kControl, what + " holds control characters");
  return read.text;
}

// Faults are reported before poor practice. A count is appended only when a kind occurred more
// than once.
void TextTally::reportTo(Report& report) const {
  auto times = [&](Kind kind) {
    return counts_[kind] > 1 ? " (" + std::to_string(counts_[kind]) + " such texts)" : std::string();
  };
  if (counts_[kUnterminated]) {
    report.fault(first_[kUnterminated] + times(kUnterminated) + ": every text must end with a zero byte");
  }
  if (counts_[kFarPast]) {
    report.fault(first_[kFarPast] + times(kFarPast) +
                 ": more than twice the characters the interface allows overruns the host's buffer by far, "
                 "into memory that is someone else's");
  }
  if (counts_[kTooLong]) {
    report.soft(first_[kTooLong] + times(kTooLong) + ": hosts that give no more room get it cut or overrun");
  }
  if (counts_[kOverwrite]) {
    report.soft(first_[kOverwrite] + times(kOverwrite) + ": bytes past the host's buffer belong to someone else");
  }
  if (counts_[kUntouched]) {
    report.soft(first_[kUntouched] + times(kUntouched) + ": write at least an empty text, hosts do not all clear it");
  }
  if (counts_[kControl]) report.soft(first_[kControl] + times(kControl) + ": uninitialised memory?");
}

}  // namespace plinka::validate
