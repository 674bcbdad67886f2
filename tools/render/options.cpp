/*
 * Turns the command line into a RenderOptions. describe registers every option with CLI11, binding
 * plain ones straight into RenderOptions and the ones that need range checks as raw text in a
 * Typed. parseOptions then parses, checks the positional files, records which of --rate,
 * --tail-cap and --normalize were typed, and hands the texts to checkOptionValues. Every failure
 * prints one line to stderr and leaves exitCode at kExitError; --help and --version return CLI11's
 * exit code instead. The order matters: count() is only meaningful after app.parse, and checkFiles
 * runs before the value checks, so a file problem is the one reported.
 */
#include "tools/render/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/render/option_values.h"

namespace plinka::render {

namespace {

// The one-line form of both calls, used in the message for a missing file.
constexpr const char* kUsage = "plinka-render [options] IN.mid OUT.wav, or [options] --input IN.wav [IN.mid] OUT.wav";

// The two ways to call it, for the top of --help, in place of CLI11's line.
class UsageFormatter : public CLI::Formatter {
 public:
  // Ignores the app and the name CLI11 passes and returns both forms on two lines, the second
  // indented to sit under the first after "Usage: ".
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: plinka-render [options] IN.mid OUT.wav\n       plinka-render [options] --input IN.wav [IN.mid] "
           "OUT.wav\n";
  }
};

// The words as typed, before they are checked.
struct Typed {
  // The positional words; checkFiles makes the last one the output and, when there are two, the
  // first one the score.
  std::vector<std::string> files;
  OptionTexts texts;
  std::string level;  // --normalize's, "true" for a bare flag
  // Kept so parseOptions can ask count() after parsing: the texts hold defaults such as "44100",
  // so only the option itself tells a typed value from an untouched default.
  CLI::Option* rateOption = nullptr;
  CLI::Option* tailCapOption = nullptr;
  CLI::Option* normalizeOption = nullptr;
};

// CLI11 keeps references to the bound members and writes into them during app.parse, so `options`
// and `typed` must outlive the parse.
void describe(CLI::App& app, RenderOptions& options, Typed& typed) {
  // With this policy, "--rate 48000 --rate 96000" leaves 96000.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last word counts
  app.set_version_flag("--version", "plinka-render " PLINKA_VERSION);
  // TakeAll overrides the default policy so both positional words are kept rather than only the
  // last.
  app.add_option("files", typed.files,
                 "The Standard MIDI File to play (format 0 or 1; optional with --input) and the audio file to "
                 "write, whose extension picks the format")
      ->type_name("[IN.mid] OUT.wav")
      ->expected(1, 2)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--plugin", options.plugin,
                 "The plug-in: a VST 2.4 module file, an LV2 bundle folder or an LV2 plug-in URI (default: "
                 "plinka.so beside this program, in VST_PATH, ~/.vst, /usr/local/lib/vst or /usr/lib/vst)")
      ->type_name("FILE.so|BUNDLE.lv2|URI");
  app.add_option("--input", options.input,
                 "Audio file the plug-in processes, its channels mapped onto the plug-in's inputs (one to one, or "
                 "a mono file to every input); the render is as long as it, plus the tail")
      ->type_name("IN.wav");
  // The value is kept as text and checked later by checkOptionValues, so an unusable value
  // produces the same message wherever it is checked.
  typed.rateOption = app.add_option("--rate", typed.texts.rate,
                                    "Sample rate in Hz, told to the plug-in (1000 to 768000; default: the input's, "
                                    "else 44100); an input is played at it as it is, not resampled")
                         ->type_name("HZ");
  app.add_option("--block", typed.texts.block, "Largest processing block in frames (1 to 65536; default 512)")
      ->type_name("FRAMES");
  app.add_option("--timing", typed.texts.timing,
                 "exact: every message opens a call of its own, on its frame (default); block: calls on a grid of "
                 "--block frames with the messages inside them, as a workstation plays")
      ->type_name("exact|block");
  app.add_option("--tail", typed.texts.tail,
                 "Seconds rendered after the input and the last event (0 to 3600; default 2), or auto: the tail "
                 "the plug-in reports, else until its output has been quiet (under -120 dBFS) for a second")
      ->type_name("SECONDS|auto");
  typed.tailCapOption =
      app.add_option("--tail-cap", typed.texts.tailCap, "Longest tail --tail auto renders (1 to 3600; default 60)")
          ->type_name("SECONDS");
  app.add_flag("--compensate", options.compensate,
               "Take the latency the plug-in reports off the start (and render as much more at the end)");
  app.add_option("--program", options.program,
                 "Program (VST 2.4) or preset (LV2) to start from, by number from 1 "
                 "or by name")
      ->type_name("N|NAME");
  // expected(1) and allow_extra_args(false) make each --param take exactly one word, and TakeAll
  // keeps every repetition in the order given.
  app.add_option("--param", typed.texts.parameters,
                 "Set a parameter, by name (any case) or number from 1, to a value in the plug-in's terms (VST 2.4: "
                 "0 to 1; LV2: the control's range); after --chunk and --program; repeatable")
      ->type_name("NAME_OR_N=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--chunk", options.chunk,
                 "State to load before playing: a file --save-chunk wrote (VST 2.4: the bank chunk; LV2: the "
                 "plug-in's state as Turtle)")
      ->type_name("FILE");
  app.add_option("--save-chunk", options.saveChunk, "Write the plug-in's state, as the render left it, to FILE")
      ->type_name("FILE");
  app.add_flag("--double", options.wide, "Process in 64 bits (VST 2.4 modules that can)");
  auto* gainOption =
      app.add_option("--gain", typed.texts.gain, "Gain in dB applied before writing (-60 to 24; default 0)")
          ->type_name("DB");
  // A flag with an optional value: a bare --normalize stores "true" in typed.level, which
  // parseOptions turns into "-1", and "--normalize=-3" stores "-3".
  typed.normalizeOption =
      app.add_flag("--normalize", typed.level,
                   "Scale the whole render so its peak sits at DBFS (-60 to 0; default -1); write --normalize=DBFS")
          ->type_name("[=DBFS]");
  // Giving both --normalize and --gain becomes a CLI11 parse error, which explain reports.
  typed.normalizeOption->excludes(gainOption);
  app.add_option("--format", options.format,
                 "Output format by extension name (wav, flac, ogg, mp3, ...); must agree with OUT's extension")
      ->type_name("EXT");
  app.add_option("--bits", typed.texts.bits, "Sample format: 16, 24 or 32f (default: 32f where the format allows)")
      ->type_name("16|24|32f");
  app.add_option("--outputs", typed.texts.outputs, "Plug-in outputs to write, e.g. 1,2 (default: the first two)")
      ->type_name("LIST");
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");
}

