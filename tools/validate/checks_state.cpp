// Saved state, restored into a fresh instance: the same values and the same
// audio. VST 2.4: the bank chunk and the program chunk (a preset), or the
// program and parameter values; LV2: the state lilv saves (port values, and
// the state interface's properties).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"
#include "tools/validate/values.h"

namespace plinka::validate {

namespace {

constexpr std::int64_t kFrames = 22050;

// What one side of the state comparison did, and its audio.
struct StateRun {
  std::string chunk;          // the state it saved: the bank chunk, or LV2's state
  std::string preset;         // VST 2.4: the chunk of the current program alone
  std::vector<float> values;  // parameter values after the state was set
  std::string audio;
};

std::string packRun(const StateRun& r) {
  std::string out;
  auto put = [&](const std::string& s) {
    const std::uint64_t n = s.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += s;
  };
  put(r.chunk);
  put(r.preset);
  put(std::string(reinterpret_cast<const char*>(r.values.data()), r.values.size() * sizeof(float)));
  put(r.audio);
  return out;
}

StateRun unpackRun(const std::string& bytes) {
  StateRun r;
  std::size_t at = 0;
  auto get = [&]() {
    std::uint64_t n = 0;
    if (at + sizeof n > bytes.size()) return std::string();
    std::memcpy(&n, bytes.data() + at, sizeof n);
    at += sizeof n;
    n = std::min<std::uint64_t>(n, bytes.size() - at);
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  };
  r.chunk = get();
  r.preset = get();
  const std::string values = get();
  r.values.resize(values.size() / sizeof(float));
  if (!r.values.empty()) std::memcpy(r.values.data(), values.data(), r.values.size() * sizeof(float));
  r.audio = get();
  return r;
}

// The state to set and the notes to play, the same in every process.
struct StatePlan {
  int program = 0;
  std::vector<float> units;  // each parameter's value, 0 to 1 of the way through its range
  host::Score score;
};

// Plays the plan's notes into the instance, keeping its audio and then its
// parameter values.
void playAndRead(Context& c, host::Plugin& plugin, const StatePlan& plan, const char* label, StateRun& run) {
  plugin.start();
  CheckedPlayer player(plugin, 512, c.info().synth);
  player.setLabel(label);
  player.setCapture(true);
  player.play(plan.score, kFrames, 512);
  player.tally().reportTo(c.report(), c.info().format);
  run.audio = capturedBytes(player);
  // Read after playing: a module may take a new state on at its next call.
  for (std::size_t p = 0; p < plan.units.size(); ++p) run.values.push_back(plugin.parameter(static_cast<int>(p)));
}

void setByHand(host::Plugin& plugin, const ModuleInfo& info, const StatePlan& plan) {
  if (info.numPrograms > 1) {
    if (info.lv2()) {
      plugin.setProgram(plan.program);
    } else {
      record(plugin).dispatch(effSetProgram, 0, plan.program);
    }
  }
  const std::vector<ValueRange> ranges = valueRanges(plugin);
  for (std::size_t p = 0; p < plan.units.size(); ++p) {
    plugin.setParameter(static_cast<int>(p), ranges[p].at(plan.units[p]));
  }
}

// LV2: the state lilv saves. An LV2 plug-in sees its control values only in
// run(): one of no frames shows them before the state is saved, as a running
// host's would.
std::string saveLv2(Context& c, host::Plugin& plugin) {
  auto settle = [&] {
    plugin.start();
    CheckedPlayer(plugin, 1, c.info().synth).call(0);
    plugin.stop();
  };
  settle();
  std::vector<unsigned char> state;
  if (!plugin.save(state)) c.report().soft("no state could be saved from the instance");
  // lilv keeps port values as text with eight decimals: the instance takes
  // its own state back once, so that the state compared has been through
  // that text already and both sides play the same values. What differs
  // then is the plug-in's doing, not lilv's rounding.
  if (!state.empty() && plugin.restore(state)) {
    settle();
    plugin.save(state);
  }
  return std::string(state.begin(), state.end());
}

// VST 2.4: the bank chunk (index 0) or the current program's (index 1), when
// the module says it has chunks.
std::string saveVst2(Context& c, host::Plugin& plugin, VstInt32 index = 0) {
  const bool chunks = (c.info().flags & effFlagsProgramChunks) != 0;
  void* data = nullptr;
  const VstIntPtr size = record(plugin).dispatch(effGetChunk, index, 0, &data);
  if (!chunks) {
    if (size != 0) c.report().soft("effGetChunk answers " + std::to_string(size) + " without effFlagsProgramChunks");
    return {};
  }
  if (size < 0 || (size > 0 && !data)) {
    throw Failure("effGetChunk answers " + std::to_string(size) + " bytes at " + (data ? "an address" : "null") +
                  ": a chunk is a size and the address of that many bytes");
  }
  if (size > (VstIntPtr(1) << 28)) {
    c.report().soft("effGetChunk answers " + std::to_string(size) + " bytes");
    return {};
  }
  return size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

// Sets the state by hand, saves it, and plays.
StateRun saveState(Context& c, const StatePlan& plan) {
  StateRun run;
  auto plugin = c.create();
  plugin->start();
  plugin->stop();
  setByHand(*plugin, c.info(), plan);
  c.report().count();
  run.chunk = c.lv2() ? saveLv2(c, *plugin) : saveVst2(c, *plugin);
  if (!c.lv2() && (c.info().flags & effFlagsProgramChunks)) run.preset = saveVst2(c, *plugin, 1);
  playAndRead(c, *plugin, plan, "the instance whose state was saved", run);
  return run;
}

// Restores what saveState saved into a fresh instance, plays, and saves again.
StateRun restoreState(Context& c, const StatePlan& plan, const StateRun& saved) {
  const ModuleInfo& info = c.info();
  const bool chunks = (info.flags & effFlagsProgramChunks) != 0;
  StateRun run;
  auto plugin = c.create();
  plugin->start();
  plugin->stop();
  if (info.lv2()) {
    if (!saved.chunk.empty() && !plugin->restore(std::vector<unsigned char>(saved.chunk.begin(), saved.chunk.end()))) {
      c.report().fault("the state saved from one instance could not be restored into another");
    }
  } else if (chunks) {
    if (!saved.chunk.empty()) {
      // The host's own copy: the module's buffer is only valid until its next call.
      std::string copy = saved.chunk;
      record(*plugin).dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
    }
  } else {
    if (info.numPrograms > 1) record(*plugin).dispatch(effSetProgram, 0, plan.program);
    for (std::size_t p = 0; p < saved.values.size(); ++p) plugin->setParameter(static_cast<int>(p), saved.values[p]);
  }
  playAndRead(c, *plugin, plan, "the instance the state was restored into", run);
  if (info.lv2()) {
    std::vector<unsigned char> state;
    plugin->save(state);
    run.chunk.assign(state.begin(), state.end());
    c.report().count();
  } else if (chunks) {
    void* data = nullptr;
    const VstIntPtr size = record(*plugin).dispatch(effGetChunk, 0, 0, &data);
    c.report().count();
    if (size > 0 && data) run.chunk.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
  return run;
}

// VST 2.4: the program chunk into a fresh instance, on the same program, as
// a host loads a preset file.
StateRun restorePreset(Context& c, const StatePlan& plan, const StateRun& saved) {
  StateRun run;
  auto plugin = c.create();
  plugin->start();
  plugin->stop();
  host::Instance& instance = record(*plugin);
  if (c.info().numPrograms > 1) instance.dispatch(effSetProgram, 0, plan.program);
  std::string copy = saved.preset;
  instance.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(copy.size()), copy.data());
  playAndRead(c, *plugin, plan, "the instance the program chunk was restored into", run);
  return run;
}

// Values that come back a little off (a chunk written as text, say) are
// poor practice; values that come back wrong are a fault.
void compareValues(Report& report, const StateRun& saved, const StateRun& restored, const std::string& how) {
  for (std::size_t p = 0; p < saved.values.size() && p < restored.values.size(); ++p) {
    const float a = saved.values[p], b = restored.values[p];
    if (std::memcmp(&a, &b, sizeof a) == 0) continue;
    const std::string text = "parameter " + std::to_string(p) + " is " + valueText(b) + " after restoring " + how +
                             ", " + valueText(a) + " when saved";
    if (std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(a))) {
      report.soft(text + ": a restored state should give back every value exactly");
    } else {
      report.fault(text + ": a restored state gives back every value");
    }
    break;
  }
}

void compareAudio(Report& report, const StateRun& saved, const StateRun& restored, const std::string& how) {
  const std::string diff = firstDifference(saved.audio, restored.audio);
  report.count();
  if (diff.empty()) return;
  const double db = differenceDb(saved.audio, restored.audio);
  char level[64];
  std::snprintf(level, sizeof level, " (%.0f dB relative to the peak)", db);
  const std::string text = "the audio after restoring " + how +
                           " differs from the audio of the instance it was saved from, first at " + diff + level;
  if (db <= -60.0) {
    report.soft(text + ": a restored state should sound exactly as the saved one did");
  } else {
    report.fault(text + ": a restored state must sound as the saved one did");
  }
}

// The program chunk: saved with the rest, restored alone.
void checkPresetChunk(Context& ctx, const StatePlan& plan, const StateRun& saved) {
  Report& report = ctx.report();
  if (saved.preset.empty()) {
    report.soft("effGetChunk for the current program (index 1) gives no chunk although effFlagsProgramChunks is set: "
                "hosts save a single program, a preset file, that way");
    return;
  }
  report.stage("restoring the program chunk");
  const StateRun restored = unpackRun(
      ctx.isolated("restoring the program chunk", [&](Context& c) { return packRun(restorePreset(c, plan, saved)); }));
  report.count();
  const std::string how = "the program chunk (effSetChunk, index 1)";
  compareValues(report, saved, restored, how);
  compareAudio(report, saved, restored, how);
}

}  // namespace

void checkState(Context& ctx) {
  Report& report = ctx.report();
  const ModuleInfo& info = ctx.info();
  const bool chunks = (info.flags & effFlagsProgramChunks) != 0;
  StatePlan plan;
  plan.program = info.numPrograms > 1 ? ctx.random(0, info.numPrograms - 1) : 0;
  for (int p = 0; p < std::min(info.numParams, 4096); ++p) plan.units.push_back(ctx.randomUnit());
  plan.score = noteScore(ctx, kFrames, true);

  report.stage("saving the state");
  const StateRun saved =
      unpackRun(ctx.isolated("saving the state", [&](Context& c) { return packRun(saveState(c, plan)); }));
  const StateRun again =
      unpackRun(ctx.isolated("saving the state again", [&](Context& c) { return packRun(saveState(c, plan)); }));
  report.stage("restoring the state");
  const StateRun restored = unpackRun(
      ctx.isolated("restoring the state", [&](Context& c) { return packRun(restoreState(c, plan, saved)); }));
  report.count(3);

  const std::string how =
      info.lv2() ? "the plug-in's state" : chunks ? "the bank chunk" : "the program and parameter values";
  if ((chunks || info.lv2()) && saved.chunk != restored.chunk) {
    report.soft(std::string(info.lv2() ? "the state" : "the chunk") +
                " saved after restoring differs from the one restored: " + how + " should come back as it was");
  }
  compareValues(report, saved, restored, how);
  const std::string noise = firstDifference(saved.audio, again.audio);
  if (!noise.empty()) {
    report.warn("two renders of the same state in fresh processes differ (" + noise +
                "): audio after restoring cannot be compared");
    return;
  }
  compareAudio(report, saved, restored, how);
  const bool presets = chunks && !info.lv2();
  if (presets) checkPresetChunk(ctx, plan, saved);
  if (info.lv2()) {
    report.note(how + " (" + std::to_string(saved.chunk.size()) +
                " bytes) saved and restored into a fresh instance: the same values and the same audio");
  } else if (!chunks && info.numParams <= 0 && info.numPrograms <= 1) {
    report.note("no state to save: two fresh instances play the same audio");
  } else {
    report.note(how + (presets ? " and the program chunk" : "") +
                " saved and restored into a fresh instance: the same values and the same audio" +
                (chunks ? " (" + std::to_string(saved.chunk.size()) + " and " + std::to_string(saved.preset.size()) +
                              " bytes)"
                        : ""));
  }
}

}  // namespace plinka::validate
