// What the example tests share: the module under test, one started instance
// of it, and the host's side of the text opcodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/module_loader.h"
#include "host/vst_host.h"
#include "framework/aeffect.h"

namespace plinka::test {

// The module named by the environment variable when it is set (the consumer
// check points it at modules built from the installed package), else the one
// this build made. Loaded once per test program; null after a test failure.
inline const host::Module* exampleModule(const char* variable, const char* builtPath) {
  static std::map<std::string, std::unique_ptr<host::Module>> loaded;
  const char* chosen = std::getenv(variable);
  const std::string path = chosen && *chosen ? chosen : builtPath;
  std::unique_ptr<host::Module>& module = loaded[path];
  if (!module) {
    std::string error;
    module = host::Module::open(path, error);
    if (!module) ADD_FAILURE() << "cannot load " << path << ": " << error;
  }
  return module.get();
}

// One instance, opened and started as a host starts it (44.1 kHz, 512 frames).
inline std::unique_ptr<host::Instance> startedInstance(const host::Module* module) {
  if (!module) return nullptr;
  std::string error;
  std::unique_ptr<host::Instance> instance = host::Instance::create(*module, host::HostSettings{}, error);
  if (!instance) {
    ADD_FAILURE() << "no instance: " << error;
    return nullptr;
  }
  instance->start();
  return instance;
}

// The text an opcode writes into a host buffer. The buffer is filled with
// a marker first, so that a missing terminator or a text longer than
// `maxChars` fails the test instead of reading on.
inline std::string dispatchText(host::Instance& instance, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                                std::size_t maxChars = 63) {
  char buffer[256];
  std::memset(buffer, 0x7F, sizeof buffer);
  instance.dispatch(opcode, index, value, buffer);
  const void* end = std::memchr(buffer, 0, maxChars + 1);
  if (!end) {
    ADD_FAILURE() << "opcode " << opcode << " index " << index << ": no terminator within " << maxChars
                  << " characters";
    return std::string(buffer, maxChars);
  }
  return std::string(buffer);
}

inline bool madeRequest(const host::Instance& instance, VstInt32 opcode) {
  for (const host::HostCall& call : instance.calls())
    if (call.opcode == opcode) return true;
  return false;
}

}  // namespace plinka::test
