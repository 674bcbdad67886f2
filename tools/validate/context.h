// What a check works with: the options, the module (loaded in the check's own
// process), instances made the way a host makes them, a seeded random source,
// the report, and fresh child processes for renders that must start from the
// module's load-time state or for inputs that may crash the module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/vst_host.h"
#include "tools/validate/report.h"

namespace plinka::validate {

struct Options {
  std::string module;
  int level = 2;
  bool blockIndependent = false;
  std::uint32_t seed = 1;
  double timeout = 60.0;  // seconds a check may go without finishing a step
  std::vector<std::string> only;
  bool verbose = false;
  bool moduleOutput = false;

  static constexpr int kStrict = 4;
  bool strict() const { return level >= kStrict; }
};

// What the first instance showed; gathered once, before the checks run.
struct ModuleInfo {
  bool synth = false;
  VstInt32 flags = 0;
  VstInt32 numInputs = 0, numOutputs = 0, numParams = 0, numPrograms = 0;
  VstInt32 uniqueID = 0;
  std::string name;  // effGetEffectName, else effGetProductString, else the file's name

  std::string serialize() const;
  static ModuleInfo parse(const std::string& text);
};

// Ends the running check with one fault.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The finding for an exception other than a Failure that reached a check.
std::string exceptionText(const std::exception& e);

class Context {
 public:
  Context(const Options& options, const ModuleInfo& info, const std::string& check, Report& report);

  const Options& options() const { return options_; }
  const ModuleInfo& info() const { return info_; }
  int level() const { return options_.level; }
  Report& report() { return report_; }

  std::mt19937& rng() { return rng_; }
  int random(int lo, int hi);  // inclusive
  float randomUnit();          // [0, 1]

  // Loaded in this process on first use.
  host::Module& module();
  bool moduleLoaded() const { return module_ != nullptr; }
  // A new instance; Failure when the entry refuses.
  std::unique_ptr<host::Instance> create(const host::HostSettings& settings = {});

  // Runs `work` in a child process that loads the module anew, so that it
  // starts from the module's load-time state; returns what the work returned.
  // The child's findings join this report. A crash or hang there is a
  // Failure naming `what`. Must be called before this process loads the
  // module itself.
  std::string isolated(const std::string& what, const std::function<std::string(Context&)>& work);

  // Sends the module inputs that a host must never send, in a child process:
  // whatever goes wrong there, a crash included, is reported as a warning
  // naming `what`, never as a fault.
  void probe(const std::string& what, const std::function<void(Context&)>& work);

 private:
  const Options& options_;
  const ModuleInfo& info_;
  std::string check_;
  Report& report_;
  std::mt19937 rng_;
  std::unique_ptr<host::Module> module_;
};

}  // namespace plinka::validate
