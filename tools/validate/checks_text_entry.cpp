// Values typed into a parameter (effString2Parameter), as a host's text
// field passes them: a parameter's own display typed back lands where it
// shows, and whatever a user types does no harm.
#include <algorithm>
#include <cmath>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"
#include "tools/validate/texts.h"
#include "tools/validate/values.h"

namespace plinka::validate {

namespace {

// Checks that effString2Parameter takes a parameter's own display text back to the value it shows,
// and that junk text leaves every parameter a finite number from 0 to 1. For each parameter,
// checkTextToValue steps the value across 0 to 1 and reads its display. It then moves the
// parameter to a value whose display differs, types the display back, and sorts the outcome into
// landed, declined or wrong in a Tally. Next it types each kTyped string and judges the value left
// behind, then restores the parameter. Once all parameters are done, a short note score is played
// to catch harm the typing did, and the tally becomes the findings.
float getParam(host::Instance& i, VstInt32 index) { return i.effect()->getParameter(i.effect(), index); }
void setParam(host::Instance& i, VstInt32 index, float value) { i.effect()->setParameter(i.effect(), index, value); }

std::string display(host::Instance& i, VstInt32 index) {
  const TextRead r = readText(i, effGetParamDisplay, index);
  // A display that is not zero-terminated counts as no display, so that step is skipped rather
  // than typed back.
  return r.terminated ? r.text : std::string();
}

// Types `text` into parameter `index` from a writable copy, as a host's own
// buffer would be; the answer.
VstIntPtr type(host::Instance& i, VstInt32 index, const std::string& text) {
  std::string copy = text;
  return i.dispatch(effString2Parameter, index, 0, copy.data());
}

// What users type that no display shows.
const char* const kTyped[] = {"", " ", "abc", "-", ".", "1e40", "-1e40", "nan", "inf", "-inf", "12abc", "0x10",
                              "99999999999999999999999999999999999999999999999999"};

struct Tally {
  int typed = 0, landed = 0, declined = 0, wrong = 0;
  std::string firstWrong;
};

}  // namespace

void checkTextToValue(Context& ctx) {
  Report& report = ctx.report();
  // Capped at 1024 parameters, so a module that announces a huge count still finishes; a zero or
  // negative count skips the check.
  const int params = std::min(ctx.info().numParams, 1024);
  if (params <= 0) {
    report.skip("no parameters");
    return;
  }
  // Steps per parameter: 3 whenever there are more than 64 parameters, whatever the level;
  // otherwise 17 at level 4, 9 at level 3 and 5 below. With 5 steps the values are 0, 0.25, 0.5,
  // 0.75 and 1.
  const int steps = params > 64 ? 3 : ctx.level() >= 4 ? 17 : ctx.level() == 3 ? 9 : 5;
  auto plugin = ctx.create();
  host::Instance& instance = record(*plugin);
  instance.start();
  Tally t;
  for (int p = 0; p < params; ++p) {
    const std::string name = "parameter " + std::to_string(p);
    report.stage("typing values into " + name);
    const float initial = getParam(instance, p);
    for (int s = 0; s < steps; ++s) {
      // steps is at least 3, so steps - 1 never divides by zero; s = 0 gives exactly 0 and s =
      // steps - 1 gives exactly 1.
      const float v = static_cast<float>(s) / static_cast<float>(steps - 1);
      setParam(instance, p, v);
      const std::string shown = display(instance, p);
      if (shown.empty()) continue;
      // Somewhere else first, so that a text that is not taken shows.
      float away = -1.0f;
      // Tries 1 - v first, then the two ends and the middle. At v = 0.5 the first candidate is 0.5
      // itself, which shows the same text, so 0.0 is tried next.
      for (float w : {1.0f - v, 0.0f, 1.0f, 0.5f}) {
        setParam(instance, p, w);
        if (display(instance, p) != shown) {
          away = w;
          break;
        }
      }
      // No candidate showed a different text, so the display does not follow the value here and
      // typing it back could prove nothing.
      if (away < 0.0f) continue;
      const float before = getParam(instance, p);
      const VstIntPtr answer = type(instance, p, shown);
      const std::string now = display(instance, p);
      ++t.typed;
      report.count();
      if (now == shown) {
        ++t.landed;
      } else if (answer == 0 && getParam(instance, p) == before) {
        ++t.declined;
      } else if (t.wrong++ == 0) {
        t.firstWrong = "typing \"" + shown + "\", what " + name + " shows at " + valueText(v) + ", makes it show \"" +
                       now + "\" (effString2Parameter answered " + std::to_string(answer) + ")";
      }
    }
    for (const char* text : kTyped) {
      report.stage("typing \"" + std::string(text) + "\" into " + name);
      // The answer is not judged here; declining junk is allowed, so only the value left behind
      // matters.
      type(instance, p, text);
      const float after = getParam(instance, p);
      report.count();
      // A NaN or an infinity is a fault; a finite value outside 0 to 1 is only poor practice.
      if (!std::isfinite(after)) {
        report.fault("typing \"" + std::string(text) + "\" into " + name + " leaves it at " + valueText(after) +
                     ": parameter values are numbers from 0 to 1");
      } else if (after < 0.0f || after > 1.0f) {
        report.soft("typing \"" + std::string(text) + "\" into " + name + " leaves it at " + valueText(after) +
                    ": parameter values are normalised to 0 to 1");
      }
    }
    // Restores the starting value, clamped into 0 to 1, or 0 when it was not finite, so later
    // parameters and the final play start from a sane value.
    setParam(instance, p, std::isfinite(initial) ? std::clamp(initial, 0.0f, 1.0f) : 0.0f);
  }
  // Plays 1024 frames of notes in 64-frame calls after all the typing, so a plug-in that typed
  // text left in a bad state shows in the player's tally.
  CheckedPlayer player(*plugin, 64, ctx.info().synth);
  player.setLabel("after typed values");
  player.play(noteScore(ctx, 1024, false), 1024, 64);
  player.tally().reportTo(report, ctx.info().format);
  if (t.wrong) {
    report.fault(t.firstWrong + (t.wrong > 1 ? " (" + std::to_string(t.wrong) + " such texts)" : std::string()) +
                 ": a parameter's own text typed back must bring back the value it shows");
  }
  const std::string garbage = std::to_string(std::size(kTyped)) + " texts no display shows typed into each";
  // No landed texts alongside some declined ones reads as a plug-in that takes no typed values at
  // all; otherwise the counts are given.
  if (t.landed == 0 && t.declined > 0) {
    report.note("takes no typed values (effString2Parameter answers 0 and leaves the value); " + garbage);
  } else {
    report.note(std::to_string(t.landed) + " of " + std::to_string(t.typed) + " displays typed back to their value" +
                (t.declined ? " (" + std::to_string(t.declined) + " declined)" : std::string()) + "; " + garbage);
  }
}

}  // namespace plinka::validate
