// Audio calls of every shape a host makes: rates, block sizes, short and
// empty calls, pauses, shared buffers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// The rate is truncated to a whole number before printing, so 44100.0f gives "44100 Hz".
std::string rateText(float rate) { return std::to_string(static_cast<long>(rate)) + " Hz"; }

// Only the rate and the announced block size are set; every other field keeps its default.
host::Settings settings(float rate, int block) {
  host::Settings s;
  s.sampleRate = rate;
  s.blockSize = block;
  return s;
}

}  // namespace

// Each channel becomes an 8-byte length in native byte order followed by its raw floats, channel
// after channel, with no count in front. The number of channels is only implied by the data: two
// channels of 3 frames give 2 × (8 + 12) = 40 bytes. capturedChannels reads it back.
std::string capturedBytes(const CheckedPlayer& player) {
  std::string out;
  for (const auto& c : player.captured()) {
    const std::uint64_t n = c.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(float));
  }
  return out;
}

// Stops at a trailing piece shorter than a length field, or at a length that claims more floats
// than the bytes left. Cut-off input therefore yields the channels read so far, and empty input
// yields no channels.
std::vector<std::vector<float>> capturedChannels(const std::string& bytes) {
  std::vector<std::vector<float>> channels;
  std::size_t at = 0;
  while (at + sizeof(std::uint64_t) <= bytes.size()) {
    std::uint64_t n;
    std::memcpy(&n, bytes.data() + at, sizeof n);
    at += sizeof n;
    // Dividing the bytes left, instead of multiplying n by sizeof(float), keeps a huge stored
    // length from overflowing the test.
    if (n > (bytes.size() - at) / sizeof(float)) break;
    std::vector<float> c(n);
    std::memcpy(c.data(), bytes.data() + at, n * sizeof(float));
    at += n * sizeof(float);
    channels.push_back(std::move(c));
  }
  return channels;
}

// The lambda runs in the process that ctx.isolated gives it, with its own Context `c`. The
// instance announces plan.block as its block. The player's faults go into that process's report,
// and only the captured bytes come back as the result.
std::string renderIsolated(Context& ctx, const std::string& what, const RenderPlan& plan) {
  return ctx.isolated(what, [&](Context& c) {
    auto plugin = c.create(settings(static_cast<float>(plan.sampleRate), plan.block));
    plugin->start();
    CheckedPlayer player(*plugin, plan.block, c.info().synth);
    player.setLabel(what);
    // Capture must be on before play(), or capturedBytes finds nothing to return.
    player.setCapture(true);
    player.setInPlace(plan.inPlace);
    if (plan.inputsGiven) player.setSignal(plan.signal);
    player.play(plan.score, plan.frames, plan.block, plan.timing);
    player.tally().reportTo(c.report(), c.info().format);
    return capturedBytes(player);
  });
}

// Every field not passed keeps RenderPlan's default: 44100 Hz, Timing::kExact, and the player's
// own inputs.
std::string renderIsolated(Context& ctx, const std::string& what, const host::Score& score, std::int64_t frames,
                           int block, bool inPlace) {
  RenderPlan plan;
  plan.score = score;
  plan.frames = frames;
  plan.block = block;
  plan.inPlace = inPlace;
  return renderIsolated(ctx, what, plan);
}

double differenceDb(const std::string& a, const std::string& b) {
  const auto x = capturedChannels(a), y = capturedChannels(b);
  double peak = 0.0, worst = 0.0;
  for (std::size_t c = 0; c < x.size() && c < y.size(); ++c) {
    for (std::size_t i = 0; i < x[c].size() && i < y[c].size(); ++i) {
      peak = std::max({peak, std::fabs(static_cast<double>(x[c][i])), std::fabs(static_cast<double>(y[c][i]))});
      worst = std::max(worst, std::fabs(static_cast<double>(x[c][i]) - static_cast<double>(y[c][i])));
    }
  }
  // Equal over the shared part, which includes two empty renders.
  if (worst == 0.0) return -std::numeric_limits<double>::infinity();
  // An infinite difference, or a zero peak, returns 0 dB (as large as the peak) instead of taking
  // the log of infinity or dividing by zero.
  if (peak == 0.0 || !std::isfinite(worst)) return 0.0;
  return 20.0 * std::log10(worst / peak);
}

