// Parameters (LV2: control input ports), swept and automated.
#include <algorithm>
#include <cmath>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"
#include "tools/validate/texts.h"
#include "tools/validate/values.h"

namespace plinka::validate {

namespace {

float getParam(host::Instance& i, VstInt32 index) { return i.effect()->getParameter(i.effect(), index); }
void setParam(host::Instance& i, VstInt32 index, float value) { i.effect()->setParameter(i.effect(), index, value); }

// getParameter answers are normalised: 0 to 1.
void checkValue(Report& report, float value, const std::string& what) {
  report.count();
  if (!std::isfinite(value)) {
    report.fault(what + " answered " + valueText(value) + ": parameter values are numbers from 0 to 1");
  } else if (value < 0.0f || value > 1.0f) {
    report.soft(what + " answered " + valueText(value) + ": parameter values are normalised to 0 to 1");
  }
}

// Many-parameter plug-ins get fewer steps each, to keep the time in bounds.
int sweepSteps(const Context& ctx) {
  // Plug-ins with more than 64 parameters get 3 steps each. Otherwise the count follows the level:
  // 17 at level 4 and above, 9 at level 3, and 5 below that. The minimum of 3 keeps steps - 1 from
  // being zero in the sweeps.
  if (ctx.info().numParams > 64) return 3;
  return ctx.level() >= 4 ? 17 : ctx.level() == 3 ? 9 : 5;
}

void sweepVst2(Context& ctx) {
  Report& report = ctx.report();
  const int params = ctx.info().numParams;
  const int steps = sweepSteps(ctx);
  auto plugin = ctx.create();
  host::Instance& instance = record(*plugin);
  instance.start();
  CheckedPlayer player(*plugin, 64, ctx.info().synth);
  // Starts the note score before any parameter moves, so that each swept value is played into an
  // instance that is already sounding.
  player.play(noteScore(ctx, 1 << 20, false), 64, 64);
  TextTally texts;
  int swept = 0;
  // At most 2048 parameters are swept, however many the plug-in reports.
  for (int p = 0; p < std::min(params, 2048); ++p) {
    const std::string name = "parameter " + std::to_string(p);
    report.stage("sweeping " + name);
    // Only 0 and 1 count as proper answers. Any other value is reported as soft but does not stop
    // the sweep.
    const VstIntPtr automatable = instance.dispatch(effCanBeAutomated, p);
    report.count();
    if (automatable != 0 && automatable != 1) {
      report.soft("effCanBeAutomated of " + name + " answers " + std::to_string(automatable) + ": the answers are 0 and 1");
    }
    // Kept so that the parameter can be set back once its sweep ends and does not affect the
    // parameters swept after it.
    const float initial = getParam(instance, p);
    checkValue(report, initial, "getParameter of " + name);
    for (int s = 0; s < steps; ++s) {
      // Spreads the steps evenly over 0 to 1, both ends included. For example, 5 steps give 0,
      // 0.25, 0.5, 0.75 and 1.
      const float v = static_cast<float>(s) / static_cast<float>(steps - 1);
      setParam(instance, p, v);
      checkValue(report, getParam(instance, p), "getParameter of " + name + " after setting " + valueText(v));
      texts.check(report, readText(instance, effGetParamDisplay, p), textOpcode(effGetParamDisplay),
                  "effGetParamDisplay of " + name + " at " + valueText(v));
      player.setLabel(name + " at " + valueText(v));
      // Plays one 64-frame call at each value, so that every value is heard.
      player.call(64);
    }
    // A non-finite starting value is set back as 0, and a finite one is clamped into 0 to 1. This
    // way an out-of-range answer is never written back.
    setParam(instance, p, std::isfinite(initial) ? std::clamp(initial, 0.0f, 1.0f) : 0.0f);
    ++swept;
  }
  player.tally().reportTo(report, ctx.info().format);
  texts.reportTo(report);
  report.note(std::to_string(swept) + " parameters swept in " + std::to_string(steps) + " steps, each value played");

  if (!ctx.options().strict()) return;
  // Runs in its own fresh instance, through ctx.probe, so that bad indices and values cannot
  // disturb the instance swept above.
  ctx.probe("parameter indices and values out of range", [params](Context& c) {
    auto probePlugin = c.create();
    host::Instance& probe = record(*probePlugin);
    probe.start();
    CheckedPlayer p(*probePlugin, 64, c.info().synth);
    char text[1024];
    // The indices are -1, one past the last parameter, two past it, and a far-out 1 << 20.
    for (VstInt32 index : {-1, params, params + 1, 1 << 20}) {
      c.report().stage("parameter index " + std::to_string(index));
      getParam(probe, index);
      setParam(probe, index, 0.5f);
      // Each text opcode writes into the same 1024-byte buffer, which is never read afterwards.
      // Only how the plug-in survives the call matters here.
      for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) probe.dispatch(op, index, 0, text);
      p.call(64);
      c.report().count();
    }
    // The values lie outside 0 to 1 and are set on at most the first 64 parameters.
    for (float v : {-1.0f, 2.0f, 1e9f}) {
      c.report().stage("parameter values of " + valueText(v));
      for (VstInt32 index = 0; index < std::min(params, 64); ++index) setParam(probe, index, v);
      p.call(64);
      c.report().count();
    }
    p.tally().reportTo(c.report(), c.info().format);
  });
}

// Each control's range and default as its description gives them.
void checkRange(Report& report, const host::ParameterInfo& info, const std::string& name) {
  report.count();
  const std::string range = " (minimum " + valueText(info.minimum) + ", maximum " + valueText(info.maximum) +
                            ", default " + valueText(info.defaultValue) + ")";
  // The finiteness test comes first. Comparisons with NaN are always false, so a NaN range would
  // otherwise slip past both range tests below.
  if (!std::isfinite(info.minimum) || !std::isfinite(info.maximum) || !std::isfinite(info.defaultValue)) {
    report.soft(name + range + ": a control's range and default are numbers");
  } else if (info.minimum > info.maximum) {
    report.soft(name + range + ": the minimum is above the maximum");
  } else if (info.defaultValue < info.minimum || info.defaultValue > info.maximum) {
    report.soft(name + range + ": the default lies outside the range");
  }
}

// Values beyond a control's range, in a fresh instance. LV2 calls a range a
// soft limit that a plug-in takes any value beyond gracefully: a crash there
// fails the check, odd output is only worth knowing.
void beyondRanges(Context& ctx, const std::vector<ValueRange>& ranges) {
  Report& report = ctx.report();
  auto plugin = ctx.create();
  plugin->start();
  CheckedPlayer player(*plugin, 64, ctx.info().synth);
  player.play(noteScore(ctx, 1 << 20, false), 64, 64);
  // One entry per control, taken from the ranges that sweepLv2 computed.
  for (std::size_t p = 0; p < ranges.size(); ++p) {
    const std::string name = "control " + std::to_string(p);
    const float initial = plugin->parameter(static_cast<int>(p));
    for (float v : ranges[p].beyond()) {
      report.stage(name + " at " + valueText(v) + ", beyond its range");
      player.setLabel(name + " at " + valueText(v) + ", beyond its range");
      plugin->setParameter(static_cast<int>(p), v);
      player.call(64);
      report.count();
    }
    // Sets the control back to the value it had before its out-of-range values, so that each
    // control is tested alone.
    plugin->setParameter(static_cast<int>(p), initial);
  }
  // Collects the player's findings apart from the main report, so that each one is passed on as a
  // warning rather than a fault.
  Report beyond;
  player.tally().reportTo(beyond, ctx.info().format);
  for (const Finding& f : beyond.findings()) {
    report.warn(f.text + " (values beyond the controls' ranges, which LV2 calls soft limits)");
  }
}

void sweepLv2(Context& ctx) {
  Report& report = ctx.report();
  const int steps = sweepSteps(ctx);
  auto plugin = ctx.create();
  plugin->start();
  // The controls swept are those that valueRanges returns, one entry per control, indexed the same
  // as the plug-in's parameters.
  const std::vector<ValueRange> ranges = valueRanges(*plugin);
  CheckedPlayer player(*plugin, 64, ctx.info().synth);
  player.play(noteScore(ctx, 1 << 20, false), 64, 64);
  for (std::size_t p = 0; p < ranges.size(); ++p) {
    const host::ParameterInfo info = plugin->parameterInfo(static_cast<int>(p));
    const std::string name = "control " + std::to_string(p) + " \"" + info.name + "\"";
    report.stage("sweeping " + name);
    checkRange(report, info, name);
    const float initial = plugin->parameter(static_cast<int>(p));
    for (int s = 0; s < steps; ++s) {
      // The even fraction, from 0 to 1, is mapped into this control's own range by ValueRange::at.
      const float v = ranges[p].at(static_cast<float>(s) / static_cast<float>(steps - 1));
      plugin->setParameter(static_cast<int>(p), v);
      player.setLabel(name + " at " + valueText(v));
      player.call(64);
      report.count();
    }
    plugin->setParameter(static_cast<int>(p), initial);
  }
  player.tally().reportTo(report, ctx.info().format);
  report.note(std::to_string(ranges.size()) + (ranges.size() == 1 ? " control" : " controls") +
              " swept over " + (ranges.size() == 1 ? "its range" : "their ranges") + " in " + std::to_string(steps) +
              " steps, each value played");
  // Only in strict mode. It uses a new instance, as beyondRanges creates its own.
  if (ctx.options().strict()) beyondRanges(ctx, ranges);
}

}  // namespace

