#include "tools/render/midi_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/render/midi_file.h"

namespace plinka::render {

namespace {

// A render longer than this is a corrupt time stamp, not music.
constexpr std::int64_t kMaxSeconds = 24 * 3600;
// The largest MIDI files in the wild are tens of megabytes.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// Tick to frame conversion. Elapsed time is kept as an exact integer sum of
// ticks times tick weight (microseconds per quarter note, or 1 for SMPTE
// time), so the frame of an event never depends on float rounding or on the
// path by which the sum was formed. Bounds: ticks < 2^64, weights < 2^24, so
// the sum stays below 2^88, and 2 * sum * num (num < 2^34) below 2^123.
class TickClock {
 public:
  using Wide = unsigned __int128;

  TickClock(std::uint16_t division, int sampleRate, const std::vector<MidiTempo>& tempos) : tempos_(tempos) {
    if (division & 0x8000) {
      // SMPTE: frames per second in the high byte (negated), ticks per frame below.
      const int fps = -static_cast<signed char>(division >> 8);
      const int ticksPerFrame = division & 0xFF;
      const bool dropFrame = fps == 29;  // 29.97 frames per second
      num_ = static_cast<Wide>(sampleRate) * (dropFrame ? 1001 : 1);
      den_ = static_cast<Wide>(dropFrame ? 30000 : fps) * static_cast<Wide>(ticksPerFrame);
      smpte_ = true;
      weight_ = 1;  // every tick lasts the same; tempo events do not count
    } else {
      num_ = static_cast<Wide>(sampleRate);
      den_ = static_cast<Wide>(division) * 1000000;
    }
  }

  // Ticks must be asked for in rising order. Rounded to the nearest frame.
  Wide frameAt(std::uint64_t tick) {
    while (!smpte_ && next_ < tempos_.size() && tempos_[next_].tick <= tick) {
      advanceTo(tempos_[next_].tick);
      weight_ = tempos_[next_].microsPerQuarter;
      ++next_;
    }
    advanceTo(tick);
    return (2 * elapsed_ * num_ + den_) / (2 * den_);
  }

 private:
  void advanceTo(std::uint64_t tick) {
    elapsed_ += static_cast<Wide>(tick - tick_) * weight_;
    tick_ = tick;
  }

  const std::vector<MidiTempo>& tempos_;  // sorted by tick
  std::size_t next_ = 0;
  bool smpte_ = false;
  Wide num_ = 0, den_ = 1;
  std::uint64_t tick_ = 0;
  Wide weight_ = 500000;  // 120 beats per minute until the file says otherwise
  Wide elapsed_ = 0;
};

}  // namespace

bool parseScore(const unsigned char* data, std::size_t size, int sampleRate, std::vector<TimedMidi>& score,
                std::vector<std::string>& warnings, std::string& error) {
  score.clear();
  warnings.clear();
  if (sampleRate <= 0 || sampleRate >= (1 << 24)) {  // keeps the clock's products within 128 bits
    error = "sample rate out of range";
    return false;
  }
  MidiFile file;
  MidiWarnings skipped;
  const bool parsed = parseMidiFile(data, size, file, skipped, error);
  warnings = skipped.lines();
  if (!parsed) return false;
  if (file.messages.empty()) {
    error = "no notes or other channel messages to play";
    return false;
  }

  // Tracks play together: merge them by time, keeping file order within a tick.
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(file.messages.begin(), file.messages.end(), byTick);
  std::stable_sort(file.tempos.begin(), file.tempos.end(), byTick);
  TickClock clock(file.division, sampleRate, file.tempos);
  const TickClock::Wide limit = static_cast<TickClock::Wide>(kMaxSeconds) * static_cast<unsigned>(sampleRate);
  score.reserve(file.messages.size());
  for (const MidiMessage& m : file.messages) {
    const TickClock::Wide frame = clock.frameAt(m.tick);
    if (frame > limit) {
      error = "an event at tick " + std::to_string(m.tick) +
              " comes after more than 24 hours; the file's time stamps look corrupt";
      score.clear();
      return false;
    }
    score.push_back({static_cast<std::int64_t>(frame), {m.bytes[0], m.bytes[1], m.bytes[2]}});
  }
  return true;
}

bool readScore(const std::string& path, int sampleRate, std::vector<TimedMidi>& score,
               std::vector<std::string>& warnings, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + (errno == ENOENT ? "no such file" : std::string("cannot read: ") + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = path + ": is a folder, not a MIDI file";
    return false;
  }
  // Read to the end, so pipes and devices work as well as files.
  std::vector<unsigned char> bytes;
  int readErrno = 0;
  for (;;) {
    const std::size_t had = bytes.size();
    if (had > kMaxFileBytes) break;
    bytes.resize(had + 65536);
    const ssize_t n = ::read(fd, bytes.data() + had, 65536);
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    bytes.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) {
      readErrno = n < 0 ? errno : 0;
      break;
    }
  }
  ::close(fd);
  if (readErrno) {
    error = path + ": cannot read: " + std::strerror(readErrno);
    return false;
  }
  if (bytes.size() > kMaxFileBytes) {
    error = path + ": larger than 256 MB; not a MIDI file a renderer can play";
    return false;
  }
  if (!parseScore(bytes.data(), bytes.size(), sampleRate, score, warnings, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace plinka::render
