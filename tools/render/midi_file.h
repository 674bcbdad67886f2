// A Standard MIDI File read from memory: its chunks and track events, with
// every time in ticks. It keeps what a render needs (channel messages and
// tempo changes) and checks every length against the bytes it was given, so
// no input makes it read outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plinka::render {

struct MidiMessage {
  std::uint64_t tick;      // from the start of its track
  unsigned char bytes[3];  // status, data1, data2 (0 when the message has one data byte)
};

struct MidiTempo {
  std::uint64_t tick;
  std::uint32_t microsPerQuarter;  // 1 to 16777215
};

struct MidiFile {
  int format = 0;                     // 0 or 1
  std::uint16_t division = 0;         // as in the header; never 0, never 0 ticks per SMPTE frame
  std::vector<MidiMessage> messages;  // track after track, in file order
  std::vector<MidiTempo> tempos;      // likewise
};

// Damage that leaves the rest of the file readable: the event is skipped and
// the file still plays. Alike problems are told once, with a count.
class MidiWarnings {
 public:
  template <typename MakeText>
  void add(int kind, MakeText makeText) {
    for (Entry& e : entries_) {
      if (e.kind == kind) {
        ++e.count;
        return;
      }
    }
    entries_.push_back({kind, makeText(), 1});
  }
  // One line each, "TEXT" or "TEXT (and N more like it)".
  std::vector<std::string> lines() const;
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    int kind;
    std::string text;  // of the first one
    std::size_t count;
  };
  std::vector<Entry> entries_;
};

// Formats 0 and 1; format 2 and anything that cannot be placed in time (a
// broken header, a file that ends inside a chunk, a delta time of more than
// four bytes, a data byte where a status belongs) fail with `error`, one
// line. Note-ons of velocity 0 come out as note-offs of velocity 64.
bool parseMidiFile(const unsigned char* data, std::size_t size, MidiFile& file, MidiWarnings& warnings,
                   std::string& error);

}  // namespace plinka::render
