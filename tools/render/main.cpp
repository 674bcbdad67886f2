// plinka-render: plays a Standard MIDI File, an audio file or both through a
// VST 2.4 or LV2 plug-in and writes what it hears to an audio file. Every
// error is one line naming the file or option at fault, exit status 2, and no
// output file. Warnings are one line each on stderr; the file is still
// written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/player.h"
#include "host/plugin.h"
#include "tools/render/audio_input.h"
#include "tools/render/audio_output.h"
#include "tools/render/midi_input.h"
#include "tools/render/module_search.h"
#include "tools/render/options.h"
#include "tools/render/plugin_state.h"
#include "tools/render/progress.h"
#include "tools/render/render_pass.h"
#include "tools/render/render_setup.h"
#include "tools/render/signal_level.h"

namespace plinka::render {
namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "plinka-render: %s\n", message.c_str());
  return kExitError;
}

void warn(const std::string& message) { std::fprintf(stderr, "plinka-render: warning: %s\n", message.c_str()); }

std::string decibels(double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %s", value, unit);
  return text;
}

std::string peakText(double peak) {
  if (!(peak > 0.0)) return "-inf dBFS";
  return decibels(20.0 * std::log10(peak), "dBFS");
}

// Started with the state the options ask for. The state goes in while the
// plug-in is stopped, after it has been opened, as a host loading a session
// puts it: a VST 2.4 module opens at its first start.
bool startWithState(host::Plugin& plugin, const RenderOptions& options, std::string& error) {
  std::vector<unsigned char> state;
  if (!options.chunk.empty() && !readStateFile(options.chunk, state, error)) return false;
  plugin.start();
  if (options.chunk.empty() && options.program.empty() && options.parameters.empty()) return true;
  plugin.stop();
  if (!applyState(plugin, options.chunk.empty() ? nullptr : &state, options, error)) return false;
  plugin.start();
  return true;
}

// Everything a render holds, from the command line to the written file.
struct Render {
  RenderOptions options;
  std::vector<std::string> warnings;  // told once every check has passed: a refused render says one line
  std::unique_ptr<AudioInput> input;
  host::Score score;
  std::unique_ptr<host::PluginLibrary> library;
  std::unique_ptr<host::Plugin> plugin;
  std::string pluginName;  // for the summary, as it said it was
  TailChoice tail;
  PassPlan plan;
  OutputFormat format;
  PendingFile stateFile;
  AudioFileWriter writer;
  SampleSpool spool;
  PassResult pass;
  double elapsed = 0.0;
  std::string gainNote;  // what --normalize did

  int channels() const { return static_cast<int>(plan.picked.size()); }
};

// Reads the input and the score, loads the plug-in and starts it with its
// state, and settles the length and the format: every check that can refuse
// the render before a byte is written.
bool prepare(Render& r, std::string& error) {
  RenderOptions& options = r.options;
  if (!options.input.empty()) {
    r.input = std::make_unique<AudioInput>();
    if (!r.input->open(options.input, error)) return false;
  }
  if (!chooseRate(options, r.input.get(), r.warnings, error)) return false;
  if (!options.score.empty()) {
    std::vector<std::string> skipped;
    if (!readScore(options.score, options.sampleRate, r.score, skipped, error)) return false;
    for (const std::string& w : skipped) r.warnings.push_back(options.score + ": " + w);
  }
  if (!checkFileNames(options, error)) return false;

  if (options.plugin.empty() && !findModule(options.plugin, error)) return false;
  r.library = host::PluginLibrary::open(options.plugin, error);
  if (!r.library) return false;
  host::Settings settings;
  settings.sampleRate = options.sampleRate;
  settings.blockSize = options.blockSize;
  r.plugin = r.library->instantiate(settings, error);
  if (!r.plugin) {
    error = options.plugin + ": " + error;
    return false;
  }
  const host::PluginInfo& info = r.plugin->info();
  r.pluginName = info.name + " (" + (info.format == host::Format::kLv2 ? "LV2, " : "VST 2.4, ") + options.plugin + ")";
  if (!checkPlugin(options, *r.plugin, r.input.get(), r.plan.picked, r.warnings, error) ||
      !startWithState(*r.plugin, options, error)) {
    return false;
  }

  r.tail = chooseTail(options, *r.plugin);
  r.plan.end = std::max(r.score.empty() ? 0 : r.score.back().frame, r.input ? r.input->frames() : 0);
  r.plan.tail = r.tail.frames;
  r.plan.untilQuiet = r.tail.untilQuiet;
  r.plan.compensate = options.compensate;
  r.plan.sampleRate = options.sampleRate;
  std::vector<std::string> notes;
  if (!resolveFormat(options.output, options.format, options.bits, r.channels(), options.sampleRate, r.format, notes,
                     error) ||
      !fitSize(options.output, r.plan.end + r.plan.tail, r.channels(), r.format, notes, error)) {
    return false;
  }
  r.warnings.insert(r.warnings.end(), notes.begin(), notes.end());
  return true;
}

