// plinka-validate: checks a VST 2.4 module or an LV2 plug-in the way careful
// hosts use it, and says for every check whether the plug-in kept its side of
// the contract, or that the check means nothing for its format.
#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/child_process.h"
#include "tools/validate/checks.h"

namespace plinka::validate {
namespace {

// Command-line driver. It parses the options, then runs a load check in a child process that sends
// the ModuleInfo back on an "info" line. If the plug-in loaded, it runs each selected check in its
// own child process and prints one line per check, then a summary. Each child catches Failure and
// other exceptions as faults and streams its report; the parent parses it and adds a fault for a
// crash or timeout, naming the stage reached. Load must come first, because every later check is
// given its ModuleInfo. The exit status is 2 for a bad command line, which this constant holds.
constexpr int kExitUsage = 2;

const char* levelName(int level) {
  // Any level other than 1 to 3 is named strict; the command line already limits levels to 1 to 4.
  switch (level) {
    case 1: return "quick";
    case 2: return "normal";
    case 3: return "thorough";
    default: return "strict";
  }
}

const char* const kFooter = R"(The plug-in: a VST 2.4 module file (.so), or an LV2 plug-in named by its
bundle folder (its first plug-in) or by its URI (looked up where LV2 plug-ins
are installed: LV2_PATH, else ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2). The
checks that mean nothing for LV2 (record, texts, wants-midi, text-to-value,
double, unknown-opcodes: parts of the VST 2.4 interface) report SKIP there and
say why; --list shows which.

Levels:
  1 quick     the record, texts, whether it asks for MIDI, a few lives, three
              rates and block sizes
  2 normal    (default) every check: all 60 rates and block sizes, short and
              empty calls, suspend and resume, in-place buffers, MIDI of every
              kind and where in a call it sounds, floating-point state,
              parameters and typed values, automation, programs, saved state
              (bank and program chunks), 64-bit processing, latency, tail and
              what comes out in seconds of silence, 8 live instances, two
              threads, instances that hear each other
  3 thorough  more lives, instances, steps and rounds; a second thread that
              reads and automates parameters while the audio thread plays;
              latency at 96 kHz too
  4 strict    (--strict) longer runs still, poor practice (WARN below) counts
              as a failure, and probes with inputs a host must never send

What the plug-in claims (options): --block-independent, the same audio
whatever the block size; --sample-accurate, every MIDI event sounds on its own
frame (without it, events taken at the start of their call are reported, not
failed); --shared-state, its instances share state by design (instances that
hear each other are then reported on a passing line, not failed).

Each check runs in a child process of its own: a crash or a hang there is a
FAIL line naming the check, the signal and what it was doing. Renders that are
compared (in-place, state, block-size, event-timing, double, latency,
isolation) each run in a fresh process that loads the plug-in anew, so
module-wide state cannot tell them apart.

Whose contract:
  The host's (never held against the plug-in): calls of at most the announced
  block; event lists as long as numEvents says, with deltaFrames inside the
  call (LV2: MIDI events inside the run(), in time order, each one
  well-formed message); text buffers with room for the longest text the
  interface allows and its zero byte (24 characters for program names, 8 for
  parameter texts, 32 for the effect name, 64 for vendor and product), never
  null; parameter values 0 to 1, indices below numParams, program numbers
  below numPrograms; the sample rate and block size changed only while
  suspended (LV2: never, and no two of instantiate(), activate(),
  deactivate() and cleanup() at once). At level 4 probes break these on
  purpose (longer calls, null and one-byte text buffers, indices and values
  out of range, events outside the call, undefined opcodes); what goes wrong
  there is a WARN saying so, crashes included. LV2 calls a control's range a
  soft limit: values beyond it (level 4) must not crash the plug-in, and
  what they sound like is only a WARN.
  The plug-in's (FAIL): every output sample of every call written, finite,
  and nothing outside the call's frames or declared outputs (64-bit calls
  too); texts end with a zero byte and never run past twice the length the
  interface allows; no crash or hang on any input within the host's
  contract, typed text included; the host's floating-point control word as
  it was after every call (LV2: every function, instantiate() to cleanup(),
  and the state interface's); a restored state, bank or program chunk sounds
  as the saved one did; every LV2 preset loads; in-place buffers give the
  same audio; an impulse comes out after the latency reported; the sound
  ends within the reported tail; 64-bit processing sounds as 32-bit does; a
  parameter's own display typed back brings its value back; two instances
  sound as each does alone; with --block-independent, the same audio for
  every block size; with --sample-accurate, each event on its own frame.
  Poor practice (WARN, FAIL at level 4): subnormal output (in seconds of
  silence after a sound too), texts a little longer than the interface
  allows or written a little past the host's buffer, writes into input
  buffers, parameter values outside 0 to 1, odd capability answers, a
  restored state that comes back only nearly the same, an instrument that
  never asks the host for MIDI, LV2 controls whose range is upside down or
  holds its default outside, presets without a label.
  Information (on a passing line): events taken at the start of their call,
  a sound that goes on across suspend and resume (some hosts expect a
  reset), instances that share state under --shared-state.

Report: one line per check, PASS, WARN, FAIL or SKIP, its name, what it found
and how many sub-checks (a combination, a call, a parameter value, a text, a
compared render) it ran; then a summary line. Exit status 0 when no check
failed, 1 when one did (or, with --fail-on-warn, when one warned), 2 for a bad
command line. Linux only.)";

struct Tally {
  int pass = 0, warn = 0, fail = 0, skip = 0;
  std::int64_t subchecks = 0;
};

// Counts the status and the sub-checks into tally, then prints the check's line; with verbose it
// also prints every finding with its weight.
void printLine(const std::string& name, const Report& report, bool strict, double seconds, bool verbose, Tally& tally) {
  const Status status = report.status(strict);
  switch (status) {
    case Status::Pass: ++tally.pass; break;
    case Status::Warn: ++tally.warn; break;
    case Status::Fail: ++tally.fail; break;
    case Status::Skip: ++tally.skip; break;
  }
  tally.subchecks += report.subchecks();
  std::printf("%s  %-16s %s  [%lld sub-checks, %.1f s]\n", statusWord(status), name.c_str(),
              report.headline(strict).c_str(), static_cast<long long>(report.subchecks()), seconds);
  if (verbose) {
    for (const Finding& f : report.findings()) {
      // Severity::Warn is printed as "note", and any severity other than the three named is
      // printed as "information".
      const char* weight = f.severity == Severity::Fault  ? "fault"
                           : f.severity == Severity::Soft ? "poor practice"
                           : f.severity == Severity::Warn ? "note"
                                                          : "information";
      std::printf("        %s: %s\n", weight, f.text.c_str());
    }
  }
  // Flushed so that each line appears as its check ends, while later checks are still running.
  std::fflush(stdout);
}

// Runs one check in a child process and reads its streamed report.
Report runCheck(const Options& options, const ModuleInfo& info, const std::string& name,
                const std::function<void(Context&)>& body, double& seconds, std::string* payload = nullptr) {
  host::ChildOptions childOptions;
  childOptions.timeoutSeconds = options.timeout;
  childOptions.idle = true;  // checks report each step: a slow module is not a hung one
  childOptions.quiet = !options.moduleOutput;
  const host::ChildOutcome outcome = host::runInChild(
      [&] {
        Report report(true);
        Context ctx(options, info, name, report);
        try {
          body(ctx);
        } catch (const Failure& e) {
          report.fault(e.what());
        } catch (const std::exception& e) {
          report.fault(exceptionText(e));
        }
        report.finish();
        return std::string();
      },
      childOptions);
  seconds = outcome.seconds;
  // Rebuilt from whatever the child streamed, so a child that crashed partway still yields the
  // findings and stage it reached.
  Report report = Report::parse(outcome.output);
  if (payload) {
    // Takes the text after the first "\ninfo " up to the next newline; 6 is the length of that
    // marker. For example, "\ninfo vst2 1 ...\n" gives "vst2 1 ...".
    const std::size_t at = outcome.output.find("\ninfo ");
    if (at != std::string::npos) *payload = outcome.output.substr(at + 6, outcome.output.find('\n', at + 6) - at - 6);
  }
  // A crash or timeout adds a fault naming where the child was, so the check fails even when its
  // streamed report would have passed.
  if (!outcome.ok()) {
    const std::string where = report.stageText().empty() ? "" : " while " + report.stageText();
    report.fault(outcome.describe() + where +
                 (outcome.end == host::ChildOutcome::End::TimedOut
                      ? ": a hang, and no call within the host's contract may hang"
                      : ": no call within the host's contract may end the host's process"));
  }
  return report;
}

int run(int argc, char** argv) {
  Options options;
  bool strict = false, list = false, identify = false;
  CLI::App app{"Checks a VST 2.4 module or an LV2 plug-in the way careful hosts use it.", "plinka-validate"};
  app.set_version_flag("--version", "plinka-validate " PLINKA_VERSION);
  app.footer(kFooter);
  app.add_option("plugin", options.plugin,
                 "The plug-in to check: a VST 2.4 module file, an LV2 bundle folder or an LV2 plug-in's URI")
      ->type_name("PLUGIN");
  app.add_option("-l,--level", options.level, "How much to check, 1 to 4 (below)")
      ->check(CLI::Range(1, Options::kStrict))
      ->capture_default_str();
  app.add_flag("--strict", strict, "The strictest level, 4");
  app.add_flag("--block-independent", options.blockIndependent,
               "The module claims the same audio whatever the block size: check it");
  app.add_flag("--sample-accurate", options.sampleAccurate,
               "The plug-in claims every MIDI event sounds on its own frame: a note taken at the start of its "
               "call fails");
  app.add_flag("--shared-state", options.sharedState,
               "The plug-in's instances share state by design: instances that hear each other are reported, "
               "not failed");
  app.add_flag("--fail-on-warn", options.failOnWarn, "Exit status 1 on a WARN line as well as on a FAIL");
  app.add_option("--seed", options.seed, "Seed of the random notes, values and lengths")->capture_default_str();
  app.add_option("--timeout", options.timeout, "Seconds a check may go without finishing a step before it counts as hung")
      ->check(CLI::Range(1.0, 86400.0))
      ->capture_default_str();
  app.add_option("--check", options.only, "Run only these checks (repeatable or comma-separated; see --list)")
      ->type_name("NAME")
      ->allow_extra_args(false)
      ->delimiter(',');
  app.add_flag("--list", list, "List the checks and exit");
  app.add_flag("--identify", identify, "Only load the plug-in and say what it is (exit 1 when it does not load)");
  app.add_flag("-v,--verbose", options.verbose, "Every finding of every check, not only the first");
  app.add_flag("--module-output", options.moduleOutput, "Let the plug-in print to the terminal");
  try {
    app.parse(argc, argv);
    // The plugin argument is required unless --list is given; this is checked by hand after
    // parsing.
    if (!list && options.plugin.empty()) throw CLI::RequiredError("plugin");
  } catch (const CLI::Success& e) {
    // --help and --version end parsing with CLI::Success, and app.exit prints their text and
    // returns status 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "plinka-validate: %s (see --help)\n", e.what());
    return kExitUsage;
  }
  // --strict overrides any --level given with it.
  if (strict) options.level = Options::kStrict;

  const std::vector<Check>& checks = allChecks();
  if (list) {
    for (const Check& c : checks) {
      std::printf("%-16s level %d  %-8s  %s\n", c.name, c.level, c.notForLv2 ? "VST2" : "VST2 LV2", c.what);
    }
    return 0;
  }
  // Every name given to --check must exist; an unknown one exits with the usage status before
  // anything is loaded.
  for (const std::string& name : options.only) {
    if (std::none_of(checks.begin(), checks.end(), [&](const Check& c) { return name == c.name; })) {
      std::fprintf(stderr, "plinka-validate: no check named %s (see --list)\n", name.c_str());
      return kExitUsage;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  // Decided from the argument alone, and used only for the heading and the wording of a failed
  // load; the checks go by the loaded ModuleInfo.
  const bool lv2 = host::PluginLibrary::formatOf(options.plugin) == host::Format::kLv2;
  std::printf("plinka-validate %s: %s%s, level %d (%s), seed %u\n", PLINKA_VERSION, options.plugin.c_str(),
              lv2 ? " (LV2)" : "", options.level, levelName(options.level), options.seed);
  Tally tally;
  ModuleInfo info;
  double seconds = 0.0;
  std::string infoText;
  // info is still default here. The load check writes its ModuleInfo to the parent as an "info"
  // line, which runCheck copies into infoText.
  const Report load = runCheck(
      options, info, "load",
      [](Context& ctx) { host::sendToParent("\ninfo " + loadCheck(ctx).serialize() + "\n"); }, seconds, &infoText);
  printLine("load", load, options.strict(), seconds, options.verbose, tally);
  // Stops when load failed or sent no info line, since every later check needs the ModuleInfo.
  if (load.status(options.strict()) == Status::Fail || infoText.empty()) {
    std::printf("summary: the %s did not load; nothing else was checked\n", lv2 ? "plug-in" : "module");
    return 1;
  }
  info = ModuleInfo::parse(infoText);
  // --identify ends after the load line, with status 0.
  if (identify) return 0;

  for (const Check& check : checks) {
    if (!options.only.empty() &&
        std::find(options.only.begin(), options.only.end(), check.name) == options.only.end()) {
      continue;
    }
    // Checks above the chosen level are left out, with no line printed.
    if (check.level > options.level) continue;
    // A VST 2.4-only check on an LV2 plug-in gets a SKIP line without starting a child process,
    // giving the reason from the check table.
    if (info.lv2() && check.notForLv2) {
      Report report;
      report.skip(std::string("no meaning for LV2: ") + check.notForLv2);
      printLine(check.name, report, options.strict(), 0.0, options.verbose, tally);
      continue;
    }
    const Report report = runCheck(options, info, check.name, check.run, seconds);
    printLine(check.name, report, options.strict(), seconds, options.verbose, tally);
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("summary: %d PASS, %d WARN, %d FAIL, %d SKIP; %lld sub-checks in %.1f s\n", tally.pass, tally.warn,
              tally.fail, tally.skip, static_cast<long long>(tally.subchecks), total);
  // The conditional applies to the whole ||: status 1 when any check failed, or when
  // --fail-on-warn is set and any check warned; otherwise 0.
  return tally.fail > 0 || (options.failOnWarn && tally.warn > 0) ? 1 : 0;
}

}  // namespace
}  // namespace plinka::validate

int main(int argc, char** argv) {
  // A child that dies writing to a closed pipe is reported, not fatal here.
  ::signal(SIGPIPE, SIG_IGN);
  return plinka::validate::run(argc, argv);
}
