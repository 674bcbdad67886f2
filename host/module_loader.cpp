#include "host/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace plinka::host {

namespace {

// dlerror() may hold a multi-line message on some loaders; callers want one line.
std::string oneLine(const char* message) {
  std::string s = message ? message : "unknown loader error";
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
  // dlopen treats a name without a slash as a library name to search for,
  // which would surprise someone naming a module in the current folder.
  std::string file = path;
  struct stat st;
  if (file.find('/') == std::string::npos && ::stat(file.c_str(), &st) == 0) file = "./" + file;

  dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load " + path + ": " + oneLine(dlerror());
    return nullptr;
  }
  // Older modules export only "main"; newer ones export both names.
  void* symbol = ::dlsym(handle, "VSTPluginMain");
  if (!symbol) symbol = ::dlsym(handle, "main");
  if (!symbol) {
    ::dlclose(handle);
    error = path + ": no VSTPluginMain or main entry";
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<Module>(new Module(handle, reinterpret_cast<EntryProc>(symbol), path));
}

Module::~Module() { ::dlclose(handle_); }

}  // namespace plinka::host
