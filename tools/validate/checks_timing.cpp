// When MIDI sounds: on its own frame inside a call, or at the start of the
// call it came with; and whether an instrument asks the host for it at all.
#include <algorithm>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// Finds whether an instrument sounds MIDI on the event's own frame inside a call, or at the start
// of the call it came with. It does this by comparing captured renders of one fixed score, played
// as kGrid-frame calls over kFrames frames, each in a fresh child process. Renders whose calls are
// cut at every message are the sample-accurate reference, and are made twice to rule out
// run-to-run differences. A render with the messages moved to call starts stands for "applied at
// the start". checkWantsMidi separately searches the host-call record for audioMasterWantMidi
// across creation, start, playing and a stop and start.
constexpr int kGrid = 128;
constexpr std::int64_t kFrames = 16384;

// Two notes on MIDI channel 1 (many instruments hear no other), each on- and
// off-message well inside a call of the grid: 104, 8, 41 and 72 frames in.
host::Score timingScore() {
  return {{1000, {0x90, 60, 100}}, {5000, {0x80, 60, 64}}, {9001, {0x90, 67, 100}}, {13000, {0x80, 67, 64}}};
}

// The same messages moved back to the first frame of their calls.
host::Score atCallStarts(host::Score score) {
  // Rounds each frame down to a multiple of kGrid: 1000 becomes 896 and 9001 becomes 8960, so each
  // message stays in its call but moves to that call's frame 0.
  for (TimedMidi& m : score) m.frame -= m.frame % kGrid;
  return score;
}

enum class Cut {
  kNo,  // each message inside its call, at its own frame
  kAtMessages,  // a call also ends where a message falls: it goes with frame 0 of the next
};

// Plays on a grid of kGrid frames from frame 0, whichever way messages go.
void playOnGrid(CheckedPlayer& player, const host::Score& score, Cut cut) {
  std::size_t next = 0;
  std::vector<TimedMidi> due;
  for (std::int64_t at = 0; at < kFrames; at += kGrid) {
    const std::int64_t end = std::min<std::int64_t>(at + kGrid, kFrames);
    // pos walks through the sub-calls of one grid call; with Cut::kNo there is exactly one
    // sub-call, ending at end.
    for (std::int64_t pos = at; pos < end;) {
      due.clear();
      std::int64_t stop = end;
      // next only moves forward, so the score must be in frame order. With Cut::kAtMessages, a
      // message after pos ends the sub-call there and is taken by the next sub-call, whose pos
      // equals its frame. For example, the note at 1000 splits the call at 896 into 104 frames,
      // then 24 frames that begin with the note.
      for (; next < score.size() && score[next].frame < end; ++next) {
        if (cut == Cut::kAtMessages && score[next].frame > pos) {
          stop = score[next].frame;
          break;
        }
        TimedMidi m = score[next];
        // Becomes an offset from the sub-call's start: 104 for the note at 1000 under Cut::kNo, 0
        // under Cut::kAtMessages.
        m.frame -= pos;
        due.push_back(m);
      }
      if (!due.empty()) player.send(due.data(), due.size());
      player.call(static_cast<int>(stop - pos));
      pos = stop;
    }
  }
}

std::string renderOnGrid(Context& ctx, const std::string& what, const host::Score& score, Cut cut) {
  ctx.report().stage(what);
  ctx.report().count();
  return ctx.isolated(what, [&](Context& c) {
    // 44.1 kHz and a block size of kGrid, so no call, cut or not, is longer than the announced
    // block.
    auto plugin = c.create(host::Settings{44100.0, kGrid});
    plugin->start();
    CheckedPlayer player(*plugin, kGrid, c.info().synth);
    player.setLabel(what);
    player.setCapture(true);
    playOnGrid(player, score, cut);
    player.tally().reportTo(c.report(), c.info().format);
    // The captured output comes back from the child as bytes, so renders from separate processes
    // can be compared with firstDifference.
    return capturedBytes(player);
  });
}

}  // namespace

