/*
 * Lists the validator's checks and the sample rates and block sizes they run over. Each check is
 * an entry holding a short name, a number, a description of what it exercises and the function
 * that runs it. Some entries add a note on how the check applies to VST 2.4 and to LV2 plug-ins.
 * allChecks returns the entries in the order written here.
 */
#include "tools/validate/checks.h"

namespace plinka::validate {

// Multiples of the 44100 and 48000 Hz families, from 22050 up to 192000 Hz.
const float kSampleRates[6] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
// From a single frame up to 8192, with odd lengths such as 31 and 100 beside the powers of two.
const int kBlockSizes[10] = {1, 2, 31, 32, 64, 100, 512, 1024, 4096, 8192};

// Built once, on the first call, and the same vector is returned on every call after that.
const std::vector<Check>& allChecks() {
  // Entries with no fifth text carry no format note. The remarks in parentheses name the LV2
  // counterpart of a VST 2.4 term, such as instantiate() to cleanup() for the lifecycle, presets
  // for programs, and the latency port for the reported latency.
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
      {"event-timing", 2,
       "a note inside a call against the same note on a call boundary: on its own frame, or at the call's start",
       checkEventTiming},
      {"wants-midi", 1, "a plug-in that takes MIDI asks the host for it (audioMasterWantMidi)", checkWantsMidi,
       "a request of the VST 2.4 host; an LV2 plug-in's MIDI input port is its own request"},
      {"fp-state", 2, "the host's floating-point control word survives every call", checkFloatingPointState},
      {"parameters", 2, "every parameter (LV2: control input) swept over its range, its texts read at each value",
       checkParameters},
      {"text-to-value", 2, "each parameter's own display typed back (effString2Parameter), and texts no display shows",
       checkTextToValue, "VST 2.4 text entry; an LV2 host sets a control's number, never its text"},
      {"automation", 2, "random automation every 32 frames while processing", checkAutomation},
      {"programs", 2, "every program (LV2: preset) chosen, its names read, switches while playing", checkPrograms},
      {"state", 2,
       "state saved (bank and program chunks, or parameters; LV2: lilv's state) and restored gives the same audio",
       checkState},
      {"double", 2, "64-bit processing gives the sound of 32-bit processing", checkDouble,
       "VST 2.4's processDoubleReplacing; LV2 audio ports carry 32-bit floats only"},
      {"latency", 2, "the reported latency (LV2: the latency port) against an impulse sent through", checkLatency},
      {"tail", 2,
       "an impulse and a noise burst (instruments: notes) followed by seconds of silence: the reported tail, "
       "subnormals on the way down",
       checkTail},
      {"instances", 2, "many live instances, played in turn and closed in random order", checkInstances},
      {"threads", 2, "instances on two threads at once; reads and automation from a second thread",
       checkThreads},
      {"isolation", 2, "two instances interleaved on one thread and at once on two each sound as alone",
       checkIsolation},
      {"block-size", 2, "the same audio whatever the block size (with --block-independent)",
       checkBlockSizeIndependence},
      {"unknown-opcodes", 4, "opcodes the interface does not define", checkUnknownOpcodes,
       "VST 2.4 dispatcher opcodes; an LV2 plug-in has a fixed set of functions"},
  };
  return checks;
}

}  // namespace plinka::validate
