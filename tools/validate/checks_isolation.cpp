// Instances that hear each other: two instances played interleaved on one
// thread, and at once on two threads, each compared with its render alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// 32768 frames is 128 blocks of 256, about 0.74 s at 44100 Hz. The last scheduled event, at frame
// 27000, falls inside it.
constexpr std::int64_t kFrames = 32768;
constexpr int kBlock = 256;
// Compared with the largest difference found, in dB relative to the peak; at or below it, shared
// state is reported as soft rather than as a fault.
constexpr double kInaudibleDb = -120.0;

// What one instance plays: notes for plug-ins that take them, a signal on
// the inputs of effects.
struct Part {
  const char* name;
  // Empty for the silent part, and for every part when the plug-in takes no notes.
  host::Score score;
  // A default-constructed Signal means nothing is fed to the inputs.
  CheckedPlayer::Signal signal;
};

// Another pitch, at half the level.
float otherSignal(int channel, std::int64_t frame) { return 0.5f * inputSample(channel + 3, frame); }

// Index 0 is the part checkIsolation uses as the reference for every pair. fed excludes synths
// even when they have inputs, so instruments get notes only.
std::vector<Part> parts(const ModuleInfo& info) {
  const bool fed = info.numInputs > 0 && !info.synth;
  // Drops the score when the plug-in takes no notes, so an effect's parts differ only by their
  // signals.
  auto notes = [&](host::Score s) { return info.notes ? s : host::Score(); };
  return {
      {"a playing instance",
       notes({{0, {0x90, 60, 100}}, {9000, {0x90, 64, 100}}, {20000, {0x80, 60, 64}}, {24000, {0x80, 64, 64}}}),
       fed ? CheckedPlayer::Signal(inputSample) : CheckedPlayer::Signal()},
      {"a silent instance", {}, CheckedPlayer::Signal()},
      {"an instance playing other notes",
       notes({{3000, {0x90, 55, 90}}, {15000, {0x90, 71, 90}}, {27000, {0x80, 55, 64}}}),
       fed ? CheckedPlayer::Signal(otherSignal) : CheckedPlayer::Signal()},
  };
}

// player is declared after plugin, so it is destroyed first when a Voice goes out of scope.
struct Voice {
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<CheckedPlayer> player;
};

// The instance is started before the player is built; capture is on so the rendered samples can be
// compared afterwards.
Voice voiceFor(Context& c, const Part& part, const std::string& label) {
  Voice v;
  v.plugin = c.create(host::Settings{44100.0, kBlock});
  v.plugin->start();
  v.player = std::make_unique<CheckedPlayer>(*v.plugin, kBlock, c.info().synth);
  v.player->setLabel(label);
  v.player->setCapture(true);
  v.player->setSignal(part.signal);
  return v;
}

// Renders in a fresh process through ctx.isolated and returns the captured samples as bytes, which
// capturedChannels and firstDifference read.
std::string soloRender(Context& ctx, const Part& part) {
  const std::string what = std::string(part.name) + " alone";
  return ctx.isolated(what, [&](Context& c) {
    Voice v = voiceFor(c, part, what);
    v.player->play(part.score, kFrames, kBlock);
    v.player->tally().reportTo(c.report(), c.info().format);
    return capturedBytes(*v.player);
  });
}

// ctx.isolated hands back one string, so two renders are joined as an 8-byte length of a in native
// byte order, then a, then b. For a of 10 bytes and b of 6, the result is 24 bytes.
std::string packTwo(const std::string& a, const std::string& b) {
  const std::uint64_t n = a.size();
  return std::string(reinterpret_cast<const char*>(&n), sizeof n) + a + b;
}

// Fewer than 8 bytes yields two empty strings. The length is clamped to what follows it: 20 bytes
// whose prefix says 100 give n = 12, all 12 bytes to the first render and none to the second.
std::pair<std::string, std::string> unpackTwo(const std::string& bytes) {
  std::uint64_t n = 0;
  if (bytes.size() < sizeof n) return {};
  std::memcpy(&n, bytes.data(), sizeof n);
  n = std::min<std::uint64_t>(n, bytes.size() - sizeof n);
  return {bytes.substr(sizeof n, n), bytes.substr(sizeof n + n)};
}

// Two instances in one fresh process: interleaved call by call on this
// thread, or each on a thread of its own at once. The LV2 rule that no two
// instantiations run at once holds: both are made here, first.
std::pair<std::string, std::string> pairRender(Context& ctx, const Part& a, const Part& b, bool threads) {
  const std::string what = std::string(a.name) + " and " + b.name + (threads ? " on two threads" : " interleaved");
  ctx.report().stage(what);
  return unpackTwo(ctx.isolated(what, [&](Context& c) {
    // Both instances are created and started before either plays, which keeps the two
    // instantiations apart in time.
    Voice va = voiceFor(c, a, "the first of two instances, " + what);
    Voice vb = voiceFor(c, b, "the second of two instances, " + what);
    if (threads) {
      // Each thread drives only its own player; both are joined before the tallies and captures
      // are read.
      std::thread ta([&] { va.player->play(a.score, kFrames, kBlock); });
      std::thread tb([&] { vb.player->play(b.score, kFrames, kBlock); });
      ta.join();
      tb.join();
    } else {
      host::Schedule sa(a.score, 0, kFrames, kBlock, host::Timing::kExact);
      host::Schedule sb(b.score, 0, kFrames, kBlock, host::Timing::kExact);
      host::Call ca, cb;
      // Alternates one call per instance. Once an instance's schedule runs out, its flag stays
      // false, so next is not called on it again while the other instance plays on alone.
      for (bool moreA = true, moreB = true; moreA || moreB;) {
        if (moreA && (moreA = sa.next(ca))) {
          if (ca.count) va.player->send(ca.messages, ca.count);
          va.player->call(ca.frames);
        }
        if (moreB && (moreB = sb.next(cb))) {
          if (cb.count) vb.player->send(cb.messages, cb.count);
          vb.player->call(cb.frames);
        }
      }
    }
    va.player->tally().reportTo(c.report(), c.info().format);
    vb.player->tally().reportTo(c.report(), c.info().format);
    return packTwo(capturedBytes(*va.player), capturedBytes(*vb.player));
  }));
}

