#include "tools/render/midi_file.h"

#include <cstdio>
#include <cstring>

namespace plinka::render {

namespace {

// Kinds of skipped event, each told once.
enum WarningKind {
  kTempoLength,
  kTempoZero,
  kMetaLength,
  kEndOfTrackData,
  kEventPastTrackEnd,
};

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Big-endian fields and variable-length quantities within [pos, end). No
// read ever passes `end`.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t pos, std::size_t end) : data_(data), pos_(pos), end_(end) {}

  std::size_t pos() const { return pos_; }
  std::size_t left() const { return end_ - pos_; }
  bool atEnd() const { return pos_ >= end_; }
  unsigned char peek() const { return data_[pos_]; }
  unsigned char next() { return data_[pos_++]; }
  void skip(std::size_t n) { pos_ += n; }
  const unsigned char* here() const { return data_ + pos_; }

  std::uint32_t big(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | next();
    return v;
  }

  enum class Vlq { kOk, kTooLong, kCut };
  // At most four bytes, 28 bits: a longer quantity is no MIDI number.
  Vlq vlq(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return Vlq::kCut;
      const unsigned char b = next();
      value = (value << 7) | (b & 0x7Fu);
      if (!(b & 0x80)) return Vlq::kOk;
    }
    return Vlq::kTooLong;
  }

 private:
  const unsigned char* data_;
  std::size_t pos_;
  std::size_t end_;
};

// Meta events of a fixed size, by type. Their content shapes no sound, but a
// wrong size says the writer got something wrong, and the musician hears of it.
struct MetaSize {
  unsigned char type;
  std::uint32_t size;
  const char* name;
};
constexpr MetaSize kMetaSizes[] = {
    {0x20, 1, "channel prefix"},   {0x21, 1, "port"},           {0x54, 5, "SMPTE offset"},
    {0x58, 4, "time signature"},   {0x59, 2, "key signature"},
};

class TrackReader {
 public:
  TrackReader(const unsigned char* data, std::size_t begin, std::size_t end, int track, MidiFile& file,
              MidiWarnings& warnings)
      : in_(data, begin, end), track_(track), file_(file), warnings_(warnings) {}

  bool read(std::string& error) {
    std::uint64_t tick = 0;
    unsigned char running = 0;  // kept across meta and sysex events: a data byte there can only mean this
    while (!in_.atEnd()) {
      const std::size_t eventStart = in_.pos();
      std::uint32_t delta = 0;
      switch (in_.vlq(delta)) {
        case Reader::Vlq::kOk:
          break;
        case Reader::Vlq::kTooLong:
          return fail(error, eventStart, "delta time longer than four bytes");
        case Reader::Vlq::kCut:
          return cut(eventStart, tick);
      }
      tick += delta;  // 2^28 per event, 2^32 events at most: no wrap in 64 bits
      if (in_.atEnd()) return cut(eventStart, tick);

      const std::size_t statusAt = in_.pos();
      unsigned char status = in_.peek();
      if (status & 0x80) {
        in_.skip(1);
      } else if (running) {
        status = running;
      } else {
        return fail(error, statusAt, "data byte " + hex(status) + " with no status before it");
      }

      if (status < 0xF0) {
        running = status;
        const std::size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program and channel pressure: one
        if (in_.left() < count) return cut(eventStart, tick);
        unsigned char bytes[3] = {status, 0, 0};
        for (std::size_t i = 1; i <= count; ++i) {
          bytes[i] = in_.next();
          if (bytes[i] & 0x80) {
            return fail(error, in_.pos() - 1, "status byte " + hex(bytes[i]) + " inside a channel message");
          }
        }
        addChannelMessage(tick, bytes);
      } else if (status == 0xF0 || status == 0xF7) {
        // System exclusive: shapes no sound, skipped by its length.
        std::uint32_t length = 0;
        const Reader::Vlq got = in_.vlq(length);
        if (got == Reader::Vlq::kTooLong) return fail(error, statusAt, "system exclusive length longer than four bytes");
        if (got == Reader::Vlq::kCut || in_.left() < length) return cut(eventStart, tick);
        in_.skip(length);
      } else if (status == 0xFF) {
        if (in_.atEnd()) return cut(eventStart, tick);
        const unsigned char type = in_.next();
        std::uint32_t length = 0;
        const Reader::Vlq got = in_.vlq(length);
        if (got == Reader::Vlq::kTooLong) return fail(error, statusAt, "meta event length longer than four bytes");
        if (got == Reader::Vlq::kCut || in_.left() < length) return cut(eventStart, tick);
        const unsigned char* body = in_.here();
        in_.skip(length);
        if (type == 0x2F) {
          if (length != 0) {
            warnings_.add(kEndOfTrackData, [&] {
              return where(tick) + ": end of track with " + std::to_string(length) + " data bytes (it has none)";
            });
          }
          return true;  // anything after the end of the track is not part of it
        }
        meta(type, body, length, tick);
      } else {
        return fail(error, statusAt, "status " + hex(status) + " cannot appear in a MIDI file");
      }
    }
    return true;  // many files end a track without its end event: no harm done
  }

 private:
  std::string where(std::uint64_t tick) const {
    return "track " + std::to_string(track_) + ", tick " + std::to_string(tick);
  }

