// plinka-render: plays a Standard MIDI File through a VST 2.4 instrument and
// writes what it hears to an audio file. Every error is one line naming the
// file at fault, exit status 2, and no output file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/module_loader.h"
#include "host/vst_host.h"
#include "tools/render/audio_output.h"
#include "tools/render/midi_input.h"
#include "tools/render/options.h"
#include "tools/render/progress.h"
#include "tools/render/render_loop.h"

namespace plinka::render {
namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "plinka-render: %s\n", message.c_str());
  return kExitError;
}

// The module built with this program lives beside it; the working folder has
// nothing to do with where the program was installed.
bool defaultModulePath(std::string& path, std::string& error) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    error = "cannot find this program's folder (/proc/self/exe); name the module with --plugin";
    return false;
  }
  self[n] = '\0';
  const std::string exe(self);
  path = exe.substr(0, exe.find_last_of('/') + 1) + "plinka.so";
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string decibels(float peak) {
  if (!(peak > 0.0f)) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

int run(int argc, char** argv) {
  RenderOptions options;
  int exitCode = 0;
  if (!parseOptions(argc, argv, options, exitCode)) return exitCode;

  std::string error;
  Score score;
  if (!readScore(options.input, options.sampleRate, score, error)) return fail(error);
  if (sameFile(options.input, options.output)) {
    return fail(options.output + ": is the input file; choose another output name");
  }

  std::string modulePath = options.plugin;
  if (modulePath.empty() && !defaultModulePath(modulePath, error)) return fail(error);
  std::unique_ptr<host::Module> module = host::Module::open(modulePath, error);
  if (!module) return fail(error);
  host::HostSettings settings;
  settings.sampleRate = static_cast<float>(options.sampleRate);
  settings.blockSize = options.blockSize;
  std::unique_ptr<host::Instance> instance = host::Instance::create(*module, settings, error);
  if (!instance) return fail(modulePath + ": " + error);
  const int channels = instance->effect()->numOutputs;

  OutputFormat format;
  if (!resolveFormat(options.output, options.format, options.bits, channels, options.sampleRate, format,
                     error)) {
    return fail(error);
  }
  installInterruptCleanup();
  AudioFileWriter writer;
  const float gain = options.gainDb == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, options.gainDb / 20.0));
  if (!writer.open(options.output, format, channels, options.sampleRate, gain, error)) return fail(error);

  const std::int64_t tailFrames = std::llround(options.tailSeconds * options.sampleRate);
  const std::int64_t totalFrames = score.lastFrame + tailFrames;
  ProgressMeter progress(!options.quiet, totalFrames, options.sampleRate);
  instance->start();
  const bool rendered = renderScore(
      *instance, score, totalFrames,
      [&](const float* const* block, int frames) { return writer.write(block, frames, error); },
      [&](std::int64_t done) { progress.update(done); });
  instance->close();
  const double elapsed = progress.elapsedSeconds();
  progress.finish();
  if (!rendered || !writer.commit(error)) return fail(error);

  if (!options.quiet) {
    const double seconds = static_cast<double>(totalFrames) / options.sampleRate;
    std::string over;
    if (writer.peak() > 1.0f) {
      // Many voices can add up past full scale; say how much gain would fit.
      const double suggestion = options.gainDb - std::ceil(20.0 * std::log10(writer.peak()) + 1.0);
      char text[96];
      std::snprintf(text, sizeof text, " (%s; try --gain %.0f)", format.clips ? "clipped" : "above full scale",
                    suggestion);
      over = text;
    }
    std::printf("plinka-render: wrote %s: %.2f s, %d ch, %d Hz, %s; peak %s%s; %.1fx real time\n",
                options.output.c_str(), seconds, channels, options.sampleRate, format.description.c_str(),
                decibels(writer.peak()).c_str(), over.c_str(), seconds / std::max(elapsed, 1e-6));
  }
  return 0;
}

}  // namespace
}  // namespace plinka::render

int main(int argc, char** argv) { return plinka::render::run(argc, argv); }
