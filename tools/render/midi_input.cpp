#include "tools/render/midi_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// portSMF's event-level reader: it decodes chunks, delta times, running status
// and meta events, and calls back once per event.
#include <mfmidi.h>

namespace plinka::render {

namespace {

// A render longer than this is a corrupt time stamp, not music.
constexpr std::int64_t kMaxSeconds = 24 * 3600;

struct RawMessage {
  long tick;
  unsigned char bytes[3];
};

struct TempoChange {
  long tick;
  long microsPerQuarter;
};

class Collector : public Midifile_reader {
 public:
  explicit Collector(std::FILE* file) : file_(file) {}
  ~Collector() { finalize(); }

  std::FILE* file_;
  bool headerSeen = false;
  bool hitEnd = false;         // the reader asked for a byte past the end
  std::string firstError;      // the reader's own words
  unsigned char magic[4] = {};
  long bytesRead = 0;
  int format = 0, tracks = 0, division = 0;
  std::vector<RawMessage> messages;  // track after track, in file order
  std::vector<TempoChange> tempos;

 protected:
  void* Mf_malloc(size_t size) override { return std::malloc(size); }
  void Mf_free(void* p, size_t) override { std::free(p); }
  int Mf_getc() override {
    const int c = std::getc(file_);
    if (c == EOF) {
      hitEnd = true;
      return c;
    }
    if (bytesRead < 4) magic[bytesRead] = static_cast<unsigned char>(c);
    ++bytesRead;
    return c;
  }
  void Mf_error(char* message) override {
    if (firstError.empty()) firstError = message ? message : "unreadable data";
  }
  void Mf_header(int f, int n, int d) override {
    headerSeen = true;
    format = f;
    tracks = n;
    division = d;
  }
  // Files (and the writers that make them) spell most note-offs as note-ons
  // of velocity 0 for the sake of running status. That is a note-off by the
  // MIDI rules, sent as one, with the release velocity MIDI assumes when
  // there is none: instruments that pluck on every 0x9n must not hear a pluck.
  void Mf_on(int c, int a, int b) override {
    if (b == 0) {
      add(0x80, c, a, 64);
    } else {
      add(0x90, c, a, b);
    }
  }
  void Mf_off(int c, int a, int b) override { add(0x80, c, a, b); }
  void Mf_pressure(int c, int a, int b) override { add(0xA0, c, a, b); }
  void Mf_controller(int c, int a, int b) override { add(0xB0, c, a, b); }
  void Mf_pitchbend(int c, int lsb, int msb) override { add(0xE0, c, lsb, msb); }
  void Mf_program(int c, int a) override { add(0xC0, c, a, 0); }
  void Mf_chanpressure(int c, int a) override { add(0xD0, c, a, 0); }
  void Mf_tempo(int micros) override { tempos.push_back({Mf_currtime, micros}); }

  // Everything else shapes no sound.
  void Mf_starttrack() override {}
  void Mf_endtrack() override {}
  void Mf_chanprefix(int) override {}
  void Mf_portprefix(int) override {}
  void Mf_eot() override {}
  void Mf_sysex(int, unsigned char*) override {}
  void Mf_arbitrary(int, unsigned char*) override {}
  void Mf_metamisc(int, int, unsigned char*) override {}
  void Mf_seqnum(int) override {}
  void Mf_smpte(int, int, int, int, int) override {}
  void Mf_timesig(int, int, int, int) override {}
  void Mf_keysig(int, int) override {}
  void Mf_sqspecific(int, unsigned char*) override {}
  void Mf_text(int, int, unsigned char*) override {}

