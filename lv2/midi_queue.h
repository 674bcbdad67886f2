// The MIDI messages of one run, turned into VstEvents lists in storage taken
// once, at instantiation: run() neither allocates nor locks to deliver them.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/aeffect.h"
#include "lv2/atom/atom.h"
#include "lv2/urid/urid.h"

namespace plinka::lv2 {

class MidiQueue {
 public:
  // Messages past this many in one run are dropped: the run's first
  // kCapacity are delivered. Hosts send a few dozen at most.
  static constexpr std::uint32_t kCapacity = 1024;

  MidiQueue();

  // Takes the sequence's MIDI events of one to three bytes (a running-status
  // byte or a system-exclusive message has no VstMidiEvent form and is
  // skipped), in sequence order, each at its frame, clamped to the run:
  // 0 to frames - 1, and 0 in an empty run. A null sequence has none.
  void gather(const LV2_Atom_Sequence* sequence, LV2_URID midiEvent, std::uint32_t frames);

  // The list of the gathered messages up to frame `end`, not yet handed out,
  // each with its frame less `start` as deltaFrames; null when there are
  // none. Calls go forward through the run, one per piece.
  VstEvents* take(std::uint32_t start, std::uint32_t end);

 private:
  std::unique_ptr<VstMidiEvent[]> records_;
  std::unique_ptr<std::uint32_t[]> frames_;
  // The list: its header and kCapacity pointers behind it, as hosts lay it out.
  std::unique_ptr<void*[]> listWords_;
  std::uint32_t count_ = 0;
  std::uint32_t next_ = 0;
};

}  // namespace plinka::lv2
