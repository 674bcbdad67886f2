/*
 * Maps, through the host's map, each URI the door compares against: atom types, the MIDI event
 * type, the buffer-size option keys and the door's own state keys. Later code then compares
 * integers rather than strings.
 */
#include "lv2/door_urids.h"

#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/door_access.h"
#include "lv2/midi/midi.h"

namespace plinka::lv2 {

void DoorUrids::mapAll(const LV2_URID_Map& map) {
  auto id = [&](const char* uri) { return map.map(map.handle, uri); };
  atomChunk = id(LV2_ATOM__Chunk);
  atomInt = id(LV2_ATOM__Int);
  atomSequence = id(LV2_ATOM__Sequence);
  midiEvent = id(LV2_MIDI__MidiEvent);
  maxBlockLength = id(LV2_BUF_SIZE__maxBlockLength);
  nominalBlockLength = id(LV2_BUF_SIZE__nominalBlockLength);
  stateBank = id(kStateBank);
  stateProgram = id(kStateProgram);
  stateProgramChunk = id(kStateProgramChunk);
  stateParameters = id(kStateParameters);
}

}  // namespace plinka::lv2
