// The plug-in's state through the LV2 state extension: its bank chunk when
// it keeps its programs as chunks, else its program number and parameter
// values, under the keys of door_access.h.
#pragma once

#include <vector>

#include "framework/aeffect.h"
#include "lv2/door_urids.h"
#include "lv2/state/state.h"

namespace plinka::lv2 {

struct PluginState {
  std::vector<unsigned char> bank;  // plug-ins with chunks
  VstInt32 program = 0;             // the others
  std::vector<float> parameters;
};

bool usesChunks(const AEffect* effect);

// What the object holds now. Kept at instantiation: a restore that finds
// none of our keys (a host resetting with an empty map) goes back to it.
PluginState readState(AEffect* effect);

// Any thread but the audio one; may run beside run(), as the VST 2.4 record's
// getChunk and getParameter may.
LV2_State_Status saveState(AEffect* effect, const DoorUrids& urids, LV2_State_Store_Function store,
                           LV2_State_Handle handle);

// Checks everything it finds before it changes anything: a value of the wrong
// type or size, a program out of range or a parameter outside 0 to 1 is an
// error and leaves the object as it was. A chunk the plug-in refuses is an
// error too, and the program it was to go into is switched back.
LV2_State_Status restoreState(AEffect* effect, const DoorUrids& urids, const PluginState& initial,
                              LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

}  // namespace plinka::lv2
