#include "tools/render/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "tools/render/option_values.h"

namespace plinka::render {

bool parseOptions(int argc, char** argv, RenderOptions& options, int& exitCode) {
  CLI::App app{"Renders a Standard MIDI File through a VST 2.4 instrument into an audio file.",
               "plinka-render"};
  OptionTexts texts;
  std::string level;
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last word counts
  app.set_version_flag("--version", "plinka-render " PLINKA_VERSION);
  app.add_option("input", options.input, "Standard MIDI File (format 0 or 1)")->required()->type_name("IN.mid");
  app.add_option("output", options.output, "Audio file to write; the extension picks the format")
      ->required()
      ->type_name("OUT.wav");
  app.add_option("--plugin", options.plugin,
                 "VST 2.4 instrument module (default: plinka.so beside this program, in VST_PATH, ~/.vst, "
                 "/usr/local/lib/vst or /usr/lib/vst)")
      ->type_name("PATH");
  app.add_option("--rate", texts.rate, "Sample rate in Hz, told to the module (1000 to 768000; default 44100)")
      ->type_name("HZ");
  app.add_option("--block", texts.block, "Largest processing block in frames (1 to 65536; default 512)")
      ->type_name("FRAMES");
  app.add_option("--tail", texts.tail, "Seconds rendered after the last event (0 to 3600; default 2)")
      ->type_name("SECONDS");
  auto* gainOption = app.add_option("--gain", texts.gain, "Gain in dB applied before writing (-60 to 24; default 0)")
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
  app.add_option("--outputs", options.outputsText, "Module outputs to write, e.g. 1,2 (default: the first two)")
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
      if (std::string(argv[i]) == "--normalize" && parseDecimal(argv[i + 1], -1e9, 1e9, ignored)) {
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

  texts.normalize = normalizeOption->count() > 0;
  texts.level = level == "true" ? "-1" : level;  // CLI11's value for a bare flag
  texts.bits = options.bits;
  texts.outputs = options.outputsText;
  std::string error;
  if (!checkOptionValues(texts, options, error)) {
    std::fprintf(stderr, "plinka-render: %s\n", error.c_str());
    return false;
  }
  exitCode = 0;
  return true;
}

}  // namespace plinka::render
