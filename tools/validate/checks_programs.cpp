// Programs (LV2: presets), chosen, named and switched while playing.
#include <algorithm>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"
#include "tools/validate/texts.h"

namespace plinka::validate {

namespace {

// count is numPrograms capped at 256 by checkPrograms. programs keeps the uncapped number for the
// out-of-range probe.
void programsVst2(Context& ctx, int count) {
  Report& report = ctx.report();
  const int programs = ctx.info().numPrograms;
  auto plugin = ctx.create();
  host::Instance& instance = record(*plugin);
  instance.start();
  CheckedPlayer player(*plugin, 256, ctx.info().synth);
  TextTally texts;
  for (int p = 0; p < count; ++p) {
    const std::string name = "program " + std::to_string(p);
    report.stage("choosing " + name);
    // The program change is bracketed by effBeginSetProgram and effEndSetProgram.
    instance.dispatch(effBeginSetProgram);
    instance.dispatch(effSetProgram, 0, p);
    instance.dispatch(effEndSetProgram);
    // A plug-in that took the change should answer with the same number, p.
    const VstIntPtr now = instance.dispatch(effGetProgram);
    report.count();
    if (now != p) report.soft("after effSetProgram(" + std::to_string(p) + ") effGetProgram answers " + std::to_string(now));
    texts.check(report, readText(instance, effGetProgramName), textOpcode(effGetProgramName), "effGetProgramName of " + name);
    texts.check(report, readText(instance, effGetProgramNameIndexed, p, 0), textOpcode(effGetProgramNameIndexed),
                "effGetProgramNameIndexed of " + name);
    player.setLabel(name);
    host::Score score = noteScore(ctx, 1 << 20, false);
    // Shifts the notes to the player's current position. Without this, from the second program on,
    // every note would fall before the position and be heard late or not at all. For example, at
    // position 512 a note at frame 0 moves to frame 512.
    for (TimedMidi& m : score) m.frame += player.position();
    player.play(score, 256, 256);
  }
  // Switches while a note plays.
  player.setLabel("program switches while playing");
  const host::Score score = noteScore(ctx, 1 << 20, false);
  for (int i = 0; i < 64; ++i) {
    // Switches on every fourth call, 16 times over the 64 calls, and only when there is more than
    // one program.
    if (programs > 1 && i % 4 == 0) instance.dispatch(effSetProgram, 0, ctx.random(0, count - 1));
    player.play(score, 64, 64);
  }
  report.count();
  player.tally().reportTo(report, ctx.info().format);
  texts.reportTo(report);
  report.note(std::to_string(count) + (count == 1 ? " program" : " programs") + " chosen, named and played");

  if (!ctx.options().strict()) return;
  // Probed in a separate fresh instance. The numbers are one past the last program, -1, and 1 <<
  // 30.
  ctx.probe("program numbers out of range", [programs](Context& c) {
    auto probePlugin = c.create();
    host::Instance& probe = record(*probePlugin);
    probe.start();
    CheckedPlayer p(*probePlugin, 64, c.info().synth);
    char text[1024];
    for (VstIntPtr index : {static_cast<VstIntPtr>(programs), static_cast<VstIntPtr>(-1), static_cast<VstIntPtr>(1) << 30}) {
      c.report().stage("program " + std::to_string(index));
      probe.dispatch(effSetProgram, 0, index);
      probe.dispatch(effGetProgramName, 0, 0, text);
      probe.dispatch(effGetProgramNameIndexed, static_cast<VstInt32>(index), 0, text);
      p.call(64);
      c.report().count();
    }
    p.tally().reportTo(c.report(), c.info().format);
  });
}

// LV2 presets are the plug-in's description's: lilv reads each and restores
// it into the instance (port values, and the state interface where there is
// one), between run() calls.
void presetsLv2(Context& ctx, int count) {
  Report& report = ctx.report();
  auto plugin = ctx.create();
  plugin->start();
  CheckedPlayer player(*plugin, 256, ctx.info().synth);
  // Counts the failures and keeps only the first name of each kind, so that the report stays one
  // line per kind.
  int unlabelled = 0, unloaded = 0;
  std::string firstUnlabelled, firstUnloaded;
  for (int p = 0; p < count; ++p) {
    const std::string label = plugin->programName(p);
    const std::string name = "preset " + std::to_string(p) + (label.empty() ? "" : " \"" + label + "\"");
    report.stage("loading " + name);
    // The post-increment tests the old count, so the name is recorded only for the first
    // unlabelled preset.
    if (label.empty() && unlabelled++ == 0) firstUnlabelled = name;
    // A false answer from setProgram counts the preset as not loaded. Playing still goes on.
    if (!plugin->setProgram(p) && unloaded++ == 0) firstUnloaded = name;
    report.count();
    player.setLabel(name);
    host::Score score = noteScore(ctx, 1 << 20, false);
    for (TimedMidi& m : score) m.frame += player.position();
    player.play(score, 256, 256);
  }
  // Switches while a note plays.
  player.setLabel("preset switches while playing");
  const host::Score score = noteScore(ctx, 1 << 20, false);
  for (int i = 0; i < 64; ++i) {
    if (count > 1 && i % 4 == 0) plugin->setProgram(ctx.random(0, count - 1));
    player.play(score, 64, 64);
  }
  report.count();
  player.tally().reportTo(report, ctx.info().format);
  // Builds the count suffix: more(3) gives " (and 2 more)", while more(1) gives an empty string.
  const auto more = [](int n) { return n > 1 ? " (and " + std::to_string(n - 1) + " more)" : std::string(); };
  if (unloaded) {
    report.fault(firstUnloaded + more(unloaded) + " could not be read and restored: every preset the plug-in lists "
                 "must load");
  }
  if (unlabelled) report.soft(firstUnlabelled + more(unlabelled) + " has no rdfs:label: hosts list presets by it");
  report.note(std::to_string(count) + (count == 1 ? " preset" : " presets") + " loaded and played");
}

}  // namespace

void checkPrograms(Context& ctx) {
  const int programs = ctx.info().numPrograms;
  if (programs <= 0) {
    ctx.report().skip(ctx.lv2() ? "no presets" : "no programs");
    return;
  }
  // At most 256 programs or presets are chosen and played.
  const int count = std::min(programs, 256);
  if (ctx.lv2()) {
    presetsLv2(ctx, count);
  } else {
    programsVst2(ctx, count);
  }
}

}  // namespace plinka::validate
