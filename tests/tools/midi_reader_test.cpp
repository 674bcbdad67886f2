// The renderer's MIDI reader on hand-made files: what it plays, on which
// frame, what it skips with a warning and what it refuses. Every damaged
// file here once crashed, misread or silently mistimed a render.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/midi_input.h"

namespace plinka::render {
namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Writes the low n bytes of v, most significant first; be(96, 2) gives {0x00, 0x60}, and bytes
// above n are dropped.
Bytes be(std::uint32_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// A chunk is the first four characters of type, its body length as four big-endian bytes, then the
// body; type needs at least four characters, and its terminator is not copied.
Bytes chunk(const char* type, const Bytes& body) {
  Bytes out(type, type + 4);
  const Bytes size = be(static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The six-byte header body is format, track count and division, two bytes each. Each track goes in
// its own MTrk chunk. The count always matches the tracks given, whatever the format, so files
// that break that rule are built by hand below.
Bytes smf(const std::vector<Bytes>& tracks, std::uint16_t division = 96, int format = 0) {
  Bytes header = be(static_cast<std::uint32_t>(format), 2);
  for (const Bytes& b : {be(static_cast<std::uint32_t>(tracks.size()), 2), be(division, 2)}) {
    header.insert(header.end(), b.begin(), b.end());
  }
  Bytes out = chunk("MThd", header);
  for (const Bytes& t : tracks) {
    const Bytes c = chunk("MTrk", t);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// Takes a by value so that the left side can be extended in place and returned; kNote + kNoteOff
// joins two event lists into one track body.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kNote = {0x00, 0x90, 0x3C, 0x40};        // tick 0: note-on
// Delta 0x60 is 96 ticks, one quarter, so at 250 frames a tick the note-off lands on frame 24000.
const Bytes kNoteOff = {0x60, 0x80, 0x3C, 0x40};     // 96 ticks later: note-off
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// 48 kHz, 96 ticks per quarter at the default 120 beats per minute: 250
// frames a tick, 24000 a quarter note.
constexpr int kRate = 48000;
// Messages print as the decimal frame, then three bytes in lowercase two-digit hex, the form
// describe produces.
const std::vector<std::string> kPlainNote = {"0 90 3c 40", "24000 80 3c 40"};

struct ReaderCase {
  const char* name;
  Bytes file;
  std::vector<std::string> messages;  // "frame status data1 data2"; none when refused
  std::string warning;                // the only warning, in part; empty: none
  std::string error;                  // in part; empty: it plays
};

std::vector<ReaderCase> readerCases() {
  return {
      // Plays as written.
      {"running status through meta and sysex", smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0xF0,
                                                      0x01, 0xF7, 0x00, 0xF7, 0x00, 0x60, 0x3C, 0x00}}),
       {"0 90 3c 40", "24000 80 3c 40"}, "", ""},
      {"no end of track", smf({kNote + kNoteOff}), kPlainNote, "", ""},
      {"bytes after the end of track", smf({kNote + kNoteOff + kEnd + Bytes{0x90, 0x91}}), kPlainNote, "", ""},
      {"longer header, alien chunk",
       chunk("MThd", {0, 0, 0, 1, 0, 96, 0xAB, 0xCD}) + chunk("XFIH", {1, 2, 3}) + chunk("MTrk", kNote + kNoteOff),
       kPlainNote, "", ""},
      {"four-byte delta time", smf({kNote + Bytes{0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x40}}),
       {"0 90 3c 40", "0 80 3c 40"}, "", ""},
      {"tempo change", smf({Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} + kNote + kNoteOff}),
       {"0 90 3c 40", "48000 80 3c 40"}, "", ""},
      // Thirty frames of 29.97 frames per second last 1.001 s.
      {"SMPTE 29.97 frames per second, 80 ticks a frame", smf({kNote + Bytes{0x92, 0x60, 0x80, 0x3C, 0x40}}, 0xE350),
       {"0 90 3c 40", "48048 80 3c 40"}, "", ""},
      // Damaged events: skipped, the rest plays.
      {"zero-length tempo", smf({Bytes{0x00, 0xFF, 0x51, 0x00} + kNote + kNoteOff}), kPlainNote,
       "track 1, tick 0: tempo event with 0 data bytes (a tempo has 3); it is skipped", ""},
      {"one-byte tempo", smf({Bytes{0x00, 0xFF, 0x51, 0x01, 0x07} + kNote + kNoteOff}), kPlainNote,
       "tempo event with 1 data bytes", ""},
      {"tempo of zero", smf({Bytes{0x00, 0xFF, 0x51, 0x03, 0, 0, 0} + kNote + kNoteOff}), kPlainNote,
       "tempo of 0 microseconds", ""},
      {"zero-length metas of fixed size",
       smf({Bytes{0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x20, 0x00, 0x00, 0xFF, 0x21, 0x00, 0x00, 0xFF, 0x54, 0x00,
                  0x00, 0xFF, 0x58, 0x00, 0x00, 0xFF, 0x59, 0x00} +
            kNote + kNoteOff}),
       kPlainNote, "channel prefix event with 0 data bytes (it has 1); it is skipped (and 4 more like it)", ""},
      {"end of track with data", smf({kNote + kNoteOff + Bytes{0x00, 0xFF, 0x2F, 0x01, 0x00}}), kPlainNote,
       "end of track with 1 data bytes", ""},
      {"meta running past the track", smf({kNote + kNoteOff + Bytes{0x00, 0xFF, 0x51, 0x03, 0x07}}), kPlainNote,
       "runs past the end of the track", ""},
      {"sysex running past the track", smf({kNote + kNoteOff + Bytes{0x00, 0xF0, 0x7F, 0x01}}), kPlainNote,
       "runs past the end of the track", ""},
      {"channel message cut by the track's end", smf({kNote + kNoteOff + Bytes{0x00, 0x90, 0x3C}}), kPlainNote,
       "runs past the end of the track", ""},
      {"delta time cut by the track's end", smf({kNote + kNoteOff + Bytes{0x81}}), kPlainNote,
       "runs past the end of the track", ""},
      // Refused: the timeline cannot be trusted.
      {"five-byte delta time", smf({kNote + Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x40}}), {}, "",
       "track 1, byte 26: delta time longer than four bytes"},
      {"five-byte sysex length", smf({kNote + Bytes{0x00, 0xF0, 0x80, 0x80, 0x80, 0x80, 0x00}}), {}, "",
       "system exclusive length longer than four bytes"},
      {"five-byte meta length", smf({kNote + Bytes{0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}}), {}, "",
       "meta event length longer than four bytes"},
      {"data byte first", smf({Bytes{0x00, 0x3C, 0x40} + kEnd}), {}, "", "data byte 0x3C with no status before it"},
      {"status inside a message", smf({Bytes{0x00, 0x90, 0x3C, 0x90} + kEnd}), {}, "",
       "status byte 0x90 inside a channel message"},
      {"system common status", smf({kNote + Bytes{0x00, 0xF3, 0x01} + kEnd}), {}, "", "status 0xF3 cannot appear"},
      {"an event past 24 hours", smf({kNote + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x40}}), {}, "",
       "after more than 24 hours"},
      // Ticks and tempi at their largest: the sums must not wrap round to a small frame.
      {"largest tempo and delta times", smf({Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF} + kNote +
                                             Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3D,
                                                   0x40}}, 1),
       {}, "", "after more than 24 hours"},
      {"no channel messages", smf({kEnd}), {}, "", "no notes or other channel messages"},
      {"format 2", smf({kNote}, 96, 2), {}, "", "MIDI format 2 (independent sequences) is not supported"},
      {"format 3", smf({kNote}, 96, 3), {}, "", "unknown format 3"},
      {"division 0", smf({kNote}, 0), {}, "", "time division is 0"},
      {"SMPTE with 0 ticks a frame", smf({kNote}, 0xE700), {}, "", "0 ticks per SMPTE frame"},
      {"short header", chunk("MThd", {0, 0, 0, 1, 0}) + chunk("MTrk", kNote), {}, "", "header of 5 bytes"},
      {"fewer tracks than announced", [] {
         // Each track chunk here is 8 header bytes plus the 4 of kNote, so cutting 12 removes
         // track 2 whole while the header still announces two.
         Bytes b = smf({kNote, kNote});
         b.resize(b.size() - 12);
         return b;
       }(), {}, "", "truncated MIDI file (ends before track 2 of 2)"},
      {"track past the end of the file", [] {
         // Dropping the last byte leaves the chunk's declared length one byte longer than what
         // remains in the file.
         Bytes b = smf({kNote + kNoteOff});
         b.pop_back();
         return b;
       }(), {}, "", "truncated MIDI file (ends inside track 1)"},
      {"header cut", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, {}, "", "truncated MIDI file (ends inside the header)"},
      {"not MIDI", Bytes{'R', 'I', 'F', 'F'}, {}, "", "not a MIDI file"},
      {"empty", Bytes{}, {}, "", "empty file"},
  };
}

