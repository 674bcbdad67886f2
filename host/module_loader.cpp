#include "host/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace plinka::host {

namespace {

// Loader messages may span lines (and Windows ends its own with CR LF and a
// full stop); callers want one line.
std::string oneLine(std::string s) {
  if (s.empty()) s = "unknown loader error";
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

#if defined(_WIN32)

std::wstring wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  return oneLine(message) + " (error " + std::to_string(code) + ")";
}

using Handle = HMODULE;

Handle load(const std::string& path, std::string& error) {
  // LoadLibrary searches the system folders before the current one for a
  // bare name; a module named in the current folder should be that file.
  std::wstring file = wide(path);
  if (file.find_first_of(L"/\\:") == std::wstring::npos &&
      GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    file = L".\\" + file;
  }
  // No "insert the disk" or "bad image" dialog boxes from the loader.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Handle handle = LoadLibraryW(file.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (!handle) error = systemMessage(code);
  return handle;
}

void* symbol(Handle handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(handle, name));
}

void unload(Handle handle) { FreeLibrary(handle); }

#else

using Handle = void*;

Handle load(const std::string& path, std::string& error) {
  // dlopen treats a name without a slash as a library name to search for,
  // which would surprise someone naming a module in the current folder.
  std::string file = path;
  struct stat st;
  if (file.find('/') == std::string::npos && ::stat(file.c_str(), &st) == 0) file = "./" + file;

  dlerror();
  Handle handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = dlerror();
    error = oneLine(message ? message : "");
  }
  return handle;
}

void* symbol(Handle handle, const char* name) { return ::dlsym(handle, name); }

void unload(Handle handle) { ::dlclose(handle); }

#endif

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
  std::string message;
  Handle handle = load(path, message);
  if (!handle) {
    error = "cannot load " + path + ": " + message;
    return nullptr;
  }
  // Older modules export only "main"; newer ones export both names.
  void* entry = symbol(handle, "VSTPluginMain");
  if (!entry) entry = symbol(handle, "main");
  if (!entry) {
    unload(handle);
    error = path + ": no VSTPluginMain or main entry";
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<Module>(new Module(handle, reinterpret_cast<EntryProc>(entry), path));
}

Module::~Module() { unload(static_cast<Handle>(handle_)); }

}  // namespace plinka::host
