// A Standard MIDI File as channel messages stamped with the sample frame at
// which they sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/timed_midi.h"

namespace plinka::render {

// Formats 0 and 1, any tempo map, all sixteen channels: the messages in
// playing order, frames counted from the start of the piece (never empty on
// success). Meta and system exclusive events shape the timing but are not
// returned. Fails with `error`
// (one line) on a file that cannot be played or whose events cannot be
// placed on the timeline; `warnings` gets one line per kind of damaged event
// that was skipped.
bool parseScore(const unsigned char* data, std::size_t size, int sampleRate, std::vector<TimedMidi>& score,
                std::vector<std::string>& warnings, std::string& error);

// The same from a file; `error` names the file, `warnings` do not.
bool readScore(const std::string& path, int sampleRate, std::vector<TimedMidi>& score,
               std::vector<std::string>& warnings, std::string& error);

}  // namespace plinka::render
