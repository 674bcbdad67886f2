// What one check found: its sub-checks, a note for the report line, and
// findings of three weights. A check runs in a child process; its report
// travels to the parent as lines of text, streamed as it goes so that a
// crash loses nothing that was already found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plinka::validate {

enum class Severity {
  Fault,  // the module broke its side of the contract: FAIL
  Soft,   // poor practice a host can live with: WARN, FAIL at the strict level
  Warn,   // worth knowing, never a fault (inputs beyond the host contract, a silent instrument): WARN
  Info,   // what the plug-in does that some hosts do not expect, by its own choice: shown on a passing line
};

enum class Status { Pass, Skip, Warn, Fail };

const char* statusWord(Status status);  // "PASS", "SKIP", "WARN", "FAIL"

struct Finding {
  Severity severity;
  std::string text;
};

class Report {
 public:
  // A streaming report sends every line to the parent process as it arises.
  explicit Report(bool streaming = false) : streaming_(streaming) {}

  void count(std::int64_t subchecks = 1) { pendingCount_ += subchecks; }
  void note(const std::string& text);   // shown on a passing line; the last one wins
  void stage(const std::string& text);  // what the check is doing now, for a crash message
  void skip(const std::string& why);    // the check does not apply
  void fault(const std::string& text) { add(Severity::Fault, text); }
  void soft(const std::string& text) { add(Severity::Soft, text); }
  void warn(const std::string& text) { add(Severity::Warn, text); }
  void info(const std::string& text) { add(Severity::Info, text); }
  void add(Severity severity, const std::string& text);
  void finish();  // sends what is pending

  std::int64_t subchecks() const { return subchecks_ + pendingCount_; }
  const std::string& noteText() const { return note_; }
  const std::string& stageText() const { return stage_; }
  const std::vector<Finding>& findings() const { return findings_; }
  bool skipped() const { return !skip_.empty(); }
  const std::string& skipReason() const { return skip_; }
  bool hasFault() const;

  Status status(bool strict) const;
  // The worst finding at this strictness, or the note.
  std::string headline(bool strict) const;

  // Lines of text; parse() takes any run of them, also a stream cut short.
  std::string serialize() const;
  static Report parse(const std::string& text);
  void merge(const Report& other);

 private:
  void send(const std::string& kind, const std::string& text);
  void flushCount();

  bool streaming_;
  std::int64_t subchecks_ = 0;
  std::int64_t pendingCount_ = 0;
  std::string note_, stage_, skip_;
  std::vector<Finding> findings_;
  std::int64_t dropped_ = 0;  // findings beyond the first few of a check
};

}  // namespace plinka::validate
