// One request a module made of the host, as it arrived at the callback.
#pragma once

#include "../framework/aeffect.h"

namespace plinka::host {

struct HostCall {
  AEffect* effect;  // null for requests made before the record existed
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  void* ptr;  // as passed: strings and buffers it points to may be gone by now
  float opt;
};

}  // namespace plinka::host
