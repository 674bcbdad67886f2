#include "tools/render/audio_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>

namespace plinka::render {

namespace {

// The signals that end a render from outside. A file size limit (ulimit -f)
// sends SIGXFSZ to the writer.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// The file the signal handler removes. Written only while signals are blocked.
char gTempPath[PATH_MAX];
volatile std::sig_atomic_t gTempArmed = 0;

// Runs with every interrupt blocked (the action's mask), so a second signal,
// or the same one again, waits until this one has cleaned up; then the
// original signal is delivered with its default action, and the exit status
// says which signal it was.
void onInterrupt(int signal) {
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
  ::raise(signal);  // pending while blocked...
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // ...and delivered here
}

// Runs `f` with the interrupt signals held back, so the handler never sees the
// temporary path half-written or a file that has already been renamed.
template <typename F>
void withInterruptsBlocked(F f) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kInterrupts) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  f();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// A temporary name beside the final one that fits wherever the final name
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

}  // namespace

AudioFileWriter::~AudioFileWriter() { discard(); }

bool AudioFileWriter::open(const std::string& path, const OutputFormat& format, int channels, int sampleRate,
                           float gain, std::string& error) {
  discard();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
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
    if (fd >= 0) {
      std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
      gTempArmed = 1;
    }
  });
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(openErrno);
    return false;
  }
  tempPath_ = temp;
  path_ = path;
  fd_ = fd;

  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format.sfFormat;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    error = path + ": cannot write: " + sf_strerror(nullptr);
    discard();
    return false;
  }
  // The peak chunk carries a time stamp; without it equal renders give equal files.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (format.clips) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  channels_ = channels;
  gain_ = gain;
  level_ = SignalLevel{};
  chunk_.clear();
  return true;
}

bool AudioFileWriter::write(const float* const* channels, int frames, std::string& error) {
  return chunk_.add(channels, channels_, frames, gain_, level_, [&] { return flush(error); });
}

bool AudioFileWriter::flush(std::string& error) {
  const int frames = chunk_.pending();
  if (frames > 0 && sf_writef_float(file_, chunk_.data(), frames) != frames) {
    error = path_ + ": cannot write: " + sf_strerror(file_);
    return false;
  }
  chunk_.clear();
  return true;
}

bool AudioFileWriter::writeInterleaved(float* samples, int frames, std::string& error) {
  if (!flush(error)) return false;
  const float* in[] = {samples};
  interleave(in, 1, frames * channels_, gain_, samples, level_);
  if (sf_writef_float(file_, samples, frames) != frames) {
    error = path_ + ": cannot write: " + sf_strerror(file_);
    return false;
  }
  return true;
}

bool AudioFileWriter::commit(std::string& error) {
  if (!flush(error)) {
    discard();
    return false;
  }
  std::string why;
  const int sfError = sf_close(file_);
  file_ = nullptr;
  if (sfError != 0) {
    why = sf_error_number(sfError);
  } else if (::fsync(fd_) != 0) {  // on disk before the name says it is complete
    why = std::strerror(errno);
  }
  if (::close(fd_) != 0 && why.empty()) why = std::strerror(errno);
  fd_ = -1;
  if (!why.empty()) {
    error = path_ + ": cannot write: " + why;
    discard();
    return false;
  }
  int renamed = 0;
  int renameErrno = 0;
  withInterruptsBlocked([&] {
    renamed = ::rename(tempPath_.c_str(), path_.c_str());
    renameErrno = errno;
    if (renamed == 0) gTempArmed = 0;
  });
  if (renamed != 0) {
    error = path_ + ": cannot write: " + std::strerror(renameErrno);
    discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

void AudioFileWriter::discard() {
  chunk_.clear();
  if (file_) {
    sf_close(file_);
    file_ = nullptr;
  }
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

SampleSpool::~SampleSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool SampleSpool::open(const std::string& outputPath, int channels, std::string& error) {
  const std::size_t slash = outputPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : outputPath.substr(0, slash == 0 ? 1 : slash);
  path_ = outputPath;
  channels_ = channels;
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // File systems without unnamed files: a named one, unlinked at once.
    std::string temp;
    if (!temporaryTemplate(outputPath, temp)) {
      error = outputPath + ": path too long";
      return false;
    }
    withInterruptsBlocked([&] {
      fd_ = ::mkstemp(temp.data());
      if (fd_ >= 0) ::unlink(temp.c_str());
    });
  }
  if (fd_ < 0) {
    error = outputPath + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool SampleSpool::write(const float* const* channels, int frames, std::string& error) {
  return chunk_.add(channels, channels_, frames, 1.0f, level_, [&] { return flush(error); });
}

bool SampleSpool::flush(std::string& error) {
  const char* bytes = reinterpret_cast<const char*>(chunk_.data());
  std::size_t left = static_cast<std::size_t>(chunk_.pending()) * static_cast<std::size_t>(channels_) * sizeof(float);
  while (left > 0) {
    const ssize_t n = ::write(fd_, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path_ + ": cannot write the render's first pass: " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  chunk_.clear();
  return true;
}

bool SampleSpool::replay(AudioFileWriter& writer, std::string& error) {
  if (!flush(error)) return false;
  constexpr int kFrames = 16384;
  buffer_.resize(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(channels_));
  const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error = path_ + ": cannot read back the render's first pass: " + std::strerror(errno);
    return false;
  }
  std::size_t have = 0;  // bytes in buffer_
  for (;;) {
    const ssize_t n = ::read(fd_, reinterpret_cast<char*>(buffer_.data()) + have, kFrames * frameBytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path_ + ": cannot read back the render's first pass: " + std::strerror(errno);
      return false;
    }
    have += static_cast<std::size_t>(n);
    const int frames = static_cast<int>(have / frameBytes);
    if (n == 0 || frames == kFrames) {
      if (frames > 0 && !writer.writeInterleaved(buffer_.data(), frames, error)) return false;
      if (n == 0) return true;
      have = 0;
    }
  }
}

void installInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int s : kInterrupts) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // the handler itself restores the default action, after cleaning up
  for (int s : kInterrupts) sigaction(s, &action, nullptr);
}

}  // namespace plinka::render