void checkEventTiming(Context& ctx) {
  Report& report = ctx.report();
  const bool lv2 = ctx.lv2();
  if (!ctx.info().notes) {
    report.skip(lv2 ? "no MIDI input: no events to time" : "takes no MIDI: no events to time");
    return;
  }
  const host::Score score = timingScore();
  // The reference render and a repeat of it: if two identical runs differ, no timing comparison
  // that follows can mean anything.
  const std::string own = renderOnGrid(ctx, "notes on their own frames, calls cut there", score, Cut::kAtMessages);
  const std::string again = renderOnGrid(ctx, "the same again", score, Cut::kAtMessages);
  const std::string inside = renderOnGrid(ctx, "notes inside their calls", score, Cut::kNo);
  const std::string early = renderOnGrid(ctx, "notes at the start of their calls", atCallStarts(score), Cut::kNo);
  const std::string noise = firstDifference(own, again);
  if (!noise.empty()) {
    report.warn("two renders of the same notes in fresh processes differ (" + noise +
                "): their timing cannot be judged");
    return;
  }
  // If moving the notes to call starts changes nothing, then either the notes make no sound at
  // all, which a render of an empty score tells apart, or moving them makes no difference to the
  // output.
  if (firstDifference(own, early).empty()) {
    const bool silent = firstDifference(own, renderOnGrid(ctx, "no notes", {}, Cut::kNo)).empty();
    report.skip(silent ? "no sound from notes on MIDI channel 1: no timing to judge"
                       : "notes on MIDI channel 1 sound the same moved to the start of their calls: no timing to judge");
    return;
  }
  const std::string offset = lv2 ? "their time stamps" : "deltaFrames";
  // Uncut calls sound the same as calls cut at each message, so every note sounds on its own
  // frame.
  if (firstDifference(inside, own).empty()) {
    report.note("sample-accurate: a note 104 frames into a call sounds on its own frame, as when the call is cut "
                "there");
    return;
  }
  const std::string late = firstDifference(inside, own);
  // Reached only when the uncut render differs from the reference; matching the moved-notes render
  // means the offsets are ignored.
  if (firstDifference(inside, early).empty()) {
    const std::string text = "events are applied at the start of the call they come with, " + offset + " unused";
    // A fault only when the plug-in claims sample accuracy; otherwise a passing note.
    if (ctx.options().sampleAccurate) {
      report.fault(text + ": a note N frames into a call sounds N frames early (first at " + late +
                   "), and the plug-in claims sample accuracy (--sample-accurate)");
    } else {
      report.note(text + " (a choice some instruments make; --sample-accurate holds a plug-in to its frames)");
    }
    return;
  }
  const std::string text = "a note inside a call sounds neither on its own frame nor at the call's start (first "
                           "difference from its own frame at " + late + ")";
  if (ctx.options().sampleAccurate) {
    report.fault(text + ": the plug-in claims sample accuracy (--sample-accurate)");
  } else {
    report.info(text);
    report.note("notes inside calls against notes on call boundaries");
  }
}

void checkWantsMidi(Context& ctx) {
  Report& report = ctx.report();
  auto plugin = ctx.create();
  if (!plugin->info().takesMidi) {
    report.skip("takes no MIDI: neither effFlagsIsSynth nor effCanDo(\"receiveVstMidiEvent\") 1");
    return;
  }
  host::Instance& instance = record(*plugin);
  auto asked = [&] {
    const auto& calls = instance.calls();
    return std::any_of(calls.begin(), calls.end(),
                       [](const host::HostCall& c) { return c.opcode == audioMasterWantMidi; });
  };
  // when stays null until an audioMasterWantMidi request is first seen. Each later stage fills it
  // only if no earlier stage did, so the earliest stage is the one reported.
  const char* when = nullptr;
  if (asked()) when = "as it is made";
  report.stage("starting it");
  plugin->start();
  report.count();
  if (!when && asked()) when = "when it is started (effMainsChanged 1)";
  CheckedPlayer player(*plugin, 512, ctx.info().synth);
  player.setLabel("after starting");
  player.play(noteScore(ctx, 2048, false), 2048, 512);
  // The stop and start make the second resume named in the finding; a 512-frame empty play
  // follows, so a request made while processing after it is still seen.
  plugin->stop();
  plugin->start();
  player.play({}, 512, 512);
  report.count();
  if (!when && asked()) when = "only once it played";
  player.tally().reportTo(report, ctx.info().format);
  if (!when) {
    report.soft("it takes MIDI but never asks the host for it (audioMasterWantMidi), from its entry through two "
                "resumes and processing: hosts that send events only to plug-ins that ask leave it silent");
    return;
  }
  report.note(std::string("asks the host for MIDI (audioMasterWantMidi) ") + when);
}

}  // namespace plinka::validate
