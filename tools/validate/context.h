// What a check works with: the options, the plug-in (loaded in the check's own
// process), instances made the way a host makes them, a seeded random source,
// the report, and fresh child processes for renders that must start from the
// plug-in's load-time state or for inputs that may crash it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/vst_host.h"
#include "tools/validate/report.h"

namespace plinka::validate {

struct Options {
  std::string plugin;  // a VST 2.4 module file, an LV2 bundle folder or an LV2 plug-in's URI
  int level = 2;
  bool blockIndependent = false;
  bool sampleAccurate = false;  // it claims every MIDI event sounds on its own frame
  bool sharedState = false;     // its instances share state by design: say what is found, do not fail it
  bool failOnWarn = false;      // exit status 1 on a WARN line too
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
  host::Format format = host::Format::kVst2;
  bool synth = false;  // VST 2.4: the synth flag; LV2: an instrument class
  bool notes = false;  // the checks play it notes: VST 2.4 instruments, LV2 plug-ins with a MIDI input
  bool inPlaceBroken = false;  // LV2: it needs inputs and outputs in separate buffers
  int numInputs = 0, numOutputs = 0, numParams = 0, numPrograms = 0;
  VstInt32 flags = 0;     // VST 2.4 only
  VstInt32 uniqueID = 0;  // VST 2.4 only
  std::string id;         // LV2: the plug-in's URI
  std::string name;  // VST 2.4: effGetEffectName, else effGetProductString, else the file's name; LV2: doap:name

  bool lv2() const { return format == host::Format::kLv2; }
  std::string serialize() const;
  static ModuleInfo parse(const std::string& text);
};

// Ends the running check with one fault.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The finding for an exception other than a Failure that reached a check.
std::string exceptionText(const std::exception& e);

// The VST 2.4 record's driver under a plug-in, for what only that format has.
host::Instance& record(host::Plugin& plugin);

class Context {
 public:
  Context(const Options& options, const ModuleInfo& info, const std::string& check, Report& report);

  const Options& options() const { return options_; }
  const ModuleInfo& info() const { return info_; }
  bool lv2() const { return info_.lv2(); }
  int level() const { return options_.level; }
  Report& report() { return report_; }

  std::mt19937& rng() { return rng_; }
  int random(int lo, int hi);  // inclusive
  float randomUnit();          // [0, 1]

  // Loaded in this process on first use.
  host::PluginLibrary& library();
  // A new instance, not started; Failure when it cannot be made.
  std::unique_ptr<host::Plugin> create(const host::Settings& settings = {});

  // Runs `work` in a child process that loads the plug-in anew, so that it
  // starts from its load-time state; returns what the work returned. The
  // child's findings join this report. A crash or hang there is a Failure
  // naming `what`. Must be called before this process loads the plug-in.
  std::string isolated(const std::string& what, const std::function<std::string(Context&)>& work);

  // Sends the plug-in inputs that a host must never send, in a child process:
  // whatever goes wrong there, a crash included, is reported as a warning
  // naming `what`, never as a fault.
  void probe(const std::string& what, const std::function<void(Context&)>& work);

 private:
  const Options& options_;
  const ModuleInfo& info_;
  std::string check_;
  Report& report_;
  std::mt19937 rng_;
  std::unique_ptr<host::PluginLibrary> library_;
};

}  // namespace plinka::validate