  bool fail(std::string& error, std::size_t at, const std::string& what) const {
    error = "corrupt MIDI file: track " + std::to_string(track_) + ", byte " + std::to_string(at) + ": " + what;
    return false;
  }

  // The track's chunk ends inside an event: what came before plays.
  bool cut(std::size_t eventStart, std::uint64_t tick) {
    warnings_.add(kEventPastTrackEnd, [&] {
      return where(tick) + ": the last event, at byte " + std::to_string(eventStart) +
             ", runs past the end of the track; it is skipped";
    });
    return true;
  }

  void addChannelMessage(std::uint64_t tick, const unsigned char* bytes) {
    MidiMessage m{tick, {bytes[0], bytes[1], bytes[2]}};
    // Files (and the writers that make them) spell most note-offs as note-ons
    // of velocity 0 for the sake of running status. That is a note-off by the
    // MIDI rules, sent as one, with the release velocity MIDI assumes when
    // there is none: instruments that pluck on every 0x9n must not hear a pluck.
    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0) {
      m.bytes[0] = static_cast<unsigned char>(0x80 | (bytes[0] & 0x0F));
      m.bytes[2] = 64;
    }
    file_.messages.push_back(m);
  }

  void meta(unsigned char type, const unsigned char* body, std::uint32_t length, std::uint64_t tick) {
    if (type == 0x51) {
      if (length != 3) {
        warnings_.add(kTempoLength, [&] {
          return where(tick) + ": tempo event with " + std::to_string(length) + " data bytes (a tempo has 3); it is skipped";
        });
        return;
      }
      const std::uint32_t micros = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
      if (micros == 0) {
        warnings_.add(kTempoZero, [&] { return where(tick) + ": tempo of 0 microseconds per quarter note; it is skipped"; });
        return;
      }
      file_.tempos.push_back({tick, micros});
      return;
    }
    for (const MetaSize& m : kMetaSizes) {
      if (m.type == type && m.size != length) {
        warnings_.add(kMetaLength, [&] {
          return where(tick) + ": " + m.name + " event with " + std::to_string(length) + " data bytes (it has " +
                 std::to_string(m.size) + "); it is skipped";
        });
      }
    }
  }

  Reader in_;
  int track_;
  MidiFile& file_;
  MidiWarnings& warnings_;
};

}  // namespace

std::vector<std::string> MidiWarnings::lines() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    out.push_back(e.count > 1 ? e.text + " (and " + std::to_string(e.count - 1) + " more like it)" : e.text);
  }
  return out;
}

bool parseMidiFile(const unsigned char* data, std::size_t size, MidiFile& file, MidiWarnings& warnings,
                   std::string& error) {
  file = MidiFile{};
  if (size == 0) {
    error = "empty file";
    return false;
  }
  const std::size_t magic = size < 4 ? size : 4;
  if (std::memcmp(data, "MThd", magic) != 0) {
    error = "not a MIDI file (no MThd header)";
    return false;
  }
  Reader in(data, 0, size);
  if (in.left() < 8) {
    error = "truncated MIDI file (ends inside the header)";
    return false;
  }
  in.skip(4);
  const std::uint32_t headerSize = in.big(4);
  if (headerSize < 6) {
    error = "corrupt MIDI file: header of " + std::to_string(headerSize) + " bytes (it has 6)";
    return false;
  }
  if (in.left() < headerSize) {
    error = "truncated MIDI file (ends inside the header)";
    return false;
  }
  const std::uint32_t format = in.big(2);
  const std::uint32_t tracks = in.big(2);
  const std::uint32_t division = in.big(2);
  in.skip(headerSize - 6);  // later revisions may add fields
  if (format == 2) {
    error = "MIDI format 2 (independent sequences) is not supported; use format 0 or 1";
    return false;
  }
  if (format > 2) {
    error = "corrupt MIDI file: unknown format " + std::to_string(format);
    return false;
  }
  if (division == 0) {
    error = "corrupt MIDI file: time division is 0";
    return false;
  }
  if ((division & 0x8000) && (division & 0xFF) == 0) {
    error = "corrupt MIDI file: 0 ticks per SMPTE frame";
    return false;
  }
  file.format = static_cast<int>(format);
  file.division = static_cast<std::uint16_t>(division);

  // Chunks of other types may come between the tracks; readers skip them.
  for (std::uint32_t track = 1; track <= tracks;) {
    if (in.left() < 8) {
      error = "truncated MIDI file (ends before track " + std::to_string(track) + " of " + std::to_string(tracks) + ")";
      return false;
    }
    const bool isTrack = std::memcmp(in.here(), "MTrk", 4) == 0;
    in.skip(4);
    const std::uint32_t length = in.big(4);
    if (in.left() < length) {
      error = "truncated MIDI file (ends inside " +
              (isTrack ? "track " + std::to_string(track) : std::string("a chunk")) + ")";
      return false;
    }
    if (isTrack) {
      TrackReader reader(data, in.pos(), in.pos() + length, static_cast<int>(track), file, warnings);
      if (!reader.read(error)) return false;
      ++track;
    }
    in.skip(length);
  }
  return true;  // what follows the last track is no part of the piece
}

}  // namespace plinka::render
