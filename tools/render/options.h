// What the command line asks for, checked before anything is opened.
#pragma once

#include <string>
#include <vector>

namespace plinka::render {

// --param NAME_OR_NUMBER=VALUE, checked against the plug-in once it is loaded.
struct ParameterSetting {
  std::string text;  // as given, for messages
  std::string name;  // empty when chosen by number
  int number = 0;    // counted from 1; 0 when chosen by name
  double value = 0.0;
};

struct RenderOptions {
  std::string score;   // Standard MIDI File; empty: no messages (an effect on --input)
  std::string input;   // audio file the plug-in processes; empty: silence in
  std::string output;  // audio file; its extension picks the format
  std::string plugin;  // VST 2.4 module, LV2 bundle or URI; empty: plinka.so searched for (module_search.h)
  int sampleRate = 44100;
  bool rateGiven = false;  // else the input's rate, where there is an input
  int blockSize = 512;
  bool blockTiming = false;  // calls on a fixed grid, messages inside them (--timing block)
  double tailSeconds = 2.0;  // rendered after the end of the input and the last event
  bool tailAuto = false;     // the plug-in's word, or until a second of quiet, at most tailCapSeconds
  double tailCapSeconds = 60.0;
  bool compensate = false;  // the plug-in's latency taken off the start
  bool wide = false;        // 64-bit processing (--double)
  std::string program;      // number counted from 1, or a name; empty: as the plug-in starts
  std::vector<ParameterSetting> parameters;
  std::string chunk;       // state to load before the render
  std::string saveChunk;   // where the state goes after it
  double gainDb = 0.0;     // applied to the plug-in's output before it is written
  bool normalize = false;  // scale the whole render so its peak sits at normalizeDbfs
  double normalizeDbfs = -1.0;
  std::string format;        // must agree with the extension when both are given
  std::string bits;          // "16", "24", "32f"; empty: the best the format holds
  std::vector<int> outputs;  // plug-in outputs to write, counted from 0; empty: the first two
  std::string outputsText;   // as given, for messages
  bool quiet = false;
};

constexpr int kExitError = 2;

// Fills `options` and returns true when there is a render to do. Otherwise
// `exitCode` is 0 (--help, --version, already printed) or kExitError (a
// one-line message went to stderr).
bool parseOptions(int argc, char** argv, RenderOptions& options, int& exitCode);

// "NAME=VALUE" or "NUMBER=VALUE"; false when it is neither.
bool parseParameterSetting(const std::string& text, ParameterSetting& setting);

}  // namespace plinka::render
