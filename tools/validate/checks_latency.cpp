// What follows the input: the delay a plug-in reports against an impulse
// sent through it, and the tail it reports against a burst followed by
// seconds of silence, on the way down of which no subnormal number may come.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// Frame 4133 = 16 × 256 + 37, so with 256-frame blocks the impulse lands 37 frames into a block
// rather than at its start.
constexpr std::int64_t kImpulseAt = 4096 + 37;
constexpr float kImpulse = 0.5f;
// Below this the sound has ended: -100 dB of full scale.
constexpr float kAudible = 1e-5f;

// Singular only for 1 and -1, so 0 reads "0 frames".
std::string framesText(std::int64_t frames) {
  return std::to_string(frames) + (frames == 1 || frames == -1 ? " frame" : " frames");
}

std::string secondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  return buf;
}

// A render whose first eight bytes carry the latency the plug-in reported
// after playing it.
struct LatencyRun {
  // Narrowed from the 64-bit value carried in the reply.
  int latency = 0;
  std::vector<std::vector<float>> audio;
};

// Renders kImpulseAt plus one second of frames (48233 at 44100 Hz) in a fresh process. The latency
// is read after playing, so a value the plug-in changes while running is the one compared. It
// travels as an 8-byte native prefix before the captured samples.
LatencyRun renderReporting(Context& ctx, const std::string& what, double rate, const CheckedPlayer::Signal& signal) {
  const std::string bytes = ctx.isolated(what, [&](Context& c) {
    auto plugin = c.create(host::Settings{rate, 256});
    plugin->start();
    CheckedPlayer player(*plugin, 256, c.info().synth);
    player.setLabel(what);
    player.setCapture(true);
    player.setSignal(signal);
    player.play({}, kImpulseAt + static_cast<std::int64_t>(rate), 256);
    player.tally().reportTo(c.report(), c.info().format);
    const std::int64_t latency = plugin->latency();
    return std::string(reinterpret_cast<const char*>(&latency), sizeof latency) + capturedBytes(player);
  });
  LatencyRun run;
  std::int64_t latency = 0;
  // A reply shorter than the prefix leaves latency 0 and no audio, which response then treats as
  // no change at all.
  if (bytes.size() >= sizeof latency) {
    std::memcpy(&latency, bytes.data(), sizeof latency);
    run.audio = capturedChannels(bytes.substr(sizeof latency));
  }
  run.latency = static_cast<int>(latency);
  return run;
}

// The impulse's way through: where it first shows and where it peaks, in
// frames after it went in; `before` when the two renders part before it.
struct Response {
  double peak = 0.0;
  std::int64_t onset = 0, peakAt = 0;
  bool before = false;
};

// Both renders get the same input except at kImpulseAt, so their per-frame difference is the
// impulse's own response. Each frame takes the largest absolute difference over the channels both
// renders have.
Response response(const LatencyRun& silent, const LatencyRun& impulse) {
  Response r;
  std::vector<double> diff;
  for (std::size_t c = 0; c < silent.audio.size() && c < impulse.audio.size(); ++c) {
    const auto& a = silent.audio[c];
    const auto& b = impulse.audio[c];
    // The vector only grows, to the longest channel pair seen; new frames start at 0.
    diff.resize(std::max(diff.size(), std::min(a.size(), b.size())), 0.0);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      diff[i] = std::max(diff[i], std::fabs(static_cast<double>(b[i]) - a[i]));
    }
  }
  for (std::size_t i = 0; i < diff.size(); ++i) {
    // The inputs are identical before the impulse, so any difference there means the renders
    // disagree on their own.
    if (static_cast<std::int64_t>(i) < kImpulseAt && diff[i] > 0.0) r.before = true;
    // The comparison is strict, so on a tie the earliest frame holding the peak is kept.
    if (diff[i] > r.peak) {
      r.peak = diff[i];
      r.peakAt = static_cast<std::int64_t>(i) - kImpulseAt;
    }
  }
  // The first frame within 60 dB of the peak: filters that ring ahead of
  // their delay (linear phase) show a little before it.
  for (std::size_t i = 0; i < diff.size(); ++i) {
    // 1e-3 is -60 dB: a peak of 0.5 sets the threshold at 0.0005. The peak frame itself passes, so
    // onset is never later than peakAt.
    if (diff[i] >= r.peak * 1e-3) {
      r.onset = static_cast<std::int64_t>(i) - kImpulseAt;
      break;
    }
  }
  return r;
}

}  // namespace