// Samples are compared by bit pattern with memcmp. NaNs with the same bits count as equal, while
// +0 and −0 count as different. A channel-count mismatch is reported first, then the first channel
// whose length differs, then the first differing sample, scanning channel by channel.
std::string firstDifference(const std::string& a, const std::string& b) {
  const auto x = capturedChannels(a), y = capturedChannels(b);
  if (x.size() != y.size()) return std::to_string(x.size()) + " against " + std::to_string(y.size()) + " channels";
  for (std::size_t c = 0; c < x.size(); ++c) {
    if (x[c].size() != y[c].size()) return "different lengths";
    for (std::size_t i = 0; i < x[c].size(); ++i) {
      if (std::memcmp(&x[c][i], &y[c][i], sizeof(float)) != 0) {
        char buf[160];
        // %.9g gives enough significant digits to tell any two distinct floats apart in the
        // message.
        std::snprintf(buf, sizeof buf, "channel %zu, frame %zu: %.9g against %.9g", c, i,
                      static_cast<double>(x[c][i]), static_cast<double>(y[c][i]));
        return buf;
      }
    }
  }
  return {};
}

// Level 1 tries three combinations. Every other level tries each rate of kSampleRates with each
// block of kBlockSizes. Each combination gets a fresh instance announced at that rate and block.
void checkRatesAndBlocks(Context& ctx) {
  Report& report = ctx.report();
  std::vector<std::pair<float, int>> combinations;
  if (ctx.level() == 1) {
    combinations = {{44100.0f, 512}, {48000.0f, 64}, {96000.0f, 1}};
  } else {
    for (float rate : kSampleRates) {
      for (int block : kBlockSizes) combinations.push_back({rate, block});
    }
  }
  // One tally gathers every combination and is reported once, after the loop.
  AudioTally tally;
  int silent = 0;
  std::string firstSilent;
  for (const auto& [rate, block] : combinations) {
    const std::string label = rateText(rate) + ", block " + std::to_string(block);
    report.stage(label);
    auto plugin = ctx.create(settings(rate, block));
    plugin->start();
    CheckedPlayer player(*plugin, block, ctx.info().synth);
    player.setLabel(label);
    // A tenth of a second (half a second, with more notes, from level 3) or
    // three blocks, and a last call shorter than the block.
    const bool longer = ctx.level() >= 3;
    // At 44100 Hz and block 512 below level 3, this is max(1536, 4410) plus a random 1 to 511
    // frames. std::max keeps the upper bound at least 1, so for block 1 the range is 1 to 1.
    const std::int64_t frames =
        std::max<std::int64_t>(3 * block, static_cast<std::int64_t>(rate) / (longer ? 2 : 10)) +
        ctx.random(1, std::max(1, block - 1));
    const host::Score score = noteScore(ctx, frames, longer);
    player.play(score, frames, block);
    tally.merge(player.tally());
    // Many instruments listen on the first channel only: silence after a
    // note on another channel says nothing.
    if (ctx.info().synth && player.tally().nonzero == 0 && firstChannel(score) == 0) {
      // The post-increment records a label only for the first silent combination.
      if (silent++ == 0) firstSilent = label;
    }
    report.count();
  }
  tally.reportTo(report, ctx.info().format);
  if (silent) {
    report.warn("no sound after a note-on on MIDI channel 1 in " + std::to_string(silent) + " combinations, first at " +
                firstSilent);
  }
  report.note(std::to_string(combinations.size()) + " rate and block combinations, " +
              std::to_string(tally.samples) + " samples checked");
}

