#include "tools/validate/checks.h"

namespace plinka::validate {

const float kSampleRates[6] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
const int kBlockSizes[10] = {1, 2, 31, 32, 64, 100, 512, 1024, 4096, 8192};

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"record", 1, "the record's fields, flags and identity answers", checkRecord,
       "the VST 2.4 record; what an LV2 plug-in is comes from its Turtle description, which lilv checked on loading"},
      {"texts", 1, "names, vendor, product, parameter texts, capability answers", checkTexts,
       "the VST 2.4 text and capability calls; an LV2 plug-in's names and labels are in its Turtle description"},
      {"lifecycle", 1, "create, open, start, process, stop and close (LV2: instantiate() to cleanup()), over and over",
       checkLifecycle},
      {"rates-and-blocks", 1, "every sample rate with every block size, a note for instruments", checkRatesAndBlocks},
      {"block-lengths", 2, "calls shorter than the announced block and of zero frames", checkBlockLengths},
      {"suspend-resume", 2,
       "suspend and resume mid-stream, rate and block changes while suspended (LV2: deactivate, activate)",
       checkSuspendResume},
      {"in-place", 2, "inputs and outputs in the same buffers give the same audio", checkInPlace},
      {"events", 2, "event lists of every kind of MIDI message and position", checkEvents},
      {"fp-state", 2, "the host's floating-point control word survives every call", checkFloatingPointState},
      {"parameters", 2, "every parameter (LV2: control input) swept over its range, its texts read at each value",
       checkParameters},
      {"automation", 2, "random automation every 32 frames while processing", checkAutomation},
      {"programs", 2, "every program (LV2: preset) chosen, its names read, switches while playing", checkPrograms},
      {"state", 2, "state saved (chunk or parameters; LV2: lilv's state) and restored gives the same audio",
       checkState},
      {"instances", 2, "many live instances, played in turn and closed in random order", checkInstances},
      {"threads", 2, "instances on two threads at once; reads and automation from a second thread",
       checkThreads},
      {"block-size", 2, "the same audio whatever the block size (with --block-independent)",
       checkBlockSizeIndependence},
      {"unknown-opcodes", 4, "opcodes the interface does not define", checkUnknownOpcodes,
       "VST 2.4 dispatcher opcodes; an LV2 plug-in has a fixed set of functions"},
  };
  return checks;
}

}  // namespace plinka::validate
