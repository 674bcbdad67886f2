// A private copy of the built module, loaded on its own, so that a test sees the module-wide state (noise words,
// tone-filter states) at its load values whatever other tests in this process have played on their modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "host/module_loader.h"

namespace plinka::test {

// The loader hands back the object it already has for a file it has opened
// before, so every test that opens PLINKA_MODULE_PATH shares one set of
// module-wide variables for the whole process. A byte copy under a name of
// its own is a different file to the loader, loaded as a new object with its
// own statics, just as in a freshly started host. The copy goes to the
// temporary folder, or beside the original where the temporary folder will
// not map code, and is deleted when the module is unloaded (a test process
// that is killed leaves it behind).
class FreshModule {
 public:
#ifdef PLINKA_MODULE_PATH
  FreshModule() : FreshModule(PLINKA_MODULE_PATH) {}
#endif

  explicit FreshModule(const std::string& original) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> folders;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) folders.push_back(temp);
    folders.push_back(fs::absolute(fs::path(original), ec).parent_path());
    const fs::path extension = fs::path(original).extension();
    std::random_device entropy;
    std::mt19937_64 names((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    error_ = "no folder to copy " + original + " into";
    for (const fs::path& folder : folders) {
      fs::path copy;
      for (int attempt = 0; attempt < 16; ++attempt) {
        copy = folder / ("plinka-fresh-" + std::to_string(names()) + extension.string());
        ec.clear();
        if (fs::copy_file(original, copy, fs::copy_options::none, ec)) break;  // never over an existing file
        copy.clear();
      }
      if (copy.empty()) {
        error_ = "cannot copy " + original + " into " + folder.string() + ": " + ec.message();
        continue;
      }
      module_ = host::Module::open(copy.string(), error_);
      if (module_) {
        copy_ = copy;
        return;
      }
      fs::remove(copy, ec);
    }
  }

  ~FreshModule() {
    module_.reset();
    std::error_code ec;
    if (!copy_.empty()) std::filesystem::remove(copy_, ec);
  }

  FreshModule(const FreshModule&) = delete;
  FreshModule& operator=(const FreshModule&) = delete;

  // Null when no copy could be made or loaded; error() says why.
  const host::Module* get() const { return module_.get(); }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<host::Module> module_;
  std::filesystem::path copy_;
  std::string error_;
};

}  // namespace plinka::test
