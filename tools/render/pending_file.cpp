#include "tools/render/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace plinka::render {

namespace {

// The signals that end a render from outside. A file size limit (ulimit -f)
// sends SIGXFSZ to the writer.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
// And those a plug-in ends it with. Caught only while a named stand-in
// exists: elsewhere they are left to whatever reports them (a sanitizer).
constexpr int kCrashes[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The named file the signal handler removes. Written only while signals are
// blocked.
char gTempPath[PATH_MAX];
volatile std::sig_atomic_t gTempArmed = 0;
bool gCrashesCaught = false;

// Runs with every interrupt blocked (the action's mask), so a second signal,
// or the same one again, waits until this one has cleaned up; then the
// original signal is delivered with its default action, and the exit status
// says which signal it was.
void onSignal(int signal) {
  if (gTempArmed) {
    ::unlink(gTempPath);
    gTempArmed = 0;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);                             // pending while blocked...
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // ...and delivered here
}

void catchSignals(const int* signals, std::size_t count) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kInterrupts) sigaddset(&action.sa_mask, s);
  for (int s : kCrashes) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // the handler itself restores the default action, after cleaning up
  for (std::size_t i = 0; i < count; ++i) ::sigaction(signals[i], &action, nullptr);
}

// Runs `f` with the interrupt signals held back, so the handler never sees the
// named path half-written or a file that has already been renamed.
template <typename F>
void withInterruptsBlocked(F f) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kInterrupts) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  f();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Call with interrupts blocked.
void arm(const std::string& path) {
  std::memcpy(gTempPath, path.c_str(), path.size() + 1);
  gTempArmed = 1;
  if (!gCrashesCaught) {
    catchSignals(kCrashes, std::size(kCrashes));
    gCrashesCaught = true;
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// A hidden name beside the final one that fits wherever the final name
// fits: the base name is shortened when the suffix would pass the file
// system's limit on a name or the system's limit on a path.
bool temporaryTemplate(const std::string& path, std::string& temp) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t maxName = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
  const std::size_t maxPath = sizeof gTempPath - 1;
  constexpr std::size_t kExtra = 8;  // "." before, ".XXXXXX" after
  if (folder.size() + kExtra >= maxPath) return false;
  const std::size_t keep = std::min({base.size(), maxName - kExtra, maxPath - folder.size() - kExtra});
  temp = folder + "." + base.substr(0, keep) + ".XXXXXX";
  return true;
}

// Kernels and file systems without unnamed files say so in one of these.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// mkstemp makes the file private; the result gets the usual permissions.
void usualPermissions(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

bool PendingFile::open(const std::string& path, std::string& error) {
  discard();
  // Opened with the mode a new file gets; the umask applies as usual.
  const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && noUnnamedFiles(errno)) return openNamed(path, error);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

bool PendingFile::openNamed(const std::string& path, std::string& error) {
  discard();
  std::string temp;
  if (!temporaryTemplate(path, temp)) {
    error = path + ": path too long";
    return false;
  }
  int fd = -1;
  int openErrno = 0;
  withInterruptsBlocked([&] {
    fd = ::mkstemp(temp.data());
    openErrno = errno;
    if (fd >= 0) arm(temp);
  });
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(openErrno);
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  usualPermissions(fd);
  fd_ = fd;
  path_ = path;
  tempPath_ = temp;
  return true;
}

bool PendingFile::write(const std::vector<unsigned char>& bytes, std::string& error) {
  const unsigned char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path_ + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// An unnamed file gets its name by a hard link through /proc (or, without
// /proc, by AT_EMPTY_PATH, which needs a privilege). A link cannot replace a
// file: then it goes under a hidden name first and is renamed over the old
// one, so the old file stays whole until the new one takes its place.
bool PendingFile::linkIntoPlace(std::string& why) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  auto linkTo = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    return errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  };
  bool done = false;
  withInterruptsBlocked([&] {
    if (linkTo(path_)) {
      done = true;
      return;
    }
    if (errno != EEXIST) {
      why = std::strerror(errno);
      return;
    }
    std::string temp;
    if (!temporaryTemplate(path_, temp)) {
      why = "path too long";
      return;
    }
    // mkstemp picks a free name; it is given up again for the link to take.
    const int reserved = ::mkstemp(temp.data());
    if (reserved < 0) {
      why = std::strerror(errno);
      return;
    }
    ::close(reserved);
    arm(temp);
    ::unlink(temp.c_str());
    if (!linkTo(temp)) {
      why = std::strerror(errno);
    } else if (::rename(temp.c_str(), path_.c_str()) != 0) {
      why = std::strerror(errno);
      ::unlink(temp.c_str());
    } else {
      done = true;
    }
    gTempArmed = 0;
  });
  return done;
}

bool PendingFile::commit(std::string& error) {
  std::string why;
  if (::fsync(fd_) != 0) why = std::strerror(errno);  // on disk before the name says it is complete
  if (why.empty()) {
    if (tempPath_.empty()) {
      linkIntoPlace(why);
    } else {
      withInterruptsBlocked([&] {
        if (::rename(tempPath_.c_str(), path_.c_str()) == 0) {
          gTempArmed = 0;
          tempPath_.clear();
        } else {
          why = std::strerror(errno);
        }
      });
    }
  }
  if (::close(fd_) != 0 && why.empty()) why = std::strerror(errno);
  fd_ = -1;
  if (!why.empty()) {
    error = path_ + ": cannot write: " + why;
    discard();
    return false;
  }
  return true;
}

void PendingFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    withInterruptsBlocked([&] {
      ::unlink(tempPath_.c_str());
      gTempArmed = 0;
    });
    tempPath_.clear();
  }
}

int openScratch(const std::string& path, std::string& error) {
  int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && noUnnamedFiles(errno)) {
    std::string temp;
    if (!temporaryTemplate(path, temp)) {
      error = path + ": path too long";
      return -1;
    }
    withInterruptsBlocked([&] {
      fd = ::mkstemp(temp.data());
      if (fd >= 0) ::unlink(temp.c_str());
    });
  }
  if (fd < 0) error = path + ": cannot write: " + std::strerror(errno);
  return fd;
}

void installInterruptCleanup() { catchSignals(kInterrupts, std::size(kInterrupts)); }

}  // namespace plinka::render
