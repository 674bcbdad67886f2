// Runs a piece of work in a forked child process, so that a crash, a hang or
// module-wide state left behind by a loaded module ends with the child and
// the caller carries on. POSIX only (fork, pipes, signals).
#pragma once

#include <functional>
#include <string>

namespace plinka::host {

struct ChildOutcome {
  enum class End {
    Exited,     // the child returned normally or called exit(); see exitCode
    Signalled,  // a signal ended it; see signal
    TimedOut,   // still running at the deadline, then killed
    NotStarted  // fork or pipe failed; see output for why
  };
  End end = End::NotStarted;
  int exitCode = -1;
  int signal = 0;
  double seconds = 0.0;  // wall time from fork to the end; for TimedOut, the limit
  bool idleLimit = false;  // TimedOut by ChildOptions::idle
  // What the child sent (sendToParent) and what the work returned, or why
  // the child could not be started.
  std::string output;
  // The message of the exception the work threw (exitCode kThrew).
  std::string thrown;

  static constexpr int kThrew = 70;

  // The work returned and the child exited with status 0.
  bool ok() const { return end == End::Exited && exitCode == 0; }
  // One line: "crashed with SIGSEGV (Segmentation fault)", "timed out after
  // 5 s", "made no progress for 5 s", "exited with status 3", "threw: message".
  std::string describe() const;
};

struct ChildOptions {
  double timeoutSeconds = 0.0;  // 0: wait as long as it takes
  // The limit counts from the last thing the child sent (sendToParent), so a
  // long piece of work that reports its progress runs as long as it needs.
  bool idle = false;
  // Send the child's stdout and stderr to /dev/null: modules print.
  bool quiet = true;
};

// Forks; the child runs `work` and hands its result back through a pipe,
// then ends with _exit (no atexit handlers, no static destructors: what the
// parent has buffered is never written twice). The child dies with its
// parent, so nested children end when an outer one is killed. Flushes the
// caller's stdio first. Call it from a thread-free process or from a child
// that has not started threads yet.
ChildOutcome runInChild(const std::function<std::string()>& work, const ChildOptions& options = {});

// Inside a child of runInChild: sends `text` to the parent at once, ahead of
// what the work returns, so that it reaches the parent even if the child
// crashes afterwards. Does nothing outside such a child.
void sendToParent(const std::string& text);

}  // namespace plinka::host
