// What the door and the Turtle generator agree on: the private extension
// through which the generator reaches the object behind an instance, and the
// keys under which the door saves state (the generator writes presets in them).
#pragma once

#include <cstdint>

#include "framework/aeffect.h"
#include "lv2/port_layout.h"

namespace plinka::lv2 {

// extension_data(kDoorAccessUri) of every door answers a DoorAccess. Only our
// own generator and tests ask for it; hosts never know the URI.
constexpr const char* kDoorAccessUri = "urn:plinka:lv2:door";
constexpr std::uint32_t kDoorAccessVersion = 1;

struct DoorAccess {
  std::uint32_t version;  // kDoorAccessVersion
  // The record the door drives for an instance of this descriptor, and the
  // ports it serves; valid until cleanup.
  AEffect* (*effect)(void* instance);
  const PortLayout* (*layout)(void* instance);
};

// State keys. A plug-in with chunks saves its bank chunk; any other saves its
// program and its parameter values. Presets hold a program with its program
// chunk, or its parameter values.
constexpr const char* kStateBank = "urn:plinka:state:bank";                  // atom:Chunk, the plug-in's bank
constexpr const char* kStateProgram = "urn:plinka:state:program";            // atom:Int
constexpr const char* kStateProgramChunk = "urn:plinka:state:programChunk";  // atom:Chunk, one program
constexpr const char* kStateParameters = "urn:plinka:state:parameters";      // atom:Chunk, little-endian float32 each

}  // namespace plinka::lv2
