#include "tools/render/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace plinka::render {

namespace {

// Sample rates outside this span are typos, not studio settings.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr int kMaxBlock = 65536;
constexpr double kMaxTail = 3600.0;
constexpr double kMinGain = -60.0;
constexpr double kMaxGain = 24.0;

// CLI11's Range lets "nan" through (every comparison with it is false).
CLI::Validator finiteRange(double low, double high, const char* unit) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) {
          return "Value " + text + " is not a number";
        }
        if (value < low || value > high) {
          return "Value " + text + " not in range [" + CLI::detail::to_string(low) + " - " +
                 CLI::detail::to_string(high) + "] " + unit;
        }
        return {};
      },
      unit);
}

}  // namespace

bool parseOptions(int argc, char** argv, RenderOptions& options, int& exitCode) {
  CLI::App app{"Renders a Standard MIDI File through a VST 2.4 instrument into an audio file.",
               "plinka-render"};
  app.set_version_flag("--version", "plinka-render " PLINKA_VERSION);
  app.add_option("input", options.input, "Standard MIDI File (format 0 or 1)")
      ->required()
      ->type_name("IN.mid");
  app.add_option("output", options.output, "Audio file to write; the extension picks the format")
      ->required()
      ->type_name("OUT.wav");
  app.add_option("--plugin", options.plugin, "VST 2.4 instrument module (default: plinka.so beside this program)")
      ->type_name("PATH");
  app.add_option("--rate", options.sampleRate, "Sample rate in Hz, told to the module")
      ->check(CLI::Range(kMinRate, kMaxRate))
      ->capture_default_str();
  app.add_option("--block", options.blockSize, "Largest processing block in frames")
      ->check(CLI::Range(1, kMaxBlock))
      ->capture_default_str();
  app.add_option("--tail", options.tailSeconds, "Seconds rendered after the last event")
      ->check(finiteRange(0.0, kMaxTail, "SECONDS"))
      ->capture_default_str();
  app.add_option("--gain", options.gainDb, "Gain in dB applied before writing, for headroom when many strings ring")
      ->check(finiteRange(kMinGain, kMaxGain, "DB"))
      ->capture_default_str();
  app.add_option("--format", options.format, "Output format by extension name (wav, flac, ogg, aiff, ...)")
      ->type_name("EXT");
  app.add_option("--bits", options.bits, "Sample format: 16, 24 or 32f (default: 32f where the format allows)")
      ->check(CLI::IsMember({"16", "24", "32f"}));
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    exitCode = app.exit(e);  // --help or --version
    return false;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "plinka-render: %s (see --help)\n", e.what());
    exitCode = kExitError;
    return false;
  }
  exitCode = 0;
  return true;
}

}  // namespace plinka::render
