/*
 * Runs a piece of work in a forked child and collects its result over a pipe. runInChild makes the
 * pipe, flushes stdio and forks. The child, in runChild, ties its life to the parent, may silence
 * its output, and keeps the pipe's write end in gParentPipe so that sendToParent can report early.
 * It then runs the work, writes the result or a marked exception message, and calls _exit. The
 * parent reads until end of file or the deadline, which idle moves on with each read. It then
 * reaps the child, killing it once the deadline passes, and sorts the end into a ChildOutcome.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace plinka::host {

namespace {

using Clock = std::chrono::steady_clock;

int gParentPipe = -1;  // in a child: the write end of the pipe to its parent
// The parent splits on the last mark, and only for exit status kThrew, so text sent earlier
// through sendToParent stays in output.
constexpr char kThrowMark = '\x1E';  // before an exception's message, after all else

// Null for any signal not listed; describe then prints the number instead.
const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return nullptr;
  }
}

// Loops over partial writes and retries on EINTR; it gives up quietly on any other error or a
// zero-length write.
void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void runChild(const std::function<std::string()>& work, int fd, const ChildOptions& options,
                           pid_t parent) {
  // Die with the parent: a killed check takes its own helpers with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died between fork and prctl, the child has already been reparented and the death
  // signal would never come, so it leaves at once with 127.
  if (::getppid() != parent) ::_exit(127);
  // If /dev/null cannot be opened, the child keeps the caller's stdout and stderr.
  if (options.quiet) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  // Set before the work runs, so that sendToParent calls made by the work reach this pipe.
  gParentPipe = fd;
  int status = 0;
  std::string out;
  try {
    out = work();
  } catch (const std::exception& e) {
    out = kThrowMark + std::string(e.what());
    status = ChildOutcome::kThrew;
  } catch (...) {
    out = kThrowMark + std::string("an exception of unknown type");
    status = ChildOutcome::kThrew;
  }
  // The result follows whatever was sent earlier, so the parent's output reads as progress first
  // and result last.
  writeAll(fd, out);
  ::close(fd);
  ::_exit(status);
}

}  // namespace

void sendToParent(const std::string& text) {
  if (gParentPipe >= 0) writeAll(gParentPipe, text);
}

std::string ChildOutcome::describe() const {
  switch (end) {
    case End::Exited:
      if (exitCode == 0) return "finished";
      if (exitCode == kThrew) return "threw: " + thrown;
      return "exited with status " + std::to_string(exitCode);
    case End::Signalled: {
      const char* name = signalName(signal);
      std::string text = "crashed with ";
      // An unlisted signal, e.g. 10, reads "crashed with signal 10" followed by the system's
      // description.
      text += name ? name : "signal " + std::to_string(signal);
      if (const char* what = ::strsignal(signal)) text += std::string(" (") + what + ")";
      return text;
    }
    case End::TimedOut: {
      char buf[32];
      // %g drops trailing zeros: a limit of 5.0 prints as "5", and 2.5 as "2.5".
      std::snprintf(buf, sizeof buf, "%g", seconds);
      return std::string(idleLimit ? "made no progress for " : "timed out after ") + buf + " s";
    }
    case End::NotStarted:
      return "could not start a child process: " + output;
  }
  return "unknown";
}

ChildOutcome runInChild(const std::function<std::string()>& work, const ChildOptions& options) {
  ChildOutcome outcome;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of any program the work may exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.output = std::strerror(errno);
    return outcome;
  }
  // Flushes every output stream, so the child does not inherit unwritten buffered text that it
  // could write out a second time.
  std::fflush(nullptr);
  // Taken before fork, so that the child can tell whether it has been reparented.
  const pid_t parent = ::getpid();
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.output = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    runChild(work, fds[1], options, parent);
  }
  ::close(fds[1]);

  // A limit of zero or less means no deadline: msLeft then answers -1, and poll waits
  // indefinitely.
  const bool limited = options.timeoutSeconds > 0.0;
  const Clock::duration limit =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeoutSeconds));
  Clock::time_point deadline = start + limit;
  // Truncates to whole milliseconds: with 0.9 ms left it answers 0, poll returns at once, and the
  // wait counts as timed out.
  auto msLeft = [&]() -> int {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };

  bool timedOut = false;
  char buf[65536];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, msLeft());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timedOut = true;
      break;
    }
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes only once every write end is closed, which is why the parent closed its
    // own copy right after fork.
    if (n <= 0) break;  // end of file: the child is done or gone
    outcome.output.append(buf, static_cast<std::size_t>(n));
    // With idle, each chunk received restarts the full limit from now.
    if (options.idle) deadline = Clock::now() + limit;
  }
  ::close(fds[0]);

  // The pipe closes a moment before the child is reaped; threads the module
  // started may also hold it up at exit.
  if (timedOut) ::kill(pid, SIGKILL);
  // Polling with WNOHANG, instead of blocking, lets the deadline still apply while a child that
  // has closed its pipe is slow to exit.
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (!timedOut && limited && msLeft() == 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Measured from just before fork, so the reading time is included.
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (timedOut) {
    outcome.end = ChildOutcome::End::TimedOut;
    // A timed-out run reports the configured limit rather than the time measured.
    outcome.seconds = options.timeoutSeconds;
    outcome.idleLimit = options.idle;
  } else if (WIFSIGNALED(status)) {
    outcome.end = ChildOutcome::End::Signalled;
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.end = ChildOutcome::End::Exited;
    // -1 when the status shows neither a normal exit nor a signal.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::size_t mark = outcome.output.rfind(kThrowMark);
    // For example, output "step 1" + mark + "boom" with exit 70 becomes output "step 1" and thrown
    // "boom".
    if (outcome.exitCode == ChildOutcome::kThrew && mark != std::string::npos) {
      outcome.thrown = outcome.output.substr(mark + 1);
      outcome.output.resize(mark);
    }
  }
  return outcome;
}

}  // namespace plinka::host
