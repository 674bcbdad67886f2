/*
 * Loads, applies and saves a plug-in's state for a render. readStateFile reads a state file whole.
 * checkStateKind turns away VST 2.4 modules that keep no chunk. applyState applies the state, then
 * the program, then each parameter in order, and stops at the first failure. A VST 2.4 state goes
 * to the module through effSetChunk; an LV2 state goes through restoreLv2. saveState takes the
 * state back out in the same form. Each error is one line naming the option, and a failed name
 * lookup lists what the plug-in offers.
 */
#include "tools/render/plugin_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/vst_host.h"

namespace plinka::render {

namespace {

// Larger than any bank a plug-in saves; a file past it is not a state.
constexpr std::streamoff kMaxStateBytes = std::streamoff{256} << 20;

// Names compare in ASCII, whatever the locale: plug-ins name things in it.
bool sameName(const std::string& a, const std::string& b) {
  // Only A to Z are folded, so "Quiet" matches "QUIET", while bytes outside ASCII must match
  // exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string number(double v) {
  char text[32];
  // %g keeps six significant digits, so 0.5 prints as "0.5" and 1e-6 as "1e-06"; 32 bytes hold any
  // double written this way.
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// "1 Unity, 2 Quiet, ...": what there is to choose from, numbered as the
// options count.
template <typename NameOf>
std::string listing(int count, NameOf nameOf) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string name = nameOf(i);
    // Numbers start at 1, matching what chooseProgram and setParameter accept.
    out += (i ? ", " : "") + std::to_string(i + 1) + " " + (name.empty() ? "(no name)" : name);
  }
  return out;
}

// lilv's Turtle reader tells its complaints on stderr; ours is the one line.
class QuietStderr {
 public:
  // Flushing before the redirect sends text already buffered to the real stderr rather than to
  // /dev/null; if /dev/null cannot be opened, stderr is left as it was.
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  // Flushing again drops anything lilv buffered during the scope into /dev/null before the saved
  // descriptor comes back.
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// An LV2 state as Turtle, taken in when it is one and names this plug-in.
bool restoreLv2(host::Plugin& plugin, const std::vector<unsigned char>& state, const std::string& path,
                std::string& error) {
  // The check is only textual: the plug-in's id as a Turtle IRI in angle brackets must appear
  // somewhere in the text before restore is tried, and a failure at either step gives the same
  // error.
  const std::string uri = "<" + plugin.info().id + ">";
  const std::string text(state.begin(), state.end());
  bool taken = false;
  if (text.find(uri) != std::string::npos) {
    QuietStderr quiet;
    taken = plugin.restore(state);
  }
  if (!taken) error = "--chunk " + path + ": not a state of " + plugin.info().id + " (LV2 state Turtle naming it)";
  return taken;
}

bool hasChunks(host::Plugin& plugin) {
  const host::Instance* vst2 = plugin.vst2();
  // Formats other than VST 2.4 always count as having a state; a VST 2.4 module needs an effect
  // and the programs-are-chunks flag.
  return !vst2 || (vst2->effect() && (vst2->effect()->flags & effFlagsProgramChunks) != 0);
}

bool chooseProgram(host::Plugin& plugin, const std::string& wanted, std::string& error) {
  const host::PluginInfo& info = plugin.info();
  const bool lv2 = info.format == host::Format::kLv2;
  const char* what = lv2 ? "presets" : "programs";
  if (info.numPrograms < 1) {
    error = "--program " + wanted + ": " + info.name + " has no " + what;
    return false;
  }
  int index = -1;
  char* end = nullptr;
  // A number needs the whole string to be digits: "3" picks index 2, "9" on a plug-in with 8
  // programs finds nothing, and "3a" is looked up as a name.
  const long n = std::strtol(wanted.c_str(), &end, 10);
  if (!wanted.empty() && *end == '\0') {
    if (n >= 1 && n <= info.numPrograms) index = static_cast<int>(n - 1);
  } else {
    // With duplicate names, the first one wins.
    for (int i = 0; i < info.numPrograms && index < 0; ++i) {
      if (sameName(plugin.programName(i), wanted)) index = i;
    }
  }
  // A setProgram that fails reports the same listing as an unknown choice.
  if (index < 0 || !plugin.setProgram(index)) {
    error = "--program " + wanted + ": expected a number from 1 to " + std::to_string(info.numPrograms) +
            " or a name; " + info.name + " has " +
            listing(info.numPrograms, [&](int i) { return plugin.programName(i); });
    return false;
  }
  return true;
}

bool setParameter(host::Plugin& plugin, const ParameterSetting& setting, std::string& error) {
  const host::PluginInfo& info = plugin.info();
  if (info.numParameters < 1) {
    error = "--param " + setting.text + ": " + info.name + " has no parameters";
    return false;
  }
  int index = -1;
  // A number above 0 picks by position; anything else means the setting was given by name.
  if (setting.number > 0) {
    if (setting.number <= info.numParameters) index = setting.number - 1;
  } else {
    for (int i = 0; i < info.numParameters && index < 0; ++i) {
      if (sameName(plugin.parameterInfo(i).name, setting.name)) index = i;
    }
  }
  if (index < 0) {
    error = "--param " + setting.text + ": expected a parameter number from 1 to " +
            std::to_string(info.numParameters) + " or a name; " + info.name + " has " +
            listing(info.numParameters, [&](int i) { return plugin.parameterInfo(i).name; });
    return false;
  }
  const host::ParameterInfo p = plugin.parameterInfo(index);
  // The comparison is negated so that a NaN value fails it as well.
  if (!(setting.value >= p.minimum && setting.value <= p.maximum)) {
    error = "--param " + setting.text + ": expected a value from " + number(p.minimum) + " to " + number(p.maximum) +
            " for " + p.name +
            (info.format == host::Format::kVst2 ? " (VST 2.4 parameters run from 0 to 1)"
                                                : (p.label.empty() ? "" : " (" + p.label + ")"));
    return false;
  }
  // The value is narrowed to float for the plug-in.
  plugin.setParameter(index, static_cast<float>(setting.value));
  return true;
}

}  // namespace

bool checkStateKind(host::Plugin& plugin, const std::string& option, const std::string& file, std::string& error) {
  if (hasChunks(plugin)) return true;
  error = option + " " + file + ": " + plugin.info().name +
          " keeps no chunk (its record lacks the programs-are-chunks flag); choose its settings with --program "
          "and --param";
  return false;
}

bool readStateFile(const std::string& path, std::vector<unsigned char>& state, std::string& error) {
  // The file is opened at its end so that tellg gives its size; if tellg fails it returns -1,
  // which falls into the "empty" case.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "--chunk " + path + ": cannot read it";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxStateBytes) {
    error = "--chunk " + path + (size <= 0 ? ": empty (or not a file)" : ": larger than 256 MB; not a state");
    return false;
  }
  in.seekg(0);
  state.assign(std::istreambuf_iterator<char>(in), {});
  // A read shorter than the size found earlier counts as a failure.
  if (static_cast<std::streamoff>(state.size()) != size) {
    error = "--chunk " + path + ": cannot read it whole";
    return false;
  }
  return true;
}

