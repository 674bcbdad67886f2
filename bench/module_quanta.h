// The work of engine_quanta.h played into a built module through the host
// library, as a host plays it: the same sixteen notes sent as MIDI every
// 48,000 frames, processing calls of 128 frames. The module renders with the
// target PLINKA_TARGET names, so the WebAssembly engine can be held against
// the module itself on its SSE2 target.
#pragma once

#include <memory>
#include <string>

namespace plinka::bench {

class ModuleQuanta {
 public:
  // Null with `error` set when the module does not load or start.
  static std::unique_ptr<ModuleQuanta> open(const std::string& path, const std::string& target, std::string& error);
  virtual ~ModuleQuanta() = default;
  virtual void run(int quanta) = 0;
};

}  // namespace plinka::bench
