// Audio calls of every shape a host makes: rates, block sizes, short and
// empty calls, pauses, shared buffers, MIDI messages, and the floating-point
// state the host runs them in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

#include "tools/validate/checks.h"
#include "tools/validate/checked_player.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define PLINKA_VALIDATE_X86 1
#endif

namespace plinka::validate {

namespace {

std::string rateText(float rate) { return std::to_string(static_cast<long>(rate)) + " Hz"; }

host::Settings settings(float rate, int block) {
  host::Settings s;
  s.sampleRate = rate;
  s.blockSize = block;
  return s;
}

}  // namespace

std::string capturedBytes(const CheckedPlayer& player) {
  std::string out;
  for (const auto& c : player.captured()) {
    const std::uint64_t n = c.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(float));
  }
  return out;
}

namespace {

std::vector<std::vector<float>> unflatten(const std::string& bytes) {
  std::vector<std::vector<float>> channels;
  std::size_t at = 0;
  while (at + sizeof(std::uint64_t) <= bytes.size()) {
    std::uint64_t n;
    std::memcpy(&n, bytes.data() + at, sizeof n);
    at += sizeof n;
    if (n > (bytes.size() - at) / sizeof(float)) break;
    std::vector<float> c(n);
    std::memcpy(c.data(), bytes.data() + at, n * sizeof(float));
    at += n * sizeof(float);
    channels.push_back(std::move(c));
  }
  return channels;
}

}  // namespace

std::string renderIsolated(Context& ctx, const std::string& what, const host::Score& score, std::int64_t frames,
                           int block, bool inPlace) {
  return ctx.isolated(what, [&](Context& c) {
    auto plugin = c.create(settings(44100.0f, block));
    plugin->start();
    CheckedPlayer player(*plugin, block, c.info().synth);
    player.setLabel(what);
    player.setCapture(true);
    player.setInPlace(inPlace);
    player.play(score, frames, block);
    player.tally().reportTo(c.report(), c.info().format);
    return capturedBytes(player);
  });
}

double differenceDb(const std::string& a, const std::string& b) {
  const auto x = unflatten(a), y = unflatten(b);
  double peak = 0.0, worst = 0.0;
  for (std::size_t c = 0; c < x.size() && c < y.size(); ++c) {
    for (std::size_t i = 0; i < x[c].size() && i < y[c].size(); ++i) {
      peak = std::max({peak, std::fabs(static_cast<double>(x[c][i])), std::fabs(static_cast<double>(y[c][i]))});
      worst = std::max(worst, std::fabs(static_cast<double>(x[c][i]) - static_cast<double>(y[c][i])));
    }
  }
  if (worst == 0.0) return -std::numeric_limits<double>::infinity();
  if (peak == 0.0 || !std::isfinite(worst)) return 0.0;
  return 20.0 * std::log10(worst / peak);
}

std::string firstDifference(const std::string& a, const std::string& b) {
  const auto x = unflatten(a), y = unflatten(b);
  if (x.size() != y.size()) return std::to_string(x.size()) + " against " + std::to_string(y.size()) + " channels";
  for (std::size_t c = 0; c < x.size(); ++c) {
    if (x[c].size() != y[c].size()) return "different lengths";
    for (std::size_t i = 0; i < x[c].size(); ++i) {
      if (std::memcmp(&x[c][i], &y[c][i], sizeof(float)) != 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "channel %zu, frame %zu: %.9g against %.9g", c, i,
                      static_cast<double>(x[c][i]), static_cast<double>(y[c][i]));
        return buf;
      }
    }
  }
  return {};
}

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
    const std::int64_t frames =
        std::max<std::int64_t>(3 * block, static_cast<std::int64_t>(rate) / (longer ? 2 : 10)) +
        ctx.random(1, std::max(1, block - 1));
    const host::Score score = noteScore(ctx, frames, longer);
    player.play(score, frames, block);
    tally.merge(player.tally());
    // Many instruments listen on the first channel only: silence after a
    // note on another channel says nothing.
    if (ctx.info().synth && player.tally().nonzero == 0 && firstChannel(score) == 0) {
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

  if (!ctx.options().strict()) return;
  ctx.probe("calls longer than the announced block", [](Context& c) {
    auto probe = c.create(settings(44100.0f, kBlock));
    probe->start();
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
  host::Instance& instance = record(plugin);
  instance.dispatch(effStopProcess);
  instance.dispatch(effMainsChanged, 0, 0);
  if (cycle % 3 == 2) {
    // Rate and block change only while suspended.
    rate = kSampleRates[ctx.random(0, 5)];
    block = kBlockSizes[ctx.random(0, 9)];
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    instance.dispatch(effSetBlockSize, 0, block);
  }
  instance.dispatch(effMainsChanged, 0, 1);
  instance.dispatch(effStartProcess);
}

}  // namespace

void checkSuspendResume(Context& ctx) {
  Report& report = ctx.report();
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
    if (ctx.info().synth && player.tally().nonzero == before && firstChannel(score) == 0) ++silent;
    if (ctx.lv2()) {
      plugin->stop();
      plugin->start();
    } else {
      pauseVst2(ctx, *plugin, i, rate, block);
    }
    report.count();
  }
  player.play({}, 2048, block);
  player.tally().reportTo(report, ctx.info().format);
  if (silent) report.warn("no sound after a note-on on MIDI channel 1 in " + std::to_string(silent) + " resumes");
  if (ctx.lv2()) {
    report.note(std::to_string(cycles) + " deactivations and activations mid-note (the rate and block size are the "
                "instance's for life in LV2)");
  } else {
    report.note(std::to_string(cycles) + " suspends and resumes mid-note, " + std::to_string(cycles / 3) +
                " with a new rate and block size");
  }
}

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

