/*
 * Implements the check context. It covers ModuleInfo's text form, which crosses process
 * boundaries, a seeded random source for each check, lazy loading of the plug-in library, and
 * instance creation. It also runs work in a child process in two ways. isolated() and probe() both
 * build a child Context with the same options, info and random state, and stream the child's
 * report back, with the work's result after a zero byte. isolated() merges the child's findings
 * and turns a crash or hang into a Failure, while probe() turns every finding, a crash included,
 * into a warning.
 */
#include "tools/validate/context.h"

#include <algorithm>
#include <sstream>

#include "host/child_process.h"

namespace plinka::validate {

std::string ModuleInfo::serialize() const {
  std::ostringstream out;
  // Space-separated fields in the fixed order parse() reads back. An empty id is written as "-" so
  // no field goes missing, and the name comes last because it may hold spaces.
  out << (lv2() ? "lv2" : "vst2") << ' ' << synth << ' ' << notes << ' ' << inPlaceBroken << ' ' << flags << ' '
      << numInputs << ' ' << numOutputs << ' ' << numParams << ' ' << numPrograms << ' ' << uniqueID << ' '
      << (id.empty() ? "-" : id) << ' ' << name;
  return out.str();
}

ModuleInfo ModuleInfo::parse(const std::string& text) {
  ModuleInfo info;
  std::istringstream in(text);
  std::string format;
  in >> format >> info.synth >> info.notes >> info.inPlaceBroken >> info.flags >> info.numInputs >> info.numOutputs >>
      info.numParams >> info.numPrograms >> info.uniqueID >> info.id;
  info.format = format == "lv2" ? host::Format::kLv2 : host::Format::kVst2;
  if (info.id == "-") info.id.clear();
  // Skips the one space before the name, so getline keeps the whole name, spaces included.
  in.get();
  std::getline(in, info.name);
  return info;
}

host::Instance& record(host::Plugin& plugin) {
  host::Instance* instance = plugin.vst2();
  // A logic_error rather than a Failure: asking for the VST 2.4 record of an LV2 plug-in is a
  // mistake in the check.
  if (!instance) throw std::logic_error("a VST 2.4 record asked of an LV2 plug-in");
  return *instance;
}

Context::Context(const Options& options, const ModuleInfo& info, const std::string& check, Report& report)
    : options_(options), info_(info), check_(check), report_(report) {
  // Each check draws its own sequence, the same for one seed whatever else runs.
  std::seed_seq seq{options.seed, static_cast<std::uint32_t>(std::hash<std::string>{}(check))};
  rng_.seed(seq);
}

// Both bounds are inclusive, as uniform_int_distribution makes them; a new distribution on each
// call still draws from the one engine.
int Context::random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

float Context::randomUnit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_); }

host::PluginLibrary& Context::library() {
  if (!library_) {
    std::string error;
    library_ = host::PluginLibrary::open(options_.plugin, error);
    // A failed open throws and leaves library_ empty, so the next call tries again.
    if (!library_) throw Failure(error);
  }
  return *library_;
}

std::unique_ptr<host::Plugin> Context::create(const host::Settings& settings) {
  std::string error;
  std::unique_ptr<host::Plugin> plugin = library().instantiate(settings, error);
  if (!plugin) throw Failure("no instance: " + error);
  return plugin;
}

std::string exceptionText(const std::exception& e) {
  // Failures are the checks' own; anything else came out of a call into the module.
  return std::string("an exception came out of the module: ") + e.what() +
         ": no exception may leave a call into the module";
}

namespace {

// A child streams its report as it goes; what its work returns follows a
// zero byte (report lines never hold one), so a crash leaves the lines.
std::string pack(const std::string& data) { return '\0' + data; }

std::pair<Report, std::string> unpack(const std::string& text) {
  // No zero byte means the child ended before its work returned: all of its output is report
  // lines, and the data is empty.
  const std::size_t zero = text.find('\0');
  if (zero == std::string::npos) return {Report::parse(text), {}};
  return {Report::parse(text.substr(0, zero)), text.substr(zero + 1)};
}

}  // namespace

std::string Context::isolated(const std::string& what, const std::function<std::string(Context&)>& work) {
  // Enforces the header's rule that isolated() must come before this process loads the plug-in.
  if (library_) throw std::logic_error("isolated() after the plug-in was loaded in this process");
  host::ChildOptions childOptions;
  childOptions.quiet = !options_.moduleOutput;
  const host::ChildOutcome outcome = host::runInChild(
      [&] {
        Report local(true);
        Context child(options_, info_, check_, local);
        // Copies the parent's generator state, so the work draws in the child the numbers it would
        // draw here; the parent's own sequence does not advance.
        child.rng_ = rng_;
        std::string data;
        try {
          data = work(child);
        } catch (const Failure& e) {
          local.fault(e.what());
        } catch (const std::exception& e) {
          local.fault(exceptionText(e));
        }
        local.finish();
        return pack(data);
      },
      childOptions);
  auto [childReport, data] = unpack(outcome.output);
  // Merged before the outcome is judged, so findings made before a crash still reach this report.
  report_.merge(childReport);
  if (!outcome.ok()) {
    std::string where = childReport.stageText().empty() ? "" : " while " + childReport.stageText();
    throw Failure(what + ": " + outcome.describe() + where);
  }
  return data;
}

void Context::probe(const std::string& what, const std::function<void(Context&)>& work) {
  host::ChildOptions childOptions;
  childOptions.quiet = !options_.moduleOutput;
  // A hang here is the probe's finding, not the whole check's.
  childOptions.timeoutSeconds = std::max(1.0, options_.timeout / 2);
  childOptions.idle = true;
  const host::ChildOutcome outcome = host::runInChild(
      [&] {
        Report local(true);
        Context child(options_, info_, check_, local);
        child.rng_ = rng_;
        try {
          work(child);
        } catch (const Failure& e) {
          local.fault(e.what());
        } catch (const std::exception& e) {
          local.fault(exceptionText(e));
        }
        local.finish();
        return pack({});
      },
      childOptions);
  const std::string beyond = " (" + what + ": beyond the host contract, not a fault)";
  Report childReport = unpack(outcome.output).first;
  // The probe's sub-checks count toward this report, but each of its findings is filed again as a
  // warning carrying the "beyond the host contract" note.
  report_.count(childReport.subchecks());
  for (const Finding& f : childReport.findings()) report_.warn(f.text + beyond);
  if (!outcome.ok()) {
    std::string where = childReport.stageText().empty() ? "" : " while " + childReport.stageText();
    report_.warn(outcome.describe() + where + beyond);
  }
}

}  // namespace plinka::validate
