/*
 * Checks the options against the files, the input audio and the loaded plug-in before rendering,
 * and settles the values the render then runs on. checkFileNames compares paths through sameFile.
 * chooseRate may write the input's rate into the options. checkPlugin picks the output channels
 * and refuses requests the plug-in cannot meet, collecting warnings for what will render but go
 * unheard. chooseTail turns the tail option into frames at options.sampleRate, so it belongs after
 * chooseRate. Each check reports failure by returning false with a message in `error`, stopping at
 * the first problem.
 */
#include "tools/render/render_setup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/render/plugin_state.h"

namespace plinka::render {

namespace {

// Bounds for an input file's own rate when no --rate is given; an input outside them needs an
// explicit --rate.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// With no --outputs, the first two outputs are picked, or fewer if the plug-in has fewer: one
// output gives {0}, none gives an empty list. Numbers that were given are kept as they are,
// counted from 0, once each is below `available`.
bool pickOutputs(const RenderOptions& options, int available, const std::string& plugin, std::vector<int>& picked,
                 std::string& error) {
  picked = options.outputs;
  if (picked.empty()) {
    for (int c = 0; c < std::min(available, 2); ++c) picked.push_back(c);
    return true;
  }
  for (int c : picked) {
    if (c >= available) {
      error = "--outputs " + options.outputsText + ": expected output numbers from 1 to " + std::to_string(available) +
              " (" + plugin + " has " + std::to_string(available) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

// When both paths exist they match on the same device and inode, which catches hard links and
// differently spelled paths. Otherwise their weakly canonical forms are compared, which also
// covers output names not yet created.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

bool checkFileNames(const RenderOptions& options, std::string& error) {
  const struct {
    const std::string& path;
    const char* what;
  } read[] = {
      {options.score, "the input file"}, {options.input, "the --input file"}, {options.chunk, "the --chunk file"}};
  for (const auto& r : read) {
    if (r.path.empty()) continue;
    if (sameFile(r.path, options.output)) {
      error = options.output + ": is " + r.what + "; choose another output name";
      return false;
    }
    // A --save-chunk naming the same file as --chunk is let through: only the other files read are
    // compared against it.
    if (!options.saveChunk.empty() && r.path != options.chunk && sameFile(r.path, options.saveChunk)) {
      error = "--save-chunk " + options.saveChunk + ": is " + r.what + "; choose another name";
      return false;
    }
  }
  if (!options.saveChunk.empty() && sameFile(options.saveChunk, options.output)) {
    error = "--save-chunk " + options.saveChunk + ": is the output file; choose another name";
    return false;
  }
  return true;
}

// Without --rate the input's rate becomes the render's, and with it a differing input rate only
// warns. Example: --rate 48000 with a 44100 Hz input gives 100 × 48000 / 44100 − 100 ≈ 8.8, so the
// warning says 8.8% faster and higher.
bool chooseRate(RenderOptions& options, const AudioInput* input, std::vector<std::string>& warnings,
                std::string& error) {
  // No input file: the options keep the rate they have.
  if (!input) return true;
  const int rate = input->sampleRate();
  if (!options.rateGiven) {
    if (rate < kMinRate || rate > kMaxRate) {
      error = "--input " + options.input + ": " + std::to_string(rate) +
              " Hz, outside the 1000 to 768000 Hz plinka-render plays at; give --rate";
      return false;
    }
    options.sampleRate = rate;
  } else if (rate != options.sampleRate) {
    char change[48];
    std::snprintf(change, sizeof change, "%.1f%% %s", std::fabs(100.0 * options.sampleRate / rate - 100.0),
                  options.sampleRate > rate ? "faster and higher" : "slower and lower");
    warnings.push_back("--input " + options.input + ": " + std::to_string(rate) + " Hz, played at " +
                       std::to_string(options.sampleRate) + " Hz as it is, not resampled: it sounds " + change);
  }
  return true;
}

bool checkPlugin(const RenderOptions& options, host::Plugin& plugin, AudioInput* input, std::vector<int>& picked,
                 std::vector<std::string>& warnings, std::string& error) {
  const host::PluginInfo& info = plugin.info();
  const std::string& where = options.plugin;
  // The checks run in this order and stop at the first failure; warnings are added only after
  // every check has passed.
  if (!pickOutputs(options, info.numOutputs, where, picked, error)) return false;
  if (options.wide && !info.canDouble) {
    error = "--double: " + where + " does not process 64-bit samples (" +
            (info.format == host::Format::kLv2 ? "LV2 has no such processing" : "no double-replacing flag") + ")";
    return false;
  }
  if (input && !input->mapOnto(info.numInputs, where, error)) return false;
  if (!options.chunk.empty() && !checkStateKind(plugin, "--chunk", options.chunk, error)) return false;
  if (!options.saveChunk.empty() && !checkStateKind(plugin, "--save-chunk", options.saveChunk, error)) return false;

  const bool lv2 = info.format == host::Format::kLv2;
  // This warning needs all three conditions: no input file, no instrument flag, and at least one
  // declared input.
  if (!input && !info.instrument && info.numInputs > 0) {
    warnings.push_back(where + ": not an instrument (" + (lv2 ? "not of LV2's instrument class" : "no synth flag") +
                       ", " + std::to_string(info.numInputs) +
                       " inputs): it gets silence in; give it audio with --input");
  }
  if (lv2 && !info.takesMidi && !options.score.empty()) {
    warnings.push_back(where + ": has no MIDI input: the score's messages reach nothing");
  }
  return true;
}

// A fixed tail is seconds times rate: 2.5 s at 48000 Hz is 120000 frames. With auto, a reported
// tail above 1 is clipped to the cap (30 s at 44100 Hz caps it at 1323000 frames), 1 gives no
// tail, and any other answer renders up to the cap until the output is quiet.
TailChoice chooseTail(const RenderOptions& options, host::Plugin& plugin) {
  TailChoice choice;
  const double rate = options.sampleRate;
  if (!options.tailAuto) {
    choice.frames = std::llround(options.tailSeconds * rate);
    return choice;
  }
  const std::int64_t cap = std::llround(options.tailCapSeconds * rate);
  const int reported = plugin.tail();
  if (reported > 1) {
    choice.frames = std::min<std::int64_t>(reported, cap);
    choice.reported = true;
  } else if (reported == 1) {  // the interface's word for "none"
    choice.reported = true;
  } else {
    choice.frames = cap;
    choice.untilQuiet = true;
  }
  return choice;
}

}  // namespace plinka::render