// The 48-byte buffer holds a frame of up to 20 digits, the sign and the nine characters of the
// three bytes.
std::string describe(const TimedMidi& m) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld %02x %02x %02x", static_cast<long long>(m.frame), m.bytes[0], m.bytes[1],
                m.bytes[2]);
  return text;
}

// Each case either plays or is refused. A refused file must leave the score empty, and its error
// must contain the expected text. A file that plays must give exactly the listed messages in
// order, and either no warning or exactly one containing the expected part; repeats of one kind of
// fault are folded into that single warning.
TEST(MidiReader, PlaysSkipsWithOneWarningOrRefusesEachDamagedFile) {
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.name);
    std::vector<TimedMidi> score;
    std::vector<std::string> warnings;
    std::string error;
    // The reader works on the bytes in memory; no file is involved.
    const bool ok = parseScore(c.file.data(), c.file.size(), kRate, score, warnings, error);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_THAT(error, HasSubstr(c.error));
      EXPECT_THAT(score, IsEmpty());
      continue;
    }
    // ASSERT returns from the whole test, so a refusal here ends the loop and the later cases go
    // unchecked.
    ASSERT_TRUE(ok) << error;
    std::vector<std::string> got;
    for (const TimedMidi& m : score) got.push_back(describe(m));
    EXPECT_THAT(got, ElementsAreArray(c.messages));
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      // A wrong warning count also ends the loop, because indexing warnings[0] needs exactly one
      // warning.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_THAT(warnings[0], HasSubstr(c.warning));
    }
  }
}

