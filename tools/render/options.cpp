#include "tools/render/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plinka::render {

namespace {

// Sample rates outside this span are typos, not studio settings.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr int kMaxBlock = 65536;
constexpr double kMaxTail = 3600.0;
constexpr double kMinGain = -60.0;
constexpr double kMaxGain = 24.0;
constexpr double kMinLevel = -60.0;
constexpr int kMaxPicked = 64;

// Every value error reads "OPTION VALUE: expected WHAT".
bool reject(const std::string& option, const std::string& value, const std::string& expected) {
  std::fprintf(stderr, "plinka-render: %s %s: expected %s\n", option.c_str(), value.c_str(), expected.c_str());
  return false;
}

bool wholeNumber(const std::string& text, long low, long high, long& value) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// "nan", "inf", hex floats and trailing junk are not numbers a musician types.
bool decimal(const std::string& text, double low, double high, double& value) {
  if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool outputList(const std::string& text, std::vector<int>& picked) {
  picked.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    long n = 0;
    if (!wholeNumber(text.substr(at, comma - at), 1, 1 << 20, n)) return false;
    picked.push_back(static_cast<int>(n - 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return picked.size() <= static_cast<std::size_t>(kMaxPicked);
}

}  // namespace

bool parseOptions(int argc, char** argv, RenderOptions& options, int& exitCode) {
  CLI::App app{"Renders a Standard MIDI File through a VST 2.4 or LV2 instrument into an audio file.",
               "plinka-render"};
  std::string rate = std::to_string(options.sampleRate), block = std::to_string(options.blockSize);
  std::string tail = "2", gain = "0", level;
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last word counts
  app.set_version_flag("--version", "plinka-render " PLINKA_VERSION);
  app.add_option("input", options.input, "Standard MIDI File (format 0 or 1)")->required()->type_name("IN.mid");
  app.add_option("output", options.output, "Audio file to write; the extension picks the format")
      ->required()
      ->type_name("OUT.wav");
  app.add_option("--plugin", options.plugin,
                 "Instrument: a VST 2.4 module file, an LV2 bundle folder or an LV2 plug-in URI (default: "
                 "plinka.so beside this program, in VST_PATH, ~/.vst, /usr/local/lib/vst or /usr/lib/vst)")
      ->type_name("FILE.so|BUNDLE.lv2|URI");
  app.add_option("--rate", rate, "Sample rate in Hz, told to the plug-in (1000 to 768000; default 44100)")
      ->type_name("HZ");
  app.add_option("--block", block, "Largest processing block in frames (1 to 65536; default 512)")
      ->type_name("FRAMES");
  app.add_option("--tail", tail, "Seconds rendered after the last event (0 to 3600; default 2)")
      ->type_name("SECONDS");
  auto* gainOption = app.add_option("--gain", gain, "Gain in dB applied before writing (-60 to 24; default 0)")
                         ->type_name("DB");
  auto* normalizeOption =
      app.add_flag("--normalize", level,
                   "Scale the whole render so its peak sits at DBFS (-60 to 0; default -1); write --normalize=DBFS")
          ->type_name("[=DBFS]");
  normalizeOption->excludes(gainOption);
  app.add_option("--format", options.format,
                 "Output format by extension name (wav, flac, ogg, mp3, ...); must agree with OUT's extension")
      ->type_name("EXT");
  app.add_option("--bits", options.bits, "Sample format: 16, 24 or 32f (default: 32f where the format allows)")
      ->type_name("16|24|32f");
  app.add_option("--outputs", options.outputsText, "Plug-in outputs to write, e.g. 1,2 (default: the first two)")
      ->type_name("LIST");
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");

  exitCode = kExitError;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    exitCode = app.exit(e);  // --help or --version
    return false;
  } catch (const CLI::RequiredError& e) {
    std::fprintf(stderr, "plinka-render: %s; usage: plinka-render [options] IN.mid OUT.wav (see --help)\n",
                 options.input.empty() ? "no input or output file named" : "no output file named");
    return false;
  } catch (const CLI::ExtrasError&) {
    // "--normalize -3" is read as a bare --normalize and a stray -3.
    for (int i = 1; i + 1 < argc; ++i) {
      double ignored = 0.0;
      if (std::string(argv[i]) == "--normalize" && decimal(argv[i + 1], -1e9, 1e9, ignored)) {
        std::fprintf(stderr, "plinka-render: --normalize %s: expected the level joined by '=', as --normalize=%s\n",
                     argv[i + 1], argv[i + 1]);
        return false;
      }
    }
    // What CLI11 could not place: the first of them.
    std::string extra;
    for (const std::string& a : app.remaining()) {
      extra = a;
      break;
    }
    std::fprintf(stderr, "plinka-render: %s %s: expected options and then IN.mid OUT.wav (see --help)\n",
                 !extra.empty() && extra[0] == '-' ? "unknown option" : "one argument too many:", extra.c_str());
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    std::fprintf(stderr, "plinka-render: %s: expected a value (see --help)\n", what.substr(0, what.find(':')).c_str());
    return false;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "plinka-render: %s (see --help)\n", e.what());
    return false;
  }

  long n = 0;
  if (!wholeNumber(rate, kMinRate, kMaxRate, n)) {
    return reject("--rate", rate, "a whole number of Hz from 1000 to 768000");
  }
  options.sampleRate = static_cast<int>(n);
  if (!wholeNumber(block, 1, kMaxBlock, n)) return reject("--block", block, "a whole number of frames from 1 to 65536");
  options.blockSize = static_cast<int>(n);
  if (!decimal(tail, 0.0, kMaxTail, options.tailSeconds)) {
    return reject("--tail", tail, "a number of seconds from 0 to 3600");
  }
  if (!decimal(gain, kMinGain, kMaxGain, options.gainDb)) {
    return reject("--gain", gain, "a number of dB from " + number(kMinGain) + " to " + number(kMaxGain));
  }
  options.normalize = normalizeOption->count() > 0;
  if (level == "true") level = "-1";  // CLI11's value for a bare flag
  if (options.normalize && !decimal(level, kMinLevel, 0.0, options.normalizeDbfs)) {
    return reject("--normalize", level, "a peak level in dBFS from -60 to 0, as --normalize=-1");
  }
  if (!options.bits.empty() && options.bits != "16" && options.bits != "24" && options.bits != "32f") {
    return reject("--bits", options.bits, "16, 24 or 32f");
  }
  if (!options.outputsText.empty() && !outputList(options.outputsText, options.outputs)) {
    return reject("--outputs", options.outputsText,
                  "output numbers from 1 up, separated by commas, at most 64 of them (e.g. 1,2)");
  }
  exitCode = 0;
  return true;
}

}  // namespace plinka::render