bool applyState(host::Plugin& plugin, const std::vector<unsigned char>* state, const RenderOptions& options,
                std::string& error) {
  if (state) {
    if (host::Instance* vst2 = plugin.vst2()) {
      // Modules answer effSetChunk as they please; many say 0 when all went well.
      std::vector<unsigned char> bytes(*state);
      vst2->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    } else if (!restoreLv2(plugin, *state, options.chunk, error)) {
      return false;
    }
  }
  if (!options.program.empty() && !chooseProgram(plugin, options.program, error)) return false;
  for (const ParameterSetting& setting : options.parameters) {
    if (!setParameter(plugin, setting, error)) return false;
  }
  return true;
}

bool saveState(host::Plugin& plugin, const std::string& path, std::vector<unsigned char>& state, std::string& error) {
  state.clear();
  if (host::Instance* vst2 = plugin.vst2()) {
    void* data = nullptr;
    // Index 0 asks for the bank; the bytes are copied at once into `state`.
    const VstIntPtr size = vst2->dispatch(effGetChunk, 0, 0, &data);
    if (size > 0 && data) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      state.assign(bytes, bytes + size);
    }
  } else {
    plugin.save(state);
  }
  // This covers a size of 0 or less, a null pointer, and an LV2 save that gave nothing.
  if (state.empty()) {
    error = "--save-chunk " + path + ": " + plugin.info().name + " gave no state to save";
    return false;
  }
  return true;
}

}  // namespace plinka::render
