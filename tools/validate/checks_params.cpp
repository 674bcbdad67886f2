// Parameters, programs and saved state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/validate/checks.h"
#include "tools/validate/player.h"
#include "tools/validate/texts.h"

namespace plinka::validate {

namespace {

float getParam(host::Instance& i, VstInt32 index) { return i.effect()->getParameter(i.effect(), index); }
void setParam(host::Instance& i, VstInt32 index, float value) { i.effect()->setParameter(i.effect(), index, value); }

std::string valueText(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// getParameter answers are normalised: 0 to 1.
void checkValue(Report& report, float value, const std::string& what) {
  report.count();
  if (!std::isfinite(value)) {
    report.fault(what + " answered " + valueText(value) + ": parameter values are numbers from 0 to 1");
  } else if (value < 0.0f || value > 1.0f) {
    report.soft(what + " answered " + valueText(value) + ": parameter values are normalised to 0 to 1");
  }
}

}  // namespace

void checkParameters(Context& ctx) {
  Report& report = ctx.report();
  const int params = ctx.info().numParams;
  if (params <= 0) {
    report.skip("no parameters");
    return;
  }
  // Many-parameter modules get fewer steps each, to keep the time in bounds.
  int steps = ctx.level() >= 4 ? 17 : ctx.level() == 3 ? 9 : 5;
  if (params > 64) steps = 3;
  auto instance = ctx.create();
  instance->start();
  Player player(*instance, 64);
  player.play(noteScore(ctx, 1 << 20, false), 64, 64);
  TextTally texts;
  int swept = 0;
  for (int p = 0; p < std::min(params, 2048); ++p) {
    const std::string name = "parameter " + std::to_string(p);
    report.stage("sweeping " + name);
    const VstIntPtr automatable = instance->dispatch(effCanBeAutomated, p);
    report.count();
    if (automatable != 0 && automatable != 1) {
      report.soft("effCanBeAutomated of " + name + " answers " + std::to_string(automatable) + ": the answers are 0 and 1");
    }
    const float initial = getParam(*instance, p);
    checkValue(report, initial, "getParameter of " + name);
    for (int s = 0; s < steps; ++s) {
      const float v = static_cast<float>(s) / static_cast<float>(steps - 1);
      setParam(*instance, p, v);
      checkValue(report, getParam(*instance, p), "getParameter of " + name + " after setting " + valueText(v));
      texts.check(report, readText(*instance, effGetParamDisplay, p), textOpcode(effGetParamDisplay),
                "effGetParamDisplay of " + name + " at " + valueText(v));
      player.setLabel(name + " at " + valueText(v));
      player.call(64);
    }
    setParam(*instance, p, std::isfinite(initial) ? std::clamp(initial, 0.0f, 1.0f) : 0.0f);
    ++swept;
  }
  player.tally().reportTo(report);
  texts.reportTo(report);
  report.note(std::to_string(swept) + " parameters swept in " + std::to_string(steps) + " steps, each value played");

  if (!ctx.options().strict()) return;
  ctx.probe("parameter indices and values out of range", [params](Context& c) {
    auto probe = c.create();
    probe->start();
    Player p(*probe, 64);
    char text[1024];
    for (VstInt32 index : {-1, params, params + 1, 1 << 20}) {
      c.report().stage("parameter index " + std::to_string(index));
      getParam(*probe, index);
      setParam(*probe, index, 0.5f);
      for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) probe->dispatch(op, index, 0, text);
      p.call(64);
      c.report().count();
    }
    for (float v : {-1.0f, 2.0f, 1e9f}) {
      c.report().stage("parameter values of " + valueText(v));
      for (VstInt32 index = 0; index < std::min(params, 64); ++index) setParam(*probe, index, v);
      p.call(64);
      c.report().count();
    }
    p.tally().reportTo(c.report());
  });
}

void checkAutomation(Context& ctx) {
  Report& report = ctx.report();
  const int params = ctx.info().numParams;
  if (params <= 0) {
    report.skip("no parameters to automate");
    return;
  }
  const std::int64_t frames = 44100 * (ctx.level() >= 4 ? 4 : ctx.level() == 3 ? 2 : 1);
  auto instance = ctx.create(host::HostSettings{44100.0f, 32});
  instance->start();
  Player player(*instance, 32);
  player.setLabel("random automation every 32 frames");
  const Score score = noteScore(ctx, frames, true);
  while (player.position() < frames) {
    const int changes = ctx.random(1, std::min(params, 4));
    for (int i = 0; i < changes; ++i) setParam(*instance, ctx.random(0, params - 1), ctx.randomUnit());
    player.play(score, 32, 32);
    report.count();
  }
  player.tally().reportTo(report);
  report.note(std::to_string(frames) + " frames with 1 to 4 parameters set before every 32-frame call");
}

void checkPrograms(Context& ctx) {
  Report& report = ctx.report();
  const int programs = ctx.info().numPrograms;
  if (programs <= 0) {
    report.skip("no programs");
    return;
  }
  auto instance = ctx.create();
  instance->start();
  Player player(*instance, 256);
  TextTally texts;
  const int count = std::min(programs, 256);
  for (int p = 0; p < count; ++p) {
    const std::string name = "program " + std::to_string(p);
    report.stage("choosing " + name);
    instance->dispatch(effBeginSetProgram);
    instance->dispatch(effSetProgram, 0, p);
    instance->dispatch(effEndSetProgram);
    const VstIntPtr now = instance->dispatch(effGetProgram);
    report.count();
    if (now != p) report.soft("after effSetProgram(" + std::to_string(p) + ") effGetProgram answers " + std::to_string(now));
    texts.check(report, readText(*instance, effGetProgramName), textOpcode(effGetProgramName), "effGetProgramName of " + name);
    texts.check(report, readText(*instance, effGetProgramNameIndexed, p, 0), textOpcode(effGetProgramNameIndexed),
              "effGetProgramNameIndexed of " + name);
    player.setLabel(name);
    Score score = noteScore(ctx, 1 << 20, false);
    for (TimedMidi& m : score) m.frame += player.position();
    player.play(score, 256, 256);
  }
  // Switches while a note plays.
  player.setLabel("program switches while playing");
  const Score score = noteScore(ctx, 1 << 20, false);
  for (int i = 0; i < 64; ++i) {
    if (programs > 1 && i % 4 == 0) instance->dispatch(effSetProgram, 0, ctx.random(0, count - 1));
    player.play(score, 64, 64);
  }
  report.count();
  player.tally().reportTo(report);
  texts.reportTo(report);
  report.note(std::to_string(count) + (count == 1 ? " program" : " programs") + " chosen, named and played");

  if (!ctx.options().strict()) return;
  ctx.probe("program numbers out of range", [programs](Context& c) {
    auto probe = c.create();
    probe->start();
    Player p(*probe, 64);
    char text[1024];
    for (VstIntPtr index : {static_cast<VstIntPtr>(programs), static_cast<VstIntPtr>(-1), static_cast<VstIntPtr>(1) << 30}) {
      c.report().stage("program " + std::to_string(index));
      probe->dispatch(effSetProgram, 0, index);
      probe->dispatch(effGetProgramName, 0, 0, text);
      probe->dispatch(effGetProgramNameIndexed, static_cast<VstInt32>(index), 0, text);
      p.call(64);
      c.report().count();
    }
    p.tally().reportTo(c.report());
  });
}

namespace {

// What one side of the state comparison did, and its audio.
struct StateRun {
  std::string chunk;           // the bank chunk it saved
  std::vector<float> values;   // parameter values after the state was set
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
  const std::string values = get();
  r.values.resize(values.size() / sizeof(float));
  if (!r.values.empty()) std::memcpy(r.values.data(), values.data(), r.values.size() * sizeof(float));
  r.audio = get();
  return r;
}

}  // namespace

void checkState(Context& ctx) {
  Report& report = ctx.report();
  const ModuleInfo& info = ctx.info();
  const bool chunks = (info.flags & effFlagsProgramChunks) != 0;
  constexpr std::int64_t kFrames = 22050;
  // The state to set: a program and random parameter values, the same in every run.
  const int program = info.numPrograms > 1 ? ctx.random(0, info.numPrograms - 1) : 0;
  std::vector<float> values;
  for (int p = 0; p < std::min(info.numParams, 4096); ++p) values.push_back(ctx.randomUnit());
  const Score score = noteScore(ctx, kFrames, true);

  // Sets the state by hand, saves it, and plays.
  auto original = [&](Context& c) {
    StateRun run;
    auto instance = c.create();
    instance->start();
    instance->stop();
    if (info.numPrograms > 1) instance->dispatch(effSetProgram, 0, program);
    for (std::size_t p = 0; p < values.size(); ++p) setParam(*instance, static_cast<VstInt32>(p), values[p]);
    void* data = nullptr;
    const VstIntPtr size = instance->dispatch(effGetChunk, 0, 0, &data);
    c.report().count();
    if (chunks) {
      if (size < 0 || (size > 0 && !data)) {
        throw Failure("effGetChunk answers " + std::to_string(size) + " bytes at " + (data ? "an address" : "null") +
                      ": a chunk is a size and the address of that many bytes");
      }
      if (size > (VstIntPtr(1) << 28)) c.report().soft("effGetChunk answers " + std::to_string(size) + " bytes");
      else if (size > 0) run.chunk.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    } else if (size != 0) {
      c.report().soft("effGetChunk answers " + std::to_string(size) + " without effFlagsProgramChunks");
    }
    instance->start();
    Player player(*instance, 512);
    player.setLabel("the instance whose state was saved");
    player.setCapture(true);
    player.play(score, kFrames, 512);
    player.tally().reportTo(c.report());
    run.audio = capturedBytes(player);
    // Read after playing: a module may take a new state on at its next call.
    for (std::size_t p = 0; p < values.size(); ++p) run.values.push_back(getParam(*instance, static_cast<VstInt32>(p)));
    return packRun(run);
  };

  report.stage("saving the state");
  const StateRun saved = unpackRun(ctx.isolated("saving the state", original));
  const StateRun again = unpackRun(ctx.isolated("saving the state again", original));
  report.stage("restoring the state");
  const StateRun restored = unpackRun(ctx.isolated("restoring the state", [&](Context& c) {
    StateRun run;
    auto instance = c.create();
    instance->start();
    instance->stop();
    if (chunks) {
      if (!saved.chunk.empty()) {
        // The host's own copy: the module's buffer is only valid until its next call.
        std::string copy = saved.chunk;
        instance->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
      }
    } else {
      if (info.numPrograms > 1) instance->dispatch(effSetProgram, 0, program);
      for (std::size_t p = 0; p < saved.values.size(); ++p) setParam(*instance, static_cast<VstInt32>(p), saved.values[p]);
    }
    instance->start();
    Player player(*instance, 512);
    player.setLabel("the instance the state was restored into");
    player.setCapture(true);
    player.play(score, kFrames, 512);
    player.tally().reportTo(c.report());
    run.audio = capturedBytes(player);
    for (std::size_t p = 0; p < values.size(); ++p) run.values.push_back(getParam(*instance, static_cast<VstInt32>(p)));
    if (chunks) {
      void* data = nullptr;
      const VstIntPtr size = instance->dispatch(effGetChunk, 0, 0, &data);
      c.report().count();
      if (size > 0 && data) run.chunk.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    return packRun(run);
  }));
  report.count(3);

  const std::string how = chunks ? "the bank chunk" : "the program and parameter values";
  if (chunks && saved.chunk != restored.chunk) {
    report.soft("the chunk saved after restoring differs from the one restored: " + how +
                " should come back as it was");
  }
  // Values that come back a little off (a chunk written as text, say) are
  // poor practice; values that come back wrong are a fault.
  for (std::size_t p = 0; p < saved.values.size() && p < restored.values.size(); ++p) {
    const float a = saved.values[p], b = restored.values[p];
    if (std::memcmp(&a, &b, sizeof a) == 0) continue;
    const std::string text = "parameter " + std::to_string(p) + " is " + valueText(b) + " after restoring " + how +
                             ", " + valueText(a) + " when saved";
    if (std::fabs(a - b) <= 1e-4f) {
      report.soft(text + ": a restored state should give back every value exactly");
    } else {
      report.fault(text + ": a restored state gives back every value");
    }
    break;
  }
  const std::string noise = firstDifference(saved.audio, again.audio);
  if (!noise.empty()) {
    report.warn("two renders of the same state in fresh processes differ (" + noise + "): audio after restoring cannot be compared");
    return;
  }
  const std::string diff = firstDifference(saved.audio, restored.audio);
  report.count();
  if (!diff.empty()) {
    const double db = differenceDb(saved.audio, restored.audio);
    char level[64];
    std::snprintf(level, sizeof level, " (%.0f dB relative to the peak)", db);
    const std::string text = "the audio after restoring " + how + " differs from the audio of the instance it was saved from, first at " +
                             diff + level;
    if (db <= -60.0) {
      report.soft(text + ": a restored state should sound exactly as the saved one did");
    } else {
      report.fault(text + ": a restored state must sound as the saved one did");
    }
  }
  if (!chunks && info.numParams <= 0 && info.numPrograms <= 1) {
    report.note("no state to save: two fresh instances play the same audio");
  } else {
    report.note(how + " saved and restored into a fresh instance: the same values and the same audio" +
                (chunks ? " (" + std::to_string(saved.chunk.size()) + " bytes)" : ""));
  }
}

}  // namespace plinka::validate