namespace {

// The messages of one delivery of the events check, kept both as the VST 2.4
// event list (in the order made, with events of other types among them) and
// as timed MIDI messages for LV2, which go in time order.
class Delivery {
 public:
  explicit Delivery(bool lv2) : lv2_(lv2) {}

  void add(int frame, unsigned char status, unsigned char data1, unsigned char data2) {
    list_.addMidi(frame, status, data1, data2);
    midi_.push_back({frame, {status, data1, data2}});
  }
  void addRaw(const VstEvent& e) { list_.addRaw(e); }
  void send(CheckedPlayer& player) {
    if (lv2_) {
      std::stable_sort(midi_.begin(), midi_.end(),
                       [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
      player.send(midi_.data(), midi_.size());
    } else {
      record(player.plugin()).sendEvents(list_);
    }
    list_.clear();
    midi_.clear();
  }

 private:
  bool lv2_;
  host::EventList list_;
  std::vector<TimedMidi> midi_;
};

}  // namespace

void checkEvents(Context& ctx) {
  Report& report = ctx.report();
  constexpr int kBlock = 256;
  const bool lv2 = ctx.lv2();
  auto plugin = ctx.create(settings(44100.0f, kBlock));
  plugin->start();
  CheckedPlayer player(*plugin, kBlock, ctx.info().synth);
  Delivery list(lv2);
  auto deliver = [&](const std::string& what) {
    report.stage(what);
    player.setLabel("after " + what);
    list.send(player);
    player.call(kBlock);
    report.count();
  };
  auto at = [&] { return ctx.random(0, kBlock - 1); };

  deliver(lv2 ? "an empty sequence" : "an empty list");
  for (int status = 0x80; status <= 0xEF; ++status) {
    list.add(at(), static_cast<unsigned char>(status), static_cast<unsigned char>(ctx.random(0, 127)),
             static_cast<unsigned char>(ctx.random(0, 127)));
  }
  deliver("every channel message");
  for (int status = 0xF0; status <= 0xFF; ++status) list.add(at(), static_cast<unsigned char>(status), 0, 0);
  deliver("system messages");
  for (int ch = 0; ch < 16; ++ch) {
    for (int key = 0; key < 128; ++key) list.add(at(), static_cast<unsigned char>(0x90 | ch), static_cast<unsigned char>(key), 100);
  }
  deliver("2048 note-ons, every key on every channel");
  for (int ch = 0; ch < 16; ++ch) {
    for (int key = 0; key < 128; ++key) list.add(at(), static_cast<unsigned char>(0x80 | ch), static_cast<unsigned char>(key), 0);
  }
  deliver("2048 note-offs");
  for (int f = 0; f < kBlock; ++f) list.add(f, static_cast<unsigned char>(0x90 | (f % 16)), static_cast<unsigned char>(f % 128), 1 + f % 127);
  deliver("a note-on on every frame of the block");
  // An LV2 MIDI event is one well-formed message: broken ones are for the probe.
  if (!lv2) {
    for (int i = 0; i < 32; ++i) {
      // Data bytes with the top bit set, as a broken device sends them.
      list.add(at(), static_cast<unsigned char>(0x80 + ctx.random(0, 0x6F)), static_cast<unsigned char>(ctx.random(128, 255)),
               static_cast<unsigned char>(ctx.random(128, 255)));
    }
    deliver("data bytes of 128 and above");
  }
  list.add(0, 0x90, 60, 0);
  list.add(0, 0x90, 60, 100);
  list.add(0, 0x90, 60, 100);
  deliver("a note-on with velocity 0 and a doubled note-on");
  if (!lv2) {
    for (VstInt32 type : {2, 3, 4, 5, 7, 99, -1}) {
      VstEvent e{};
      e.type = type;
      e.byteSize = sizeof(VstEvent);
      e.deltaFrames = at();
      list.addRaw(e);
    }
    list.add(at(), 0x91, 64, 90);
    deliver("events of types other than MIDI");
  }
  // Two lists before one call.
  list.add(0, 0x92, 67, 90);
  list.send(player);
  list.add(10, 0x82, 67, 0);
  deliver(lv2 ? "two sends before one run()" : "two lists before one call");
  player.play({}, 8 * kBlock, kBlock);
  player.tally().reportTo(report, ctx.info().format);
  report.note(std::to_string(report.subchecks()) +
              (lv2 ? " sequences of MIDI messages of every kind, every position in the block"
                   : " lists of MIDI messages of every kind, every position in the block"));

  if (!ctx.options().strict()) return;
  if (lv2) {
    ctx.probe("MIDI events outside the run(), out of time order or with broken data bytes", [](Context& c) {
      auto probe = c.create(settings(44100.0f, kBlock));
      probe->start();
      CheckedPlayer p(*probe, kBlock, c.info().synth);
      for (std::int64_t frame : {std::int64_t{-1}, std::int64_t{kBlock}, std::int64_t{kBlock} * 4,
                                 std::int64_t{-100000}, std::int64_t{0x7FFFFFFF}}) {
        c.report().stage("an event at frame " + std::to_string(frame) + " of a " + std::to_string(kBlock) +
                         "-frame run()");
        const TimedMidi pair[] = {{frame, {0x90, 64, 100}}, {frame, {0x80, 64, 0}}};
        p.send(pair, 2);
        p.call(kBlock);
        c.report().count();
      }
      c.report().stage("events out of time order");
      const TimedMidi backwards[] = {{200, {0x90, 60, 100}}, {100, {0x90, 62, 100}}, {0, {0x80, 60, 0}}};
      p.send(backwards, 3);
      p.call(kBlock);
      c.report().count();
      c.report().stage("data bytes of 128 and above");
      std::vector<TimedMidi> broken;
      for (int i = 0; i < 32; ++i) {
        broken.push_back({i, {static_cast<unsigned char>(0x80 + c.random(0, 0x6F)),
                              static_cast<unsigned char>(c.random(128, 255)),
                              static_cast<unsigned char>(c.random(128, 255))}});
      }
      p.send(broken.data(), broken.size());
      p.call(kBlock);
      c.report().count();
      p.tally().reportTo(c.report(), c.info().format);
    });
    return;
  }
  ctx.probe("deltaFrames outside the block", [](Context& c) {
    auto probe = c.create(settings(44100.0f, kBlock));
    probe->start();
    CheckedPlayer p(*probe, kBlock, c.info().synth);
    host::EventList l;
    for (VstInt32 delta : {-1, kBlock, kBlock * 4, -100000, 0x7FFFFFFF}) {
      c.report().stage("deltaFrames " + std::to_string(delta));
      l.clear();
      l.addMidi(delta, 0x90, 64, 100);
      l.addMidi(delta, 0x80, 64, 0);
      record(*probe).sendEvents(l);
      p.call(kBlock);
      c.report().count();
    }
    p.tally().reportTo(c.report(), c.info().format);
  });
}

#if defined(PLINKA_VALIDATE_X86)
namespace {

unsigned short x87ControlWord() {
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

void setX87ControlWord(unsigned short cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

constexpr unsigned kMxcsrFlags = 0x3F;  // sticky exception flags: arithmetic sets them, not a change of mode

struct Mode {
  const char* name;
  unsigned mxcsr;
  unsigned short x87;
};

const Mode kModes[] = {
    {"the default", 0x1F80, 0x037F},
    {"flush-to-zero and denormals-are-zero", 0x9FC0, 0x037F},
    {"rounding down", 0x3F80, 0x077F},
    {"rounding toward zero, 53-bit x87", 0x7F80, 0x0E7F},
};

struct FpCall {
  const char* name;
  std::function<void()> run;
};

// Runs each call with the host's control words set to `mode`, and finds any
// call after which they are not as they were.
void underMode(Report& report, const Mode& mode, const std::vector<FpCall>& calls) {
  const unsigned savedMxcsr = _mm_getcsr();
  const unsigned short savedX87 = x87ControlWord();
  for (const FpCall& call : calls) {
    report.stage(std::string(call.name) + " under " + mode.name);
    _mm_setcsr(mode.mxcsr);
    setX87ControlWord(mode.x87);
    call.run();
    const unsigned mxcsr = _mm_getcsr();
    const unsigned short x87 = x87ControlWord();
    _mm_setcsr(savedMxcsr);
    setX87ControlWord(savedX87);
    report.count();
    if ((mxcsr & ~kMxcsrFlags) != (mode.mxcsr & ~kMxcsrFlags) || x87 != mode.x87) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s changed the floating-point control word under %s (MXCSR %04X to %04X, x87 %04X to %04X)",
                    call.name, mode.name, mode.mxcsr, mxcsr & ~kMxcsrFlags, mode.x87, x87);
      report.fault(std::string(buf) + ": the host's floating-point state must be as it was after every call");
    }
  }
}

void floatingPointStateVst2(Context& ctx) {
  Report& report = ctx.report();
  auto plugin = ctx.create(settings(44100.0f, 512));
  host::Instance& instance = record(*plugin);
  instance.dispatch(effOpen);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  instance.dispatch(effSetBlockSize, 0, 512);
  CheckedPlayer player(*plugin, 512, ctx.info().synth);
  AEffect* e = instance.effect();
  const bool params = ctx.info().numParams > 0;
  char text[512];
  host::EventList notes;
  for (const Mode& mode : kModes) {
    underMode(report, mode,
              {
                  {"effMainsChanged(1)", [&] { instance.dispatch(effMainsChanged, 0, 1); }},
                  {"effProcessEvents", [&] {
                     notes.clear();
                     notes.addMidi(0, static_cast<unsigned char>(0x90 | ctx.random(0, 15)),
                                   static_cast<unsigned char>(ctx.random(40, 90)), 100);
                     instance.sendEvents(notes);
                   }},
                  {"processReplacing", [&] { player.call(512); }},
                  {"setParameter", [&] { if (params) e->setParameter(e, 0, 0.5f); }},
                  {"getParameter", [&] { if (params) e->getParameter(e, 0); }},
                  {"effGetParamDisplay", [&] { if (params) instance.dispatch(effGetParamDisplay, 0, 0, text); }},
                  {"effMainsChanged(0)", [&] { instance.dispatch(effMainsChanged, 0, 0); }},
              });
  }
  player.tally().reportTo(report, ctx.info().format);
  report.note("7 kinds of call under 4 control words, each left as it was");
}

// A whole life under each control word: the plug-in's own functions, and
// those of its state interface that lilv calls.
void floatingPointStateLv2(Context& ctx) {
  Report& report = ctx.report();
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<CheckedPlayer> player;
  std::vector<unsigned char> state;
  AudioTally tally;
  for (const Mode& mode : kModes) {
    underMode(report, mode,
              {
                  {"instantiate()", [&] {
                     plugin = ctx.create(settings(44100.0f, 512));
                     player = std::make_unique<CheckedPlayer>(*plugin, 512, ctx.info().synth);
                   }},
                  {"activate()", [&] { plugin->start(); }},
                  {"run()", [&] {
                     const TimedMidi note = {0, {static_cast<unsigned char>(0x90 | ctx.random(0, 15)),
                                                 static_cast<unsigned char>(ctx.random(40, 90)), 100}};
                     player->send(&note, 1);
                     player->call(512);
                   }},
                  {"saving the state", [&] { plugin->save(state); }},
                  {"restoring the state", [&] { plugin->restore(state); }},
                  {"deactivate()", [&] { plugin->stop(); }},
                  {"cleanup()", [&] {
                     tally.merge(player->tally());
                     player.reset();
                     plugin.reset();
                   }},
              });
  }
  tally.reportTo(report, ctx.info().format);
  report.note("7 kinds of call, instantiate() to cleanup(), under 4 control words, each left as it was");
}

}  // namespace

void checkFloatingPointState(Context& ctx) {
  if (ctx.lv2()) {
    floatingPointStateLv2(ctx);
  } else {
    floatingPointStateVst2(ctx);
  }
}
#else
void checkFloatingPointState(Context& ctx) { ctx.report().skip("x86 only"); }
#endif

}  // namespace plinka::validate
