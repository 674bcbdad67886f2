#include "tools/render/audio_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

namespace plinka::render {

namespace {

// The file the signal handler removes. Written only while signals are blocked.
char gTempPath[4096];
volatile std::sig_atomic_t gTempArmed = 0;

void onInterrupt(int signal) {
  if (gTempArmed) ::unlink(gTempPath);
  // SA_RESETHAND restored the default action: the signal now ends the process
  // once this handler returns.
  ::raise(signal);
}

// Runs `f` with the interrupt signals held back, so the handler never sees the
// temporary path half-written or a file that has already been renamed.
template <typename F>
void withInterruptsBlocked(F f) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  f();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

SF_FORMAT_INFO formatInfo(int command, int index) {
  SF_FORMAT_INFO info{};
  info.format = index;
  sf_command(nullptr, command, &info, sizeof info);
  return info;
}

std::string subtypeName(int subtype) {
  SF_FORMAT_INFO info{};
  info.format = subtype;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "?";
  return info.name;
}

// "WAV (Microsoft)" -> "WAV"
std::string shortName(const char* name) {
  std::string s = name ? name : "?";
  return s.substr(0, s.find(" ("));
}

// Common spellings libsndfile lists under another extension, with the
// encoding they imply when it is not the default.
struct Alias {
  const char* name;
  const char* extension;
  int subtype;
};
constexpr Alias kAliases[] = {
    {"aif", "aiff", 0},
    {"aifc", "aiff", 0},
    {"wave", "wav", 0},
    {"ogg", "oga", 0},
    {"opus", "oga", SF_FORMAT_OPUS},
    {"mp3", "m1a", SF_FORMAT_MPEG_LAYER_III},
};

}  // namespace

bool resolveFormat(const std::string& path, const std::string& formatName, const std::string& bits,
                   int channels, int sampleRate, OutputFormat& format, std::string& error) {
  const bool explicitFormat = !formatName.empty();
  std::string name = lower(explicitFormat ? formatName : extensionOf(path));
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  if (name.empty()) {
    error = path + ": no file extension to choose the audio format by; add one (.wav, .flac, ...) or use --format";
    return false;
  }
  int preferred = 0;
  for (const Alias& a : kAliases) {
    if (name == a.name) {
      name = a.extension;
      preferred = a.subtype;
    }
  }

  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  SF_FORMAT_INFO major{};
  std::string known;
  for (int i = 0; i < count; ++i) {
    const SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, i);
    const std::string ext = info.extension ? info.extension : "";
    // Several containers share an extension (wav): libsndfile lists the usual one first.
    if (!major.format && ext == name) major = info;
    if (known.find(" " + ext + ",") == std::string::npos) known += " " + ext + ",";
  }
  if (!major.format) {
    known.pop_back();
    error = path + ": unknown audio format '" + name + "'" + (explicitFormat ? " given by --format" : "") +
            " (known:" + known + ")";
    return false;
  }

  SF_INFO probe{};
  probe.channels = channels;
  probe.samplerate = sampleRate;
  auto holds = [&](int subtype) {
    probe.format = (major.format & SF_FORMAT_TYPEMASK) | subtype;
    return subtype && sf_format_check(&probe);
  };
  const std::string container = shortName(major.name);

  int subtype = 0;
  if (!bits.empty()) {
    const int wanted = bits == "16" ? SF_FORMAT_PCM_16 : bits == "24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    if (preferred || !holds(wanted)) {
      error = path + ": " + container + " files cannot hold --bits " + bits + " samples";
      return false;
    }
    subtype = wanted;
  } else {
    for (int candidate : {preferred, int{SF_FORMAT_FLOAT}, int{SF_FORMAT_PCM_24}, int{SF_FORMAT_PCM_16},
                          int{SF_FORMAT_VORBIS}, int{SF_FORMAT_MPEG_LAYER_III}}) {
      if (holds(candidate)) {
        subtype = candidate;
        break;
      }
    }
    if (!subtype) {
      error = path + ": cannot write " + container + " with " + std::to_string(channels) + " channels at " +
              std::to_string(sampleRate) + " Hz";
      return false;
    }
  }
  format.sfFormat = (major.format & SF_FORMAT_TYPEMASK) | subtype;
  format.description = container + ", " + subtypeName(subtype);
  format.clips = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
  return true;
}

AudioFileWriter::~AudioFileWriter() { discard(); }

bool AudioFileWriter::open(const std::string& path, const OutputFormat& format, int channels, int sampleRate,
                           float gain, std::string& error) {
  discard();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX";
  if (temp.size() >= sizeof gTempPath) {
    error = path + ": path too long";
    return false;
  }

  int fd = -1;
  withInterruptsBlocked([&] {
    fd = ::mkstemp(temp.data());
    if (fd >= 0) {
      std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
      gTempArmed = 1;
    }
  });
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  tempPath_ = temp;
  path_ = path;

  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format.sfFormat;
  fd_ = fd;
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
  peak_ = 0.0f;
  return true;
}

bool AudioFileWriter::write(const float* const* channels, int frames, std::string& error) {
  interleaved_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
  float* out = interleaved_.data();
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels_; ++c) {
      const float v = gain_ == 1.0f ? channels[c][i] : channels[c][i] * gain_;
      peak_ = std::max(peak_, std::fabs(v));
      *out++ = v;
    }
  }
  if (sf_writef_float(file_, interleaved_.data(), frames) != frames) {
    error = path_ + ": cannot write: " + sf_strerror(file_);
    return false;
  }
  return true;
}

bool AudioFileWriter::commit(std::string& error) {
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

void installInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

}  // namespace plinka::render
