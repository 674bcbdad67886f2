// The validator's checks. Each runs in a child process of its own, gets a
// Context and reports through it; the parent prints one line per check.
#pragma once

#include <vector>

#include "tools/validate/context.h"
#include "tools/validate/checked_player.h"

namespace plinka::validate {

struct Check {
  const char* name;
  int level;  // the lowest level that runs it
  const char* what;  // one line for --list and --help
  void (*run)(Context& ctx);
  // Why the check means nothing for an LV2 plug-in (it reports SKIP with
  // this reason there); null for the checks that run on both formats.
  const char* notForLv2 = nullptr;
};

const std::vector<Check>& allChecks();

// Loads the plug-in, makes a first instance and tells what it is; run before
// every other check, which all need it.
ModuleInfo loadCheck(Context& ctx);

// The sample rates and block sizes every module must handle.
extern const float kSampleRates[6];
extern const int kBlockSizes[10];

// One render of a score into a fresh instance.
struct RenderPlan {
  host::Score score;
  std::int64_t frames = 0;
  int block = 512;
  host::Timing timing = host::Timing::kExact;
  bool inPlace = false;
  double sampleRate = 44100.0;
  // The inputs: the player's own (silence for instruments, the test signal
  // for effects), or, when `inputsGiven`, `signal` (empty: silence).
  bool inputsGiven = false;
  CheckedPlayer::Signal signal;
};

// Plays `plan` in a fresh process (the plug-in loaded anew) and returns the
// output as bytes for firstDifference. Sample faults join the report.
std::string renderIsolated(Context& ctx, const std::string& what, const RenderPlan& plan);
// Renders `score` for `frames` frames at 44100 Hz in calls of at most
// `block` frames, cut at every message, with the player's own inputs.
std::string renderIsolated(Context& ctx, const std::string& what, const host::Score& score, std::int64_t frames,
                           int block, bool inPlace);
// Output bytes as channels of samples.
std::vector<std::vector<float>> capturedChannels(const std::string& bytes);
// A player's captured output as bytes, for the trip between processes.
std::string capturedBytes(const CheckedPlayer& player);
// Empty when two renders are the same to the bit, else where they first differ.
std::string firstDifference(const std::string& a, const std::string& b);
// The largest difference between two renders relative to their peak, in dB;
// minus infinity when they are the same.
double differenceDb(const std::string& a, const std::string& b);

// One check per file group.
void checkRecord(Context& ctx);
void checkLifecycle(Context& ctx);
void checkInstances(Context& ctx);
void checkTexts(Context& ctx);
void checkUnknownOpcodes(Context& ctx);
void checkRatesAndBlocks(Context& ctx);
void checkBlockLengths(Context& ctx);
void checkSuspendResume(Context& ctx);
void checkInPlace(Context& ctx);
void checkEvents(Context& ctx);
void checkFloatingPointState(Context& ctx);
void checkParameters(Context& ctx);
void checkAutomation(Context& ctx);
void checkPrograms(Context& ctx);
void checkState(Context& ctx);
void checkBlockSizeIndependence(Context& ctx);
void checkThreads(Context& ctx);
void checkEventTiming(Context& ctx);
void checkWantsMidi(Context& ctx);
void checkLatency(Context& ctx);
void checkTail(Context& ctx);
void checkDouble(Context& ctx);
void checkTextToValue(Context& ctx);
void checkIsolation(Context& ctx);

}  // namespace plinka::validate