// Plays the render into the output file (or, for --normalize, the spool),
// and keeps the plug-in's state where --save-chunk asks. The files stay
// unnamed.
bool play(Render& r, std::string& error) {
  const RenderOptions& options = r.options;
  const double gain = gainFromDecibels(options.gainDb);
  if ((!options.saveChunk.empty() && !r.stateFile.open(options.saveChunk, error)) ||
      (options.normalize ? !r.spool.open(options.output, r.channels(), options.wide, error)
                         : !r.writer.open(options.output, r.format, r.channels(), options.sampleRate, gain, error))) {
    return false;
  }
  host::Player player(*r.plugin);
  if (options.blockTiming) player.setTiming(host::Timing::kBlock, options.blockSize);
  AudioInput* input = r.input.get();
  if (input) {
    player.setInputSource([input](float* const* in, std::int64_t start, int n) { input->fill(in, start, n); });
    player.setDoubleInputSource([input](double* const* in, std::int64_t start, int n) { input->fill(in, start, n); });
  }
  ProgressMeter progress(!options.quiet, r.plan.end + r.plan.tail, options.sampleRate);
  player.setProgress([&](std::int64_t done) { progress.update(done); });
  const auto write = [&](const auto* const* block, int frames) {
    if (input && !input->error().empty()) {
      error = input->error();
      return false;
    }
    return options.normalize ? r.spool.write(block, frames, error) : r.writer.write(block, frames, error);
  };
  const bool played = options.wide ? playPass(player, r.score, r.plan, BlockWriter<double>(write), r.pass)
                                   : playPass(player, r.score, r.plan, BlockWriter<float>(write), r.pass);
  r.plugin->stop();
  r.elapsed = progress.elapsedSeconds();
  progress.finish();
  if (!played) return false;
  std::vector<unsigned char> state;
  return options.saveChunk.empty() ||
         (saveState(*r.plugin, options.saveChunk, state, error) && r.stateFile.write(state, error));
}

// The second pass of --normalize, then the files get their names.
bool finish(Render& r, std::string& error) {
  const RenderOptions& options = r.options;
  if (options.normalize) {
    const SignalLevel& heard = r.spool.level();
    double normal = 1.0;
    if (heard.silent()) {
      r.gainNote = " (silence: nothing to normalize)";
    } else if (heard.peak > 0.0) {
      normal = normalizingGain(heard.peak, options.normalizeDbfs);
      r.gainNote = " (normalized: gain " + decibels(20.0 * std::log10(normal), "dB") + ")";
    }
    if (!r.writer.open(options.output, r.format, r.channels(), options.sampleRate, normal, error) ||
        !r.spool.replay(r.writer, error)) {
      return false;
    }
  }
  return r.writer.commit(error) && (options.saveChunk.empty() || r.stateFile.commit(error));
}

std::string tailNote(const Render& r) {
  if (!r.options.tailAuto) return "";
  const std::int64_t frames = std::max<std::int64_t>(r.pass.written - r.plan.end, 0);
  const char* why = r.tail.reported         ? "as the plug-in reports"
                    : frames >= r.plan.tail ? "never quiet, cut at --tail-cap"
                                            : "until quiet";
  char text[96];
  std::snprintf(text, sizeof text, "; tail %.3f s, %s", static_cast<double>(frames) / r.plan.sampleRate, why);
  return text;
}

void report(const Render& r) {
  const RenderOptions& options = r.options;
  const SignalLevel& heard = options.normalize ? r.spool.level() : r.writer.level();
  const SignalLevel& written = r.writer.level();
  if (heard.silent()) warn(options.output + ": the render is digital silence throughout");
  if (heard.nonFinite) warn(options.output + ": the plug-in wrote NaN or infinite samples; they are written as 0");
  if (written.limited) {
    warn(options.output + ": samples beyond +60 dBFS, which MP3's encoder cannot take, are written at +60 dBFS");
  }
  if (options.quiet) return;
  const double seconds = static_cast<double>(r.pass.written) / options.sampleRate;
  std::string over;
  if (written.peak > 1.0) {
    // Many voices can add up past full scale; say how much gain would fit.
    const double suggestion = options.gainDb - std::ceil(20.0 * std::log10(written.peak) + 1.0);
    char text[96];
    std::snprintf(text, sizeof text, " (%s; try --gain %.0f or --normalize)",
                  r.format.clips ? "clipped" : "above full scale", suggestion);
    over = text;
  }
  std::printf("plinka-render: wrote %s: %.2f s, %d ch, %d Hz, %s; peak %s%s%s%s; %.1fx real time; plug-in %s\n",
              options.output.c_str(), seconds, r.channels(), options.sampleRate, r.format.description.c_str(),
              peakText(written.peak).c_str(), r.gainNote.c_str(), over.c_str(), tailNote(r).c_str(),
              seconds / std::max(r.elapsed, 1e-6), r.pluginName.c_str());
}

int run(int argc, char** argv) {
  Render r;
  int exitCode = 0;
  if (!parseOptions(argc, argv, r.options, exitCode)) return exitCode;
  std::string error;
  if (!prepare(r, error)) return fail(error);
  for (const std::string& w : r.warnings) warn(w);
  installInterruptCleanup();
  const bool played = play(r, error);
  r.plugin.reset();
  if (!played || !finish(r, error)) return fail(error);
  report(r);
  return 0;
}

}  // namespace
}  // namespace plinka::render

int main(int argc, char** argv) { return plinka::render::run(argc, argv); }
