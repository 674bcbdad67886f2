// The Turtle of a bundle, written from a plug-in's description: manifest.ttl,
// the plug-in's own file, and presets.ttl when it has presets.
#pragma once

#include <string>

#include "lv2/plugin_description.h"

namespace plinka::lv2 {

struct BundleTurtle {
  std::string manifest;
  std::string plugin;
  std::string presets;  // empty: no presets
};

// `binaryFile` and `pluginFile` are the names, inside the bundle, of the
// shared object and of the file `plugin` is written to.
BundleTurtle writeTurtle(const PluginDescription& plugin, const std::string& binaryFile,
                         const std::string& pluginFile);

// A port symbol from a parameter's name: lowercase letters, digits and
// underscores, not starting with a digit; empty when nothing is left.
std::string symbolFrom(const std::string& name);

}  // namespace plinka::lv2
