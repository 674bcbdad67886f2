// A private copy of the built module (or LV2 bundle), loaded on its own, so that a test sees the module-wide state
// (noise words, tone-filter states) at its load values whatever other tests in this process have played on theirs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin.h"

namespace plinka::test {

// The loader hands back the object it already has for a file it has opened
// before, so every test that opens PLINKA_MODULE_PATH shares one set of
// module-wide variables for the whole process. A byte copy under a name of
// its own is a different file to the loader, loaded as a new object with its
// own statics, just as in a freshly started host. The copy (of a file, or of
// a bundle folder with everything in it) goes to the temporary folder, or
// beside the original where the temporary folder will not map code, and is
// deleted when the copy goes (a test process that is killed leaves it
// behind). `load` is tried on each copy until one loads.
class FreshCopy {
 public:
  using Load = std::function<bool(const std::string& copy, std::string& error)>;

  FreshCopy(const std::string& original, const Load& load) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> folders;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) folders.push_back(temp);
    std::string trimmed = original;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    folders.push_back(fs::absolute(fs::path(trimmed), ec).parent_path());
    const fs::path extension = fs::path(trimmed).extension();
    std::random_device entropy;
    std::mt19937_64 names((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    error_ = "no folder to copy " + original + " into";
    for (const fs::path& folder : folders) {
      fs::path copy;
      for (int attempt = 0; attempt < 16; ++attempt) {
        copy = folder / ("plinka-fresh-" + std::to_string(names()) + extension.string());
        ec.clear();
        if (fs::exists(copy, ec)) {  // never over an existing file
          copy.clear();
          continue;
        }
        fs::copy(trimmed, copy, fs::copy_options::recursive, ec);
        if (!ec) break;
        fs::remove_all(copy, ec);
        copy.clear();
      }
      if (copy.empty()) {
        error_ = "cannot copy " + original + " into " + folder.string() + ": " + ec.message();
        continue;
      }
      if (load(copy.string(), error_)) {
        copy_ = copy;
        return;
      }
      fs::remove_all(copy, ec);
    }
  }

  ~FreshCopy() {
    std::error_code ec;
    if (!copy_.empty()) std::filesystem::remove_all(copy_, ec);
  }

  FreshCopy(const FreshCopy&) = delete;
  FreshCopy& operator=(const FreshCopy&) = delete;

  bool loaded() const { return !copy_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path copy_;
  std::string error_;
};

// A fresh copy of a VST 2.4 module, loaded with the host's own loader.
class FreshModule {
 public:
#ifdef PLINKA_MODULE_PATH
  FreshModule() : FreshModule(PLINKA_MODULE_PATH) {}
#endif

  explicit FreshModule(const std::string& original)
      : copy_(original, [this](const std::string& copy, std::string& error) {
          module_ = host::Module::open(copy, error);
          return module_ != nullptr;
        }) {}

  ~FreshModule() { module_.reset(); }  // unloaded before the copy goes

  // Null when no copy could be made or loaded; error() says why.
  const host::Module* get() const { return module_.get(); }
  const std::string& error() const { return copy_.error(); }

 private:
  // Declared first: copy_'s constructor fills it. The destructor unloads it
  // before copy_ deletes the file.
  std::unique_ptr<host::Module> module_;
  FreshCopy copy_;
};

// A fresh copy of a plug-in of either format (a module file or an LV2 bundle
// folder), opened through the plug-in face.
class FreshPlugin {
 public:
  explicit FreshPlugin(const std::string& original)
      : copy_(original, [this](const std::string& copy, std::string& error) {
          library_ = host::PluginLibrary::open(copy, error);
          return library_ != nullptr;
        }) {}

  ~FreshPlugin() { library_.reset(); }

  host::PluginLibrary* get() const { return library_.get(); }
  const std::string& error() const { return copy_.error(); }

 private:
  std::unique_ptr<host::PluginLibrary> library_;  // as FreshModule's module_
  FreshCopy copy_;
};

}  // namespace plinka::test
