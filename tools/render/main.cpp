// plinka-render: plays a Standard MIDI File through a VST 2.4 or LV2
// instrument and writes what it hears to an audio file. Every error is one line naming the
// file or option at fault, exit status 2, and no output file. Warnings are
// one line each on stderr; the file is still written.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/player.h"
#include "host/plugin.h"
#include "tools/render/audio_output.h"
#include "tools/render/midi_input.h"
#include "tools/render/module_search.h"
#include "tools/render/options.h"
#include "tools/render/progress.h"

namespace plinka::render {
namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "plinka-render: %s\n", message.c_str());
  return kExitError;
}

void warn(const std::string& message) { std::fprintf(stderr, "plinka-render: warning: %s\n", message.c_str()); }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string decibels(double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %s", value, unit);
  return text;
}

std::string peakText(float peak) {
  if (!(peak > 0.0f)) return "-inf dBFS";
  return decibels(20.0 * std::log10(static_cast<double>(peak)), "dBFS");
}

// The plug-in outputs to write: as asked, or the first two.
bool pickOutputs(const RenderOptions& options, int available, const std::string& module, std::vector<int>& picked,
                 std::string& error) {
  picked = options.outputs;
  if (picked.empty()) {
    for (int c = 0; c < std::min(available, 2); ++c) picked.push_back(c);
    return true;
  }
  for (int c : picked) {
    if (c >= available) {
      error = "--outputs " + options.outputsText + ": expected output numbers from 1 to " +
              std::to_string(available) + " (" + module + " has " + std::to_string(available) + ")";
      return false;
    }
  }
  return true;
}

int run(int argc, char** argv) {
  RenderOptions options;
  int exitCode = 0;
  if (!parseOptions(argc, argv, options, exitCode)) return exitCode;

  std::string error;
  std::vector<TimedMidi> score;
  // Warnings wait until every check has passed: a refused render says one line.
  std::vector<std::string> warnings, pending;
  if (!readScore(options.input, options.sampleRate, score, warnings, error)) return fail(error);
  for (const std::string& w : warnings) pending.push_back(options.input + ": " + w);
  if (sameFile(options.input, options.output)) {
    return fail(options.output + ": is the input file; choose another output name");
  }

  std::string where = options.plugin;
  if (where.empty() && !findModule(where, error)) return fail(error);
  std::unique_ptr<host::PluginLibrary> library = host::PluginLibrary::open(where, error);
  if (!library) return fail(error);
  host::Settings settings;
  settings.sampleRate = options.sampleRate;
  settings.blockSize = options.blockSize;
  std::unique_ptr<host::Plugin> plugin = library->instantiate(settings, error);
  if (!plugin) return fail(where + ": " + error);
  const host::PluginInfo& info = plugin->info();
  std::vector<int> picked;
  if (!pickOutputs(options, info.numOutputs, where, picked, error)) return fail(error);
  const int channels = static_cast<int>(picked.size());
  const bool lv2 = info.format == host::Format::kLv2;
  if (!info.instrument && info.numInputs > 0) {
    pending.push_back(where + ": not an instrument (" + (lv2 ? "not of LV2's instrument class" : "no synth flag") +
                      ", " + std::to_string(info.numInputs) + " inputs): an effect gets silence in from plinka-render");
  }
  if (lv2 && !info.takesMidi) pending.push_back(where + ": has no MIDI input: the score's messages reach nothing");

  const std::int64_t tailFrames = std::llround(options.tailSeconds * options.sampleRate);
  const std::int64_t totalFrames = score.back().frame + tailFrames;
  OutputFormat format;
  warnings.clear();
  if (!resolveFormat(options.output, options.format, options.bits, channels, options.sampleRate, format, warnings,
                     error) ||
      !fitSize(options.output, totalFrames, channels, format, warnings, error)) {
    return fail(error);
  }
  pending.insert(pending.end(), warnings.begin(), warnings.end());
  for (const std::string& w : pending) warn(w);

  installInterruptCleanup();
  AudioFileWriter writer;
  SampleSpool spool;
  const float gain = options.gainDb == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, options.gainDb / 20.0));
  if (options.normalize ? !spool.open(options.output, channels, error)
                        : !writer.open(options.output, format, channels, options.sampleRate, gain, error)) {
    return fail(error);
  }

  ProgressMeter progress(!options.quiet, totalFrames, options.sampleRate);
  std::vector<const float*> selected(picked.size());
  host::Player player(*plugin);
  player.setProgress([&](std::int64_t done) { progress.update(done); });
  plugin->start();
  const bool rendered = player.play(score, 0, totalFrames, [&](const float* const* block, int frames) {
    for (std::size_t c = 0; c < picked.size(); ++c) selected[c] = block[picked[c]];
    return options.normalize ? spool.write(selected.data(), frames, error)
                             : writer.write(selected.data(), frames, error);
  });
  // Messages on the very last frame are still sent, though no audio follows.
  if (rendered) player.sendFrom(score, totalFrames);
  plugin->stop();
  const std::string pluginName = info.name + " (" + (lv2 ? "LV2, " : "VST 2.4, ") + where + ")";
  plugin.reset();
  const double elapsed = progress.elapsedSeconds();
  progress.finish();
  if (!rendered) return fail(error);

  const SignalLevel& heard = options.normalize ? spool.level() : writer.level();
  std::string gainNote;
  if (options.normalize) {
    float normal = 1.0f;
    if (heard.silent()) {
      gainNote = " (silence: nothing to normalize)";
    } else if (!std::isfinite(heard.peak)) {
      warn("--normalize: the render holds infinite samples; written as rendered");
      gainNote = " (not normalized)";
    } else {
      const double wanted = std::pow(10.0, options.normalizeDbfs / 20.0) / heard.peak;
      normal = static_cast<float>(wanted);
      gainNote = " (normalized: gain " + decibels(20.0 * std::log10(wanted), "dB") + ")";
    }
    if (!writer.open(options.output, format, channels, options.sampleRate, normal, error) ||
        !spool.replay(writer, error)) {
      return fail(error);
    }
  }
  if (!writer.commit(error)) return fail(error);

  const SignalLevel& written = writer.level();
  if (heard.silent()) warn(options.output + ": the render is digital silence throughout");
  if (written.nan || std::isinf(written.peak)) warn(options.output + ": the plug-in wrote NaN or infinite samples");
  if (!options.quiet) {
    const double seconds = static_cast<double>(totalFrames) / options.sampleRate;
    std::string over;
    if (written.peak > 1.0f && std::isfinite(written.peak)) {
      // Many voices can add up past full scale; say how much gain would fit.
      const double suggestion = options.gainDb - std::ceil(20.0 * std::log10(written.peak) + 1.0);
      char text[96];
      std::snprintf(text, sizeof text, " (%s; try --gain %.0f or --normalize)",
                    format.clips ? "clipped" : "above full scale", suggestion);
      over = text;
    }
    std::printf("plinka-render: wrote %s: %.2f s, %d ch, %d Hz, %s; peak %s%s%s; %.1fx real time; plug-in %s\n",
                options.output.c_str(), seconds, channels, options.sampleRate, format.description.c_str(),
                peakText(written.peak).c_str(), gainNote.c_str(), over.c_str(), seconds / std::max(elapsed, 1e-6),
                pluginName.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace plinka::render

int main(int argc, char** argv) { return plinka::render::run(argc, argv); }