// One instance announces 512. It then gets 11 fixed call lengths, then 48 random ones from 0 to
// 512, so no call exceeds the announced block.
void checkBlockLengths(Context& ctx) {
  Report& report = ctx.report();
  constexpr int kBlock = 512;
  auto plugin = ctx.create(settings(44100.0f, kBlock));
  plugin->start();
  CheckedPlayer player(*plugin, kBlock, ctx.info().synth);
  player.setLabel("block 512 announced");
  std::vector<int> lengths = {kBlock, 0, 1, kBlock - 1, 0, 2, 37, kBlock / 2, kBlock, 1, 0};
  for (int i = 0; i < 48; ++i) lengths.push_back(ctx.random(0, kBlock));
  const host::Score score = noteScore(ctx, 4096, true);
  std::size_t next = 0;
  std::vector<TimedMidi> due;
  for (int n : lengths) {
    // Score messages whose frame the player has reached are queued with their frame set to 0. They
    // are then sent at the start of the next call instead of falling inside calls whose lengths
    // vary.
    for (; next < score.size() && score[next].frame <= player.position(); ++next) {
      due.push_back(score[next]);
      due.back().frame = 0;
    }
    // An LV2 event belongs inside its run(): none go with a call of no frames.
    if (!due.empty() && (n > 0 || !ctx.lv2())) {
      player.send(due.data(), due.size());
      due.clear();
    }
    report.stage("a call of " + std::to_string(n) + " frames");
    player.call(n);
    report.count();
  }
  player.tally().reportTo(report, ctx.info().format);
  report.note(std::to_string(lengths.size()) + " calls of 0 to 512 frames after announcing 512");

  // The longer calls break the announced maximum, so they run only as a strict-mode probe.
  if (!ctx.options().strict()) return;
  ctx.probe("calls longer than the announced block", [](Context& c) {
    auto probe = c.create(settings(44100.0f, kBlock));
    probe->start();
    // The player's buffers hold 8192 frames while the instance announced 512. This lets calls
    // longer than the announcement be made after 256 frames of notes played in 256-frame calls.
    CheckedPlayer p(*probe, 8192, c.info().synth);
    p.setLabel("block 512 announced");
    p.play(noteScore(c, 256, false), 256, 256);
    for (int n : {513, 1024, 4096, 8192, 512}) {
      c.report().stage("a call of " + std::to_string(n) + " frames after announcing 512");
      p.call(n);
      c.report().count();
    }
    p.tally().reportTo(c.report(), c.info().format);
  });
}

namespace {

// VST 2.4: suspend and resume, and now and then a new rate and block size
// while suspended.
void pauseVst2(Context& ctx, host::Plugin& plugin, int cycle, float& rate, int& block) {
  // The order is: stop processing, mains off, optionally a new rate and block, mains on, start
  // processing. Every third cycle (i = 2, 5, 8, …) changes rate and block, which is cycles / 3
  // changes in all: 2 of 8, 5 of 16, 10 of 32. That matches the count in the closing note.
  host::Instance& instance = record(plugin);
  instance.dispatch(effStopProcess);
  instance.dispatch(effMainsChanged, 0, 0);
  if (cycle % 3 == 2) {
    // Rate and block change only while suspended.
    rate = kSampleRates[ctx.random(0, 5)];
    block = kBlockSizes[ctx.random(0, 9)];
    // The rate travels as the float argument and the block as the integer value.
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    instance.dispatch(effSetBlockSize, 0, block);
  }
  instance.dispatch(effMainsChanged, 0, 1);
  instance.dispatch(effStartProcess);
}

}  // namespace

namespace {

// The largest absolute sample over all channels; 0.0 when there are no samples.
double peakOf(const std::vector<std::vector<float>>& channels) {
  double peak = 0.0;
  for (const auto& channel : channels) {
    for (float s : channel) peak = std::max(peak, std::fabs(static_cast<double>(s)));
  }
  return peak;
}

// Whether a fresh instance, in a fresh process, is silent with nothing played.
bool silentWhenFresh(Context& ctx) {
  // Inputs are given but the signal is empty, so inputs are silent, and the score is empty. Any
  // output therefore comes from the instance itself.
  RenderPlan plan;
  plan.frames = 512;
  plan.inputsGiven = true;
  return peakOf(capturedChannels(renderIsolated(ctx, "a fresh instance, nothing played", plan))) == 0.0;
}

// Whether a sound goes on across a pause, with nothing played after it: the
// format leaves that to the plug-in, but some hosts expect a resume to begin
// in silence. Information, and only where a fresh instance is silent.
void soundAcrossPause(Context& ctx, bool freshSilent, AudioTally& tally) {
  const std::string pause = ctx.lv2() ? "deactivate() and activate()" : "suspend and resume";
  ctx.report().stage("a sound, then " + pause);
  const host::Score note = {{0, {0x90, 60, 100}}};
  auto plugin = ctx.create(settings(44100.0f, 512));
  plugin->start();
  CheckedPlayer player(*plugin, 512, ctx.info().synth);
  player.setLabel("a sound before " + pause);
  // A plug-in without notes plays an empty score with the player's own inputs.
  player.play(ctx.info().notes ? note : host::Score(), 8192, 512);
  // The pause is stop() then start() on the same instance, with the player kept.
  plugin->stop();
  plugin->start();
  player.setLabel("silence after " + pause);
  // From here the inputs are silent and capture starts, so captured() holds only the 512 frames
  // after the pause.
  player.setSignal({});
  player.setCapture(true);
  player.play({}, 512, 512);
  tally.merge(player.tally());
  ctx.report().count();
  const double peak = peakOf(player.captured());
  // Nothing is reported when the output after the pause is silent. Nothing is reported either when
  // a fresh instance already makes sound, since the sound then says nothing about the pause.
  if (peak == 0.0 || !freshSilent) return;
  char level[32];
  std::snprintf(level, sizeof level, "%.3g", peak);
  ctx.report().info("the sound goes on across " + pause + " (peak " + level +
                    " in the first 512 frames after, with nothing played): some hosts expect " +
                    (ctx.lv2() ? "activate() to reset the plug-in, as LV2 asks" : "a resume to begin in silence"));
}

}  // namespace

