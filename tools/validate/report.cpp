/*
 * Collects what one check finds and, when streaming, sends each piece to the parent process as a
 * "kind text" line the moment it arises. Sub-check counts are held back and sent as one "sub" line
 * just before the next stage or finding, or at finish(). serialize() writes the same line format,
 * so parse() rebuilds a report from either source, including a stream that stopped part-way.
 * status() and headline() rank findings by a weight that depends on strictness.
 */
#include "tools/validate/report.h"

#include <algorithm>
#include <sstream>

#include "host/child_process.h"

namespace plinka::validate {

namespace {

// Once 40 findings are stored, add() keeps only a count in dropped_ and streams "dropped 1" in
// place of the text.
constexpr std::size_t kMaxFindings = 40;  // per check; the rest are only counted

// Every field travels as a single line, so a newline inside a text would otherwise start a line
// that parse() reads as a separate entry.
std::string oneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return s;
}

// Weight 3 means Fail, 2 Warn and 1 Info. Soft rises to 3 only at the strict level.
int weight(Severity s, bool strict) {
  switch (s) {
    case Severity::Fault: return 3;
    case Severity::Soft: return strict ? 3 : 2;
    case Severity::Warn: return 2;
    case Severity::Info: return 1;
  }
  return 0;
}

const char* kindWord(Severity s) {
  switch (s) {
    case Severity::Fault: return "fault";
    case Severity::Soft: return "soft";
    case Severity::Warn: return "warn";
    case Severity::Info: return "information";
  }
  return "warn";
}

// The reverse of kindWord(). Unknown kinds return false, so parse() skips lines it does not
// recognise.
bool severityOf(const std::string& kind, Severity& s) {
  for (Severity each : {Severity::Fault, Severity::Soft, Severity::Warn, Severity::Info}) {
    if (kind == kindWord(each)) {
      s = each;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* statusWord(Status status) {
  switch (status) {
    case Status::Pass: return "PASS";
    case Status::Skip: return "SKIP";
    case Status::Warn: return "WARN";
    case Status::Fail: return "FAIL";
  }
  return "?";
}

void Report::send(const std::string& kind, const std::string& text) {
  if (streaming_) host::sendToParent(kind + " " + oneLine(text) + "\n");
}

// Many count() calls between two findings become a single "sub N" line. subchecks() adds the
// pending part, so reading the total needs no flush.
void Report::flushCount() {
  if (pendingCount_ == 0) return;
  subchecks_ += pendingCount_;
  send("sub", std::to_string(pendingCount_));
  pendingCount_ = 0;
}

void Report::note(const std::string& text) {
  note_ = oneLine(text);
  send("note", note_);
}

void Report::stage(const std::string& text) {
  flushCount();
  stage_ = oneLine(text);
  send("stage", stage_);
}

void Report::skip(const std::string& why) {
  skip_ = oneLine(why);
  send("skip", skip_);
}

// Flushing first sends the sub-checks counted before this finding ahead of it in the stream.
void Report::add(Severity severity, const std::string& text) {
  flushCount();
  if (findings_.size() >= kMaxFindings) {
    ++dropped_;
    send("dropped", "1");
    return;
  }
  findings_.push_back({severity, oneLine(text)});
  send(kindWord(severity), findings_.back().text);
}

void Report::finish() { flushCount(); }

bool Report::hasFault() const {
  return std::any_of(findings_.begin(), findings_.end(),
                     [](const Finding& f) { return f.severity == Severity::Fault; });
}

// Example: one Soft and one Info finding give worst 2 (Warn) when not strict and 3 (Fail) when
// strict. With only Info findings, or none, a skip reason gives Skip.
Status Report::status(bool strict) const {
  int worst = 0;
  for (const Finding& f : findings_) worst = std::max(worst, weight(f.severity, strict));
  if (worst == 3) return Status::Fail;
  if (worst == 2) return Status::Warn;
  return skipped() ? Status::Skip : Status::Pass;
}

std::string Report::headline(bool strict) const {
  int worst = 0;
  const Finding* first = nullptr;
  for (const Finding& f : findings_) {
    const int w = weight(f.severity, strict);
    // Strict > keeps the earliest finding among those of equal weight.
    if (w > worst) {
      worst = w;
      first = &f;
    }
  }
  // Counts every other finding, dropped ones included: 3 stored plus 2 dropped, with one shown,
  // gives " (and 4 more findings)".
  const std::size_t more = findings_.size() + static_cast<std::size_t>(dropped_) - (first ? 1 : 0);
  const std::string andMore =
      more > 0 ? " (and " + std::to_string(more) + " more finding" + (more == 1 ? ")" : "s)") : std::string();
  if (!first) return skipped() ? skip_ : note_;
  // Information goes beside what the check did, not in its place.
  if (worst == weight(Severity::Info, strict)) {
    const std::string base = skipped() ? skip_ : note_;
    return (base.empty() ? first->text : base + "; " + first->text) + andMore;
  }
  return first->text + andMore;
}

std::string Report::serialize() const {
  std::ostringstream out;
  if (subchecks()) out << "sub " << subchecks() << "\n";
  if (!note_.empty()) out << "note " << note_ << "\n";
  if (!stage_.empty()) out << "stage " << stage_ << "\n";
  if (!skip_.empty()) out << "skip " << skip_ << "\n";
  for (const Finding& f : findings_) {
    out << kindWord(f.severity) << ' ' << f.text << "\n";
  }
  if (dropped_) out << "dropped " << dropped_ << "\n";
  return out.str();
}

// sub and dropped lines are summed, because a stream carries many of them. For note, stage and
// skip, the last line wins.
Report Report::parse(const std::string& text) {
  Report r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string kind = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    if (kind == "sub") {
      r.subchecks_ += std::stoll(rest);
    } else if (kind == "note") {
      r.note_ = rest;
    } else if (kind == "stage") {
      r.stage_ = rest;
    } else if (kind == "skip") {
      r.skip_ = rest;
    } else if (kind == "dropped") {
      r.dropped_ += std::stoll(rest);
    } else if (Severity s; severityOf(kind, s)) {
      r.findings_.push_back({s, rest});
    }
  }
  return r;
}

// Findings go through add(), so they count toward this report's cap of 40 and are streamed again
// when this report streams.
void Report::merge(const Report& other) {
  count(other.subchecks());
  for (const Finding& f : other.findings_) add(f.severity, f.text);
  if (other.dropped_) {
    dropped_ += other.dropped_;
    send("dropped", std::to_string(other.dropped_));
  }
}

}  // namespace plinka::validate