 private:
  void add(int status, int channel, int data1, int data2) {
    messages.push_back({Mf_currtime,
                        {static_cast<unsigned char>(status | (channel & 0x0F)),
                         static_cast<unsigned char>(data1 & 0x7F), static_cast<unsigned char>(data2 & 0x7F)}});
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Tick to frame conversion. Elapsed time is kept as an exact integer sum of
// ticks times tick weight (microseconds per quarter note, or 1 for SMPTE
// time), so the frame of an event never depends on float rounding or on the
// path by which the sum was formed.
class TickClock {
 public:
  TickClock(int division, int sampleRate, std::vector<TempoChange> tempos)
      : tempos_(std::move(tempos)) {
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    if (division & 0x8000) {
      // SMPTE: frames per second in the high byte (negated), ticks per frame below.
      const int fps = -static_cast<signed char>(division >> 8);
      const int ticksPerFrame = division & 0xFF;
      const bool dropFrame = fps == 29;  // 29.97 frames per second
      num_ = static_cast<Wide>(sampleRate) * (dropFrame ? 1001 : 1);
      den_ = static_cast<Wide>(dropFrame ? 30000 : fps) * ticksPerFrame;
      smpte_ = true;
      weight_ = 1;  // every tick lasts the same; tempo events do not count
    } else {
      num_ = sampleRate;
      den_ = static_cast<Wide>(division) * 1000000;
    }
  }

  bool valid() const { return den_ > 0; }

  // Ticks must be asked for in rising order.
  std::int64_t frameAt(long tick) {
    while (!smpte_ && next_ < tempos_.size() && tempos_[next_].tick <= tick) {
      advanceTo(tempos_[next_].tick);
      weight_ = tempos_[next_].microsPerQuarter;
      ++next_;
    }
    advanceTo(tick);
    // Rounded to the nearest frame; absurd times saturate and are refused later.
    const Wide frame = (2 * elapsed_ * num_ + den_) / (2 * den_);
    const Wide limit = static_cast<Wide>(1) << 62;
    return static_cast<std::int64_t>(frame < limit ? frame : limit);
  }

 private:
  using Wide = __int128;

  void advanceTo(long tick) {
    elapsed_ += static_cast<Wide>(tick - tick_) * weight_;
    tick_ = tick;
  }

  std::vector<TempoChange> tempos_;
  std::size_t next_ = 0;
  bool smpte_ = false;
  Wide num_ = 0, den_ = 0;
  long tick_ = 0;
  Wide weight_ = 500000;  // 120 beats per minute until the file says otherwise
  Wide elapsed_ = 0;
};

}  // namespace

bool readScore(const std::string& path, int sampleRate, Score& score, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a MIDI file";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    error = path + ": empty file";
    return false;
  }

  Collector reader(file.get());
  reader.midifile();
  if (std::ferror(file.get())) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  if (!reader.firstError.empty() || !reader.headerSeen) {
    const bool midiMagic = reader.bytesRead >= 4 && std::memcmp(reader.magic, "MThd", 4) == 0;
    const bool magicPrefix =
        std::memcmp(reader.magic, "MThd", static_cast<std::size_t>(std::min(reader.bytesRead, 4L))) == 0;
    if (reader.bytesRead == 0) {
      error = path + ": empty file";
    } else if (!midiMagic && !(reader.hitEnd && magicPrefix)) {
      error = path + ": not a MIDI file (no MThd header)";
    } else if (reader.hitEnd) {
      error = path + ": truncated MIDI file (ends inside " + (reader.headerSeen ? "a track)" : "the header)");
    } else {
      error = path + ": corrupt MIDI file: " + reader.firstError;
    }
    return false;
  }
  if (reader.format > 1) {
    error = path + ": MIDI format " + std::to_string(reader.format) +
            " (independent sequences) is not supported; use format 0 or 1";
    return false;
  }
  TickClock clock(reader.division, sampleRate, std::move(reader.tempos));
  if (!clock.valid()) {
    error = path + ": corrupt MIDI file: time division is 0";
    return false;
  }
  if (reader.messages.empty()) {
    error = path + ": no notes or other channel messages to play";
    return false;
  }

  // Tracks play together: merge them by time, keeping file order within a tick.
  std::stable_sort(reader.messages.begin(), reader.messages.end(),
                   [](const RawMessage& a, const RawMessage& b) { return a.tick < b.tick; });
  score.messages.clear();
  score.messages.reserve(reader.messages.size());
  for (const RawMessage& m : reader.messages) {
    TimedMessage t{clock.frameAt(m.tick), {m.bytes[0], m.bytes[1], m.bytes[2]}};
    score.messages.push_back(t);
  }
  score.lastFrame = score.messages.back().frame;
  if (score.lastFrame > kMaxSeconds * sampleRate) {
    error = path + ": the last event comes after more than 24 hours; time stamps look corrupt";
    return false;
  }
  score.format = reader.format;
  score.tracks = reader.tracks;
  return true;
}

}  // namespace plinka::render