void checkSuspendResume(Context& ctx) {
  Report& report = ctx.report();
  // Measured first, each time in its own process, before this instance is made.
  const bool freshSilent = silentWhenFresh(ctx);
  const int cycles = ctx.level() >= 4 ? 32 : ctx.level() == 3 ? 16 : 8;
  constexpr int kCapacity = 8192;
  // LV2 fixes the rate and the longest block at instantiation: there a
  // pause is deactivate() and activate(), and the block stays 512.
  auto plugin = ctx.create(settings(44100.0f, 512));
  plugin->start();
  CheckedPlayer player(*plugin, kCapacity, ctx.info().synth);
  int block = 512;
  float rate = 44100.0f;
  int silent = 0;
  for (int i = 0; i < cycles; ++i) {
    const std::string label = "cycle " + std::to_string(i + 1) + " at " + rateText(rate) + ", block " + std::to_string(block);
    player.setLabel(label);
    report.stage(label);
    const std::int64_t before = player.tally().nonzero;
    // A note, then stop in the middle of it.
    host::Score score = noteScore(ctx, 1 << 20, false);
    for (TimedMidi& m : score) m.frame += player.position();
    player.play(score, ctx.random(100, 3000), block);
    // The cycle counts as silent when the nonzero count did not grow during it.
    if (ctx.info().synth && player.tally().nonzero == before && firstChannel(score) == 0) ++silent;
    if (ctx.lv2()) {
      plugin->stop();
      plugin->start();
    } else {
      // A new rate or block chosen here applies to the next cycle's label and play().
      pauseVst2(ctx, *plugin, i, rate, block);
    }
    report.count();
  }
  // A last 2048 frames after the final pause, before the tally is read.
  player.play({}, 2048, block);
  AudioTally tally = player.tally();
  // The pause test's samples join the same tally before it is reported.
  soundAcrossPause(ctx, freshSilent, tally);
  tally.reportTo(report, ctx.info().format);
  if (silent) report.warn("no sound after a note-on on MIDI channel 1 in " + std::to_string(silent) + " resumes");
  if (ctx.lv2()) {
    report.note(std::to_string(cycles) + " deactivations and activations mid-note (the rate and block size are the "
                "instance's for life in LV2)");
  } else {
    report.note(std::to_string(cycles) + " suspends and resumes mid-note, " + std::to_string(cycles / 3) +
                " with a new rate and block size");
  }
}

// There are three renders, each in a fresh process. The two with separate buffers must match each
// other first; otherwise a difference in place could come from the module not repeating itself.
void checkInPlace(Context& ctx) {
  Report& report = ctx.report();
  if (ctx.info().numInputs < 1) {
    report.skip("no inputs to share with the outputs");
    return;
  }
  if (ctx.info().inPlaceBroken) {
    report.skip("the plug-in asks for separate input and output buffers (lv2:inPlaceBroken)");
    return;
  }
  constexpr std::int64_t kFrames = 44100;
  const host::Score score = noteScore(ctx, kFrames, true);
  const std::string separate = renderIsolated(ctx, "separate buffers", score, kFrames, 512, false);
  const std::string again = renderIsolated(ctx, "separate buffers again", score, kFrames, 512, false);
  const std::string shared = renderIsolated(ctx, "in-place buffers", score, kFrames, 512, true);
  report.count(3);
  // A module that does not repeat itself gets a warning rather than a fault, and the comparison
  // stops.
  if (!firstDifference(separate, again).empty()) {
    report.warn("two renders of the same input in fresh processes differ (" + firstDifference(separate, again) +
                "): in-place audio cannot be compared");
    return;
  }
  const std::string diff = firstDifference(separate, shared);
  report.count();
  if (!diff.empty()) {
    report.fault("in-place processing changes the audio, first at " + diff +
                 ": with inputs and outputs in the same buffers a module must give the same result");
  }
  report.note("1 s rendered in place in a fresh process matches separate buffers sample for sample");
}

}  // namespace plinka::validate
