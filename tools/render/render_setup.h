// The checks and choices between the command line and the first processing
// call: which rate, which outputs, whether the plug-in can do what the
// options ask, and how long the tail is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "tools/render/audio_input.h"
#include "tools/render/options.h"

namespace plinka::render {

// True when both name one file, or would (neither need exist).
bool sameFile(const std::string& a, const std::string& b);

// The files a render writes must not be those it reads.
bool checkFileNames(const RenderOptions& options, std::string& error);

// The rate the render runs at: --rate, else the input's, else 44100. A
// --rate beside an input of another rate is a warning: nothing is resampled.
bool chooseRate(RenderOptions& options, const AudioInput* input, std::vector<std::string>& warnings,
                std::string& error);

// What the options ask of this plug-in, checked: 64-bit processing, inputs
// for the input file, chunks, the outputs to write (into `picked`, counted
// from 0). Warnings for what will go unheard. `options.plugin` names it.
bool checkPlugin(const RenderOptions& options, host::Plugin& plugin, AudioInput* input, std::vector<int>& picked,
                 std::vector<std::string>& warnings, std::string& error);

struct TailChoice {
  std::int64_t frames = 0;  // exactly, or at most with untilQuiet
  bool untilQuiet = false;
  bool reported = false;  // the plug-in said how long
};

// --tail SECONDS, or --tail auto: the plug-in's word (VST 2.4's tail size; 1
// means none, 0 that it does not know) up to the cap, or until quiet.
// Asked once the plug-in is started, as its answer may depend on the rate.
TailChoice chooseTail(const RenderOptions& options, host::Plugin& plugin);

}  // namespace plinka::render