void checkParameters(Context& ctx) {
  // Plug-ins with no parameters, or LV2 plug-ins with no control inputs, are skipped rather than
  // failed.
  if (ctx.info().numParams <= 0) {
    ctx.report().skip(ctx.lv2() ? "no control inputs" : "no parameters");
    return;
  }
  if (ctx.lv2()) {
    sweepLv2(ctx);
  } else {
    sweepVst2(ctx);
  }
}

void checkAutomation(Context& ctx) {
  Report& report = ctx.report();
  const int params = ctx.info().numParams;
  if (params <= 0) {
    report.skip(ctx.lv2() ? "no control inputs to automate" : "no parameters to automate");
    return;
  }
  // The length is seconds at 44.1 kHz: 4 s at level 4 and above (176400 frames), 2 s at level 3,
  // and 1 s below that.
  const std::int64_t frames = 44100 * (ctx.level() >= 4 ? 4 : ctx.level() == 3 ? 2 : 1);
  auto plugin = ctx.create(host::Settings{44100.0, 32});
  plugin->start();
  const std::vector<ValueRange> ranges = valueRanges(*plugin);
  CheckedPlayer player(*plugin, 32, ctx.info().synth);
  player.setLabel("random automation every 32 frames");
  const host::Score score = noteScore(ctx, frames, true);
  // Each pass sets between 1 and min(params, 4) randomly chosen parameters to random points in
  // their ranges, then plays 32 frames. With 2 parameters, each pass changes 1 or 2 of them.
  while (player.position() < frames) {
    const int changes = ctx.random(1, std::min(params, 4));
    for (int i = 0; i < changes; ++i) {
      const int p = ctx.random(0, params - 1);
      plugin->setParameter(p, ranges[static_cast<std::size_t>(p)].at(ctx.randomUnit()));
    }
    player.play(score, 32, 32);
    report.count();
  }
  player.tally().reportTo(report, ctx.info().format);
  report.note(std::to_string(frames) + " frames with 1 to 4 " + (ctx.lv2() ? "controls" : "parameters") +
              " set before every 32-frame call");
}

}  // namespace plinka::validate