// "--normalize -3" is read as a bare --normalize and a stray -3: says so,
// when that is what happened.
bool strayLevel(int argc, char** argv) {
  // Starts at 1 to skip the program name and stops one short of the end, so argv[i + 1] always
  // exists. The wide bounds accept any ordinary number, so the hint also appears for a level that
  // is out of range.
  for (int i = 1; i + 1 < argc; ++i) {
    double ignored = 0.0;
    if (std::string(argv[i]) == "--normalize" && parseDecimal(argv[i + 1], -1e9, 1e9, ignored)) {
      std::fprintf(stderr, "plinka-render: --normalize %s: expected the level joined by '=', as --normalize=%s\n",
                   argv[i + 1], argv[i + 1]);
      // Returning true means the message has already been printed; callers then print nothing
      // more.
      return true;
    }
  }
  return false;
}

// CLI11's complaints, as one line of ours.
bool explain(CLI::App& app, int argc, char** argv) {
  try {
    // Rethrows the exception currently being handled, so this must only be called from inside a
    // catch block, as parseOptions does. The specific CLI11 errors are listed before their
    // ParseError base so that they are the ones caught.
    throw;
  } catch (const CLI::ExtrasError&) {
    if (strayLevel(argc, argv)) return false;
    // What CLI11 could not place: the first of them.
    std::string extra;
    for (const std::string& a : app.remaining()) {
      extra = a;
      break;
    }
    // A leftover starting with '-' reads as an unknown option, and anything else as an extra word.
    // For example, "a.mid b.wav c.wav" prints "one argument too many: c.wav".
    std::fprintf(stderr, "plinka-render: %s %s: expected options and then IN.mid OUT.wav (see --help)\n",
                 !extra.empty() && extra[0] == '-' ? "unknown option" : "one argument too many:", extra.c_str());
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11's message starts with the option's name up to the first colon; only that part is kept.
    const std::string what = e.what();
    std::fprintf(stderr, "plinka-render: %s: expected a value (see --help)\n", what.substr(0, what.find(':')).c_str());
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "plinka-render: %s (see --help)\n", e.what());
  }
  // Always false, so parseOptions returns false with exitCode still kExitError.
  return false;
}

bool checkFiles(const Typed& typed, RenderOptions& options, int argc, char** argv) {
  const std::size_t named = typed.files.size();
  const bool withInput = !options.input.empty();
  // Checked here as well, in case the stray number was taken as a file name rather than left over
  // as an extra.
  if (strayLevel(argc, argv)) return false;
  if (named > 2) {
    std::fprintf(stderr,
                 "plinka-render: one argument too many: %s: expected options and then IN.mid OUT.wav (see "
                 "--help)\n",
                 typed.files[2].c_str());
    return false;
  }
  // With --input, a single word is the output alone; without --input, a single word leaves no
  // output. No words at all gets its own message when there is no --input either.
  if (named == 0 || (named == 1 && !withInput)) {
    std::fprintf(stderr, "plinka-render: %s; usage: %s (see --help)\n",
                 named == 0 && !withInput ? "no input or output file named" : "no output file named", kUsage);
    return false;
  }
  // The last word is the output whether there are one or two; the score is set only when there are
  // two.
  options.output = typed.files.back();
  if (named == 2) options.score = typed.files.front();
  return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, RenderOptions& options, int& exitCode) {
  CLI::App app{
      "Plays a Standard MIDI File, an audio file or both through a VST 2.4 or LV2 plug-in and writes what "
      "it renders to an audio file.",
      "plinka-render"};
  app.formatter(std::make_shared<UsageFormatter>());
  Typed typed;
  describe(app, options, typed);
  // Set before parsing so that every early return below reports an error, except the CLI::Success
  // path.
  exitCode = kExitError;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Prints the help or version text and returns its exit code.
    exitCode = app.exit(e);  // --help or --version
    return false;
  } catch (const CLI::ParseError&) {
    return explain(app, argc, argv);
  }
  if (!checkFiles(typed, options, argc, argv)) return false;
  // count() is above zero only when the option appeared on the command line, even if the typed
  // value equals the default.
  typed.texts.rateGiven = typed.rateOption->count() > 0;
  typed.texts.tailCapGiven = typed.tailCapOption->count() > 0;
  typed.texts.normalize = typed.normalizeOption->count() > 0;
  typed.texts.level = typed.level == "true" ? "-1" : typed.level;  // CLI11's value for a bare flag
  std::string error;
  if (!checkOptionValues(typed.texts, options, error)) {
    std::fprintf(stderr, "plinka-render: %s\n", error.c_str());
    return false;
  }
  // Reached only after the files and every value have passed their checks.
  exitCode = 0;
  return true;
}

}  // namespace plinka::render