// Tracks are merged by time; within a tick, file order holds, and a tempo
// change in any track moves every track's later events.
TEST(MidiReader, MergesTracksAndAppliesTempoFromAnyTrack) {
  // Format 1 with three tracks. Track 1 changes the tempo at tick 96 to 1000000 microseconds a
  // quarter. Track 2 plays a note-on at tick 0 and a note-off after delta 0x81 0x40, which is 192
  // ticks. Track 3 sends a controller at tick 0 and a note-on on channel 1 at tick 96. At tick 0
  // track 2's event comes first because it does in the file. The note-off at tick 192 falls at
  // 24000 + 96 * 500 = 72000.
  const Bytes file = smf({Bytes{0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} + kEnd,
                          kNote + Bytes{0x81, 0x40, 0x80, 0x3C, 0x40},
                          Bytes{0x00, 0xB1, 0x07, 0x64, 0x60, 0x91, 0x40, 0x50}},
                         96, 1);
  std::vector<TimedMidi> score;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(parseScore(file.data(), file.size(), kRate, score, warnings, error)) << error;
  std::vector<std::string> got;
  for (const TimedMidi& m : score) got.push_back(describe(m));
  // Tick 96 at 120 bpm is frame 24000; the 96 ticks after it last twice as long.
  EXPECT_THAT(got, ElementsAreArray({"0 90 3c 40", "0 b1 07 64", "24000 91 40 50", "72000 80 3c 40"}));
}

// Errors are prefixed with the path and a colon; each refusal relies on a POSIX file system.
TEST(MidiReader, ReadsFilesAndNamesThemInErrors) {
  std::vector<TimedMidi> score;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(readScore("/nonexistent/x.mid", kRate, score, warnings, error));
  EXPECT_EQ(error, "/nonexistent/x.mid: no such file");
  // A directory is named as a folder rather than being read.
  EXPECT_FALSE(readScore("/", kRate, score, warnings, error));
  EXPECT_EQ(error, "/: is a folder, not a MIDI file");
  // A device that reads zero bytes counts as an empty file, the same error parseScore gives for an
  // empty buffer.
  EXPECT_FALSE(readScore("/dev/null", kRate, score, warnings, error));
  EXPECT_EQ(error, "/dev/null: empty file");
}

}  // namespace
}  // namespace plinka::render