void checkLatency(Context& ctx) {
  Report& report = ctx.report();
  if (ctx.info().numInputs < 1) {
    report.skip("no audio inputs: no impulse to send through");
    return;
  }
  const std::string reported = ctx.lv2() ? "its latency port" : "initialDelay";
  std::vector<double> rates = {44100.0};
  // Level 3 and above also measures at 96000 Hz.
  if (ctx.level() >= 3) rates.push_back(96000.0);
  std::string measured;
  for (double rate : rates) {
    const std::string at = std::to_string(static_cast<int>(rate)) + " Hz";
    report.stage("an impulse at " + at);
    const LatencyRun silent = renderReporting(ctx, "silence at " + at, rate, CheckedPlayer::Signal());
    const LatencyRun impulse = renderReporting(ctx, "an impulse at " + at, rate, [](int, std::int64_t frame) {
      return frame == kImpulseAt ? kImpulse : 0.0f;
    });
    report.count(2);
    const Response r = response(silent, impulse);
    // Returns at once, so a later rate is not tried either.
    if (r.peak == 0.0) {
      report.skip("an impulse on its inputs changes nothing in its outputs: no delay to measure (" + reported +
                  " says " + framesText(impulse.latency) + ")");
      return;
    }
    if (r.before) {
      report.warn("the output with an impulse parts from the output with silence before the impulse went in, at " +
                  at + ": two renders of the same input differ, and the delay cannot be measured");
      return;
    }
    const int latency = impulse.latency;
    // Any report from onset to peak is accepted. With onset 60 and peak 64, a latency of 62 or 64
    // passes, while 0 or 65 is a fault.
    if (latency < r.onset || latency > r.peakAt) {
      const std::string comes = r.onset == r.peakAt ? framesText(r.onset) + " later"
                                                    : "from " + std::to_string(r.onset) + " to " +
                                                          framesText(r.peakAt) + " later (onset to peak)";
      report.fault(reported + " says " + framesText(latency) + " at " + at + ", but an impulse comes out " + comes +
                   ": hosts move the plug-in's output earlier by the latency it reports, to line it up with the "
                   "other tracks");
      // The remaining rates are still measured, but a mismatching rate is left out of the closing
      // note.
      continue;
    }
    if (!measured.empty()) measured += ", ";
    measured += framesText(latency) + " at " + at;
  }
  // No note when every rate was a fault, since measured stays empty.
  if (!measured.empty()) report.note(reported + " matches the delay of an impulse sent through: " + measured);
}

namespace {

// What starts a sound: for effects a signal on the inputs, for plug-ins that
// take MIDI notes on channels 1 and 2, released where the signal stops.
struct Burst {
  const char* name;
  std::int64_t start, end;  // frames [start, end) hold the signal or the held notes
  bool noise;
};

// Three notes start together: two with status 0x90 and one with 0x91, that is MIDI channels 1 and
// 2. All three are released at end with velocity 64.
host::Score burstNotes(const Burst& b) {
  return {{b.start, {0x90, 48, 100}}, {b.start, {0x90, 60, 100}}, {b.start, {0x91, 67, 100}},
          {b.end, {0x80, 48, 64}},    {b.end, {0x80, 60, 64}},    {b.end, {0x81, 67, 64}}};
}

// An integer hash of frame and channel, so the same burst comes out in every run and in every
// process. x & 0xFFFF lies in [0, 65535], which maps to [-0.5, 0.5).
float noiseSample(int channel, std::int64_t frame) {
  std::uint32_t x = static_cast<std::uint32_t>(frame) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return 0.5f * (static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f);
}

// The last frame above kAudible, -1 when none.
std::int64_t lastAudible(const CheckedPlayer& player) {
  // Each channel is scanned backward and stops at the best frame already found, so the result is
  // the latest audible frame over all channels.
  std::int64_t last = -1;
  for (const auto& channel : player.captured()) {
    for (std::int64_t i = static_cast<std::int64_t>(channel.size()) - 1; i > last; --i) {
      if (std::fabs(channel[static_cast<std::size_t>(i)]) > kAudible) {
        last = i;
        break;
      }
    }
  }
  return last;
}

}  // namespace

