// What the command line asks for, checked before anything is opened.
#pragma once

#include <string>
#include <vector>

namespace plinka::render {

struct RenderOptions {
  std::string input;   // Standard MIDI File
  std::string output;  // audio file; its extension picks the format
  std::string plugin;  // VST 2.4 module, LV2 bundle or URI; empty: plinka.so searched for (module_search.h)
  int sampleRate = 44100;
  int blockSize = 512;
  double tailSeconds = 2.0;  // rendered after the last event
  double gainDb = 0.0;       // applied to the plug-in's output before it is written
  bool normalize = false;    // scale the whole render so its peak sits at normalizeDbfs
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

}  // namespace plinka::render
