// plinka-render's MIDI reader on any bytes: it must fail cleanly or give a
// score in playing order, never read outside the input, leak or overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/render/midi_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The lowest and highest rates the renderer takes: the timeline's extremes.
  for (int rate : {1000, 768000}) {
    std::vector<plinka::TimedMidi> score;
    std::vector<std::string> warnings;
    std::string error;
    if (!plinka::render::parseScore(data, size, rate, score, warnings, error)) {
      if (error.empty() || !score.empty()) std::abort();
      continue;
    }
    std::int64_t last = 0;
    for (const auto& m : score) {
      if (m.frame < last || !(m.bytes[0] & 0x80) || (m.bytes[1] & 0x80) || (m.bytes[2] & 0x80)) std::abort();
      last = m.frame;
    }
    if (score.empty() || last > std::int64_t{24} * 3600 * rate) std::abort();
  }
  return 0;
}
