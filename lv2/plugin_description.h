// What the Turtle says about a plug-in, read from the plug-in itself through
// its LV2 door: one instance made the way a host makes it, asked about its
// names, parameters and programs; a second played to see whether it runs in
// real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lv2/core/lv2.h"
#include "lv2/door_access.h"
#include "lv2/port_layout.h"

namespace plinka::lv2 {

// One of a stepped parameter's values and the plug-in's display of it.
struct ScalePoint {
  float value = 0.0f;
  std::string label;
};

struct ParameterDescription {
  std::string name;
  float defaultValue = 0.0f;  // what a new instance reports
  std::vector<ScalePoint> steps;  // empty for a continuous parameter
};

struct ProgramDescription {
  std::string name;
  std::vector<float> values;          // its parameter values
  std::vector<unsigned char> chunk;   // its program chunk, for plug-ins with chunks
};

struct PluginDescription {
  std::string uri;
  std::string name;
  std::string vendor;  // empty when the plug-in names none
  PortLayout layout;
  bool instrument = false;
  bool chunks = false;
  std::vector<ParameterDescription> parameters;
  std::vector<ProgramDescription> programs;  // one per program, when it has more than one
  bool hardRealtime = false;
  long runAllocations = 0;  // what the played instance's run() calls did
  long runLocks = 0;
};

// False with `error` set when the door makes no instance.
bool describePlugin(const LV2_Descriptor& descriptor, const DoorAccess& access, const std::string& bundlePath,
                    const std::string& fallbackName, PluginDescription& out, std::string& error);

}  // namespace plinka::lv2