// The largest absolute sample over all channels; 0.0 for an empty or all-zero capture.
double peakOf(const std::string& bytes) {
  double peak = 0.0;
  for (const auto& channel : capturedChannels(bytes)) {
    for (float s : channel) peak = std::max(peak, std::fabs(static_cast<double>(s)));
  }
  return peak;
}

// How a render beside another instance differs from the same part alone;
// empty when it does not.
std::string howItDiffers(const std::string& alone, const std::string& beside, const Part& part) {
  const std::string first = firstDifference(alone, beside);
  if (first.empty()) return {};
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.3g", peakOf(beside));
  // When the part is silent alone, any difference means sound appeared, so the report gives the
  // peak instead of a sample count.
  if (peakOf(alone) == 0.0) return std::string(part.name) + ", silent alone, peaks at " + peak;
  const auto x = capturedChannels(alone), y = capturedChannels(beside);
  std::int64_t differ = 0, total = 0;
  // Only channels and frames present in both renders are counted. memcmp compares the bits, so -0
  // against +0, or a NaN against itself, is decided bit for bit.
  for (std::size_t c = 0; c < x.size() && c < y.size(); ++c) {
    for (std::size_t i = 0; i < x[c].size() && i < y[c].size(); ++i) {
      ++total;
      if (std::memcmp(&x[c][i], &y[c][i], sizeof(float)) != 0) ++differ;
    }
  }
  return std::string(part.name) + " differs from its render alone at " + std::to_string(differ) + " of " +
         std::to_string(total) + " samples, first at " + first;
}

}  // namespace

void checkIsolation(Context& ctx) {
  Report& report = ctx.report();
  const std::vector<Part> all = parts(ctx.info());
  const Part& playing = all[0];
  report.stage("each part alone");
  std::vector<std::string> alone;
  for (const Part& p : all) alone.push_back(soloRender(ctx, p));
  // A second render of the reference part, in another fresh process. If it differs from the first,
  // the plug-in is not repeatable, and cross-talk could not be told apart from that, so the check
  // stops.
  const std::string again = soloRender(ctx, playing);
  // Four subchecks: the three solo renders plus the repeat.
  report.count(4);
  const std::string noise = firstDifference(alone[0], again);
  if (!noise.empty()) {
    report.warn("two renders of the same part alone in fresh processes differ (" + noise +
                "): what instances do to each other cannot be told apart from that");
    return;
  }
  // Without audible sound from the reference part, there is nothing that could leak into another
  // instance.
  if (peakOf(alone[0]) == 0.0) {
    report.skip("no sound from a note on MIDI channel 1 or from the test signal: nothing to hear across instances");
    return;
  }
  std::vector<std::string> found;
  double loudest = -std::numeric_limits<double>::infinity();  // the largest difference, in dB of the peak
  int pairs = 0;
  // Each mode pairs the reference with every other part: with three parts, 2 modes × 2 partners =
  // 4 pairs.
  for (bool threads : {false, true}) {
    for (std::size_t other = 1; other < all.size(); ++other) {
      const auto [first, second] = pairRender(ctx, playing, all[other], threads);
      report.count();
      ++pairs;
      const std::string d1 = howItDiffers(alone[0], first, playing);
      // The second instance is measured against its own solo render, not against the reference's.
      const std::string d2 = howItDiffers(alone[other], second, all[other]);
      if (d1.empty() && d2.empty()) continue;
      // Updated only for pairs that differ, so it stays at minus infinity only when found stays
      // empty.
      loudest = std::max({loudest, differenceDb(alone[0], first), differenceDb(alone[other], second)});
      std::string text = threads ? "on two threads at once: " : "interleaved on one thread: ";
      if (!d2.empty()) text += d2 + " beside " + playing.name;
      if (!d2.empty() && !d1.empty()) text += "; ";
      if (!d1.empty()) text += d1 + " beside " + all[other].name;
      found.push_back(text);
    }
  }
  if (found.empty()) {
    report.note(std::to_string(pairs) + " pairs of instances, interleaved on one thread and at once on two, each "
                "sound as alone, to the bit" + (ctx.options().sharedState ? " (--shared-state: none found)" : ""));
    return;
  }
  const std::string more = found.size() > 1 ? " (and " + std::to_string(found.size() - 1) + " more pairs)" : "";
  if (ctx.options().sharedState) {
    report.note("instances share state, as --shared-state says");
    report.info(found.front() + more);
    return;
  }
  const std::string byDesign = " (run with --shared-state if the plug-in shares it by design)";
  // Far below hearing it is a value shared in passing (a noise table, a
  // random generator), still not the instance's own.
  if (loudest <= kInaudibleDb) {
    char level[32];
    std::snprintf(level, sizeof level, "%.0f dB", loudest);
    report.soft(found.front() + more + ": instances share state, if only at " + level +
                " relative to the peak: each instance's sound should be its own" + byDesign);
    return;
  }
  report.fault(found.front() + more + ": instances share state, and one track's plug-in is heard in another's" +
               byDesign);
}

}  // namespace plinka::validate
