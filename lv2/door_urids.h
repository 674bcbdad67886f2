// The URIs the door speaks, mapped once per instance.
#pragma once

#include "lv2/urid/urid.h"

namespace plinka::lv2 {

struct DoorUrids {
  LV2_URID atomChunk = 0;
  LV2_URID atomInt = 0;
  LV2_URID atomSequence = 0;
  LV2_URID midiEvent = 0;
  LV2_URID maxBlockLength = 0;
  LV2_URID nominalBlockLength = 0;
  LV2_URID stateBank = 0;
  LV2_URID stateProgram = 0;
  LV2_URID stateProgramChunk = 0;
  LV2_URID stateParameters = 0;

  void mapAll(const LV2_URID_Map& map);
};

}  // namespace plinka::lv2