void checkTail(Context& ctx) {
  Report& report = ctx.report();
  const ModuleInfo& info = ctx.info();
  const bool fed = info.numInputs > 0 && !info.synth;
  if (!fed && !info.notes) {
    report.skip("neither audio inputs nor MIDI: nothing starts a sound");
    return;
  }
  constexpr double kRate = 44100.0;
  // Level 4 and above waits 6 s after the input; otherwise 3 s.
  const double silence = ctx.level() >= 4 ? 6.0 : 3.0;
  std::vector<Burst> bursts;
  // Both bursts start at frame 1000. The impulse lasts one frame; the second burst lasts 11025
  // frames, 0.25 s at 44100 Hz.
  if (fed) bursts.push_back({"an impulse", 1000, 1001, false});
  bursts.push_back({fed ? "a noise burst of 0.25 s" : "notes held for 0.25 s", 1000, 1000 + 11025, true});

  // An effect that says it makes no sound while its input is silent
  // (effFlagsNoSoundInStop) claims no tail as well: hosts stop calling it.
  const bool quietInStop = !ctx.lv2() && fed && (info.flags & effFlagsNoSoundInStop);
  AudioTally tally;
  std::string found;
  int tail = 0;
  for (const Burst& b : bursts) {
    report.stage(std::string(b.name) + ", then silence");
    auto plugin = ctx.create(host::Settings{kRate, 512});
    plugin->start();
    // A negative reported latency is treated as 0.
    const int latency = std::max(plugin->latency(), 0);
    // Also read after the loop for the closing note, where it holds the value from the last
    // burst's instance.
    tail = ctx.lv2() ? 0 : plugin->tail();
    // 1 is the interface's "no tail", so it claims 0 frames, as do negative answers.
    const std::int64_t claimed = tail == 1 ? 0 : std::max(tail, 0);
    // At least the configured silence, at least latency plus claimed tail plus 1 s, at most 30 s.
    // With no latency and a 441000-frame tail at level 2 this gives 11 s; with a 10-million-frame
    // tail it is capped at 30 s.
    const double seconds =
        std::min(30.0, std::max(silence, static_cast<double>(latency + claimed) / kRate + 1.0));
    const std::string label = std::string(b.name) + " and " + secondsText(seconds) + " of silence";
    CheckedPlayer player(*plugin, 512, info.synth);
    player.setLabel(label);
    player.setCapture(true);
    // b is captured by value, so the signal does not depend on the loop variable after the
    // iteration.
    player.setSignal(fed ? CheckedPlayer::Signal([b](int channel, std::int64_t frame) {
                             if (frame < b.start || frame >= b.end) return 0.0f;
                             return b.noise ? noiseSample(channel, frame) : kImpulse;
                           })
                         : CheckedPlayer::Signal());
    player.play(info.notes ? burstNotes(b) : host::Score(), b.end + static_cast<std::int64_t>(seconds * kRate), 512);
    report.count();
    tally.merge(player.tally());

    const std::int64_t last = lastAudible(player);
    // Frames of sound after the last input frame: an impulse ending at 1001 with its last audible
    // frame at 1500 gives 500.
    const std::int64_t after = last - (b.end - 1);  // frames of sound after the last input
    const std::int64_t played = player.position();
    // A last audible frame at the final played frame means the sound had not died away by the end
    // of the render.
    const std::string lasts = last < 0           ? "no sound"
                              : last >= played - 1 ? "sound still above -100 dB after " + secondsText(seconds)
                                                   : "sound above -100 dB for " +
                                                         framesText(std::max<std::int64_t>(after, 0)) +
                                                         " after the input";
    // Only a plug-in that claims a tail, or claims silence in stop, can fail. Saying 0 never does,
    // because it promises nothing. With a tail of 1000 frames, no latency and sound 5000 frames
    // after the input, this is a fault.
    if ((tail > 0 || quietInStop) && after > latency + claimed) {
      const std::string says = tail > 1    ? "effGetTailSize says " + framesText(tail)
                               : tail == 1 ? "effGetTailSize says 1, no tail"
                                           : "effFlagsNoSoundInStop says it is silent while its input is";
      report.fault(std::string(b.name) + " leaves " + lasts + ", but " + says +
                   (latency > 0 ? " after a latency of " + framesText(latency) : std::string()) +
                   ": hosts stop calling a plug-in once its tail is over, and cut the sound off");
    }
    if (!found.empty()) found += "; ";
    found += std::string(b.name) + ": " + lasts;
  }
  tally.reportTo(report, info.format);
  if (ctx.lv2()) {
    report.note(found + " (LV2 has no word for a tail: only the way down is checked)");
  } else {
    // The value in the note comes from the last burst's instance.
    report.note(found + (tail == 0   ? quietInStop ? " (effGetTailSize says 0, effFlagsNoSoundInStop: no tail)"
                                                   : " (effGetTailSize says 0: not told)"
                         : tail == 1 ? " (effGetTailSize says 1: no tail)"
                                     : " (effGetTailSize says " + framesText(tail) + ")"));
  }
}

}  // namespace plinka::validate
