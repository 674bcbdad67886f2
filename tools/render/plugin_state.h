// What a render starts the plug-in from (--chunk, --program, --param) and
// the state it ends with (--save-chunk). A state file holds, for a VST 2.4
// module, its bank chunk as effGetChunk gives it (index 0); for an LV2
// plug-in, its state as lilv writes it: Turtle text with the control values
// and whatever the plug-in's state interface saves.
#pragma once

#include <string>
#include <vector>

#include "host/plugin.h"
#include "tools/render/options.h"

namespace plinka::render {

// False, with `error` naming `option` and the plug-in, when it keeps no
// state of the kind a state file holds: a VST 2.4 module without chunks.
bool checkStateKind(host::Plugin& plugin, const std::string& option, const std::string& file, std::string& error);

// A state file's bytes; `error` names --chunk and the file.
bool readStateFile(const std::string& path, std::vector<unsigned char>& state, std::string& error);

// --chunk, then --program, then every --param in turn. Call while the
// plug-in is stopped. `error` is one line naming the option at fault; for an
// unknown name it lists what the plug-in has.
bool applyState(host::Plugin& plugin, const std::vector<unsigned char>* state, const RenderOptions& options,
                std::string& error);

// The state now, as a state file holds it; `error` names --save-chunk and
// `path`.
bool saveState(host::Plugin& plugin, const std::string& path, std::vector<unsigned char>& state, std::string& error);

}  // namespace plinka::render
