// A loaded VST 2.4 module (shared library) and its entry point. All platform
// loader calls live in module_loader.cpp.
#pragma once

#include <memory>
#include <string>

#include "../framework/aeffect.h"

namespace plinka::host {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

class Module {
 public:
  // Null on failure, with `error` set to one line naming the file. A bare
  // name is taken from the current folder when such a file exists there,
  // otherwise the loader searches its library path for it.
  static std::unique_ptr<Module> open(const std::string& path, std::string& error);

  EntryProc entry() const { return entry_; }  // VSTPluginMain, else main
  const std::string& path() const { return path_; }

  // Unloads. Every Instance made from the module must be gone by then.
  ~Module();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

 private:
  Module(void* handle, EntryProc entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}

  void* handle_;
  EntryProc entry_;
  std::string path_;
};

}  // namespace plinka::host
