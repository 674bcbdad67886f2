// The floating-point state the host runs every call in: the control words
// must be as they were after it.
#include <cstdio>
#include <functional>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
// Defined only on x86 and x86-64 builds, where both an MXCSR and an x87 control word exist; on
// other targets checkFloatingPointState only reports a skip.
#define PLINKA_VALIDATE_X86 1
#endif

namespace plinka::validate {

#if defined(PLINKA_VALIDATE_X86)
namespace {

// Stores the x87 control word to memory with fnstcw; volatile keeps the compiler from dropping the
// read or moving it across the plug-in call it brackets.
unsigned short x87ControlWord() {
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

void setX87ControlWord(unsigned short cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

constexpr unsigned kMxcsrFlags = 0x3F;  // sticky exception flags: arithmetic sets them, not a change of mode

// A named pair of control words: both are installed before each call, and both are expected back
// unchanged after it.
struct Mode {
  const char* name;
  unsigned mxcsr;
  unsigned short x87;
};

// Four modes, which is where the count of 4 in both closing notes comes from. The first two share
// one x87 word, so only their MXCSR differs.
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
  // The validator's own words. They are put back after each call, so report code never runs under
  // the test mode or under whatever the plug-in left behind.
  const unsigned savedMxcsr = _mm_getcsr();
  const unsigned short savedX87 = x87ControlWord();
  for (const FpCall& call : calls) {
    report.stage(std::string(call.name) + " under " + mode.name);
    // Installed again before every call, not once per mode, so each call starts from the mode even
    // if the previous call left something else.
    _mm_setcsr(mode.mxcsr);
    setX87ControlWord(mode.x87);
    call.run();
    const unsigned mxcsr = _mm_getcsr();
    const unsigned short x87 = x87ControlWord();
    _mm_setcsr(savedMxcsr);
    setX87ControlWord(savedX87);
    report.count();
    // Sticky flags are masked out of MXCSR only; fnstcw reads the control word alone, so x87 is
    // compared whole. Under the default mode, a call that only raises a flag leaves 0x1FA0, which
    // masks to 0x1F80 and passes. A call that sets flush-to-zero changes the masked word and
    // fails.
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
  auto plugin = ctx.create(host::Settings{44100.0, 512});
  host::Instance& instance = record(*plugin);
  instance.dispatch(effOpen);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  instance.dispatch(effSetBlockSize, 0, 512);
  // One player serves all four modes, so its tally gathers every processReplacing call and is
  // reported once, after the loop.
  CheckedPlayer player(*plugin, 512, ctx.info().synth);
  AEffect* e = instance.effect();
  // Without parameters the three parameter calls do nothing, but they are still counted and their
  // control words still compared.
  const bool params = ctx.info().numParams > 0;
  char text[512];
  host::EventList notes;
  // Within each mode the calls run in vector order: switched on, fed a note, processed, queried,
  // switched off. Each mode therefore covers a whole on-off cycle of the same instance.
  for (const Mode& mode : kModes) {
    underMode(report, mode,
              {
                  {"effMainsChanged(1)", [&] { instance.dispatch(effMainsChanged, 0, 1); }},
                  {"effProcessEvents", [&] {
                     // Cleared each time, so each send carries exactly one note-on, with the
                     // channel and key drawn from ctx.random.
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
  // Declared outside the loop so that every lambda below shares them; state carries the saved
  // bytes from the saving call to the restoring one.
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<CheckedPlayer> player;
  std::vector<unsigned char> state;
  AudioTally tally;
  // The entries depend on their order: instantiate() makes the plug-in and player that the later
  // entries use, and cleanup() destroys them, so each mode gets a fresh instance.
  for (const Mode& mode : kModes) {
    underMode(report, mode,
              {
                  // What the library's load-time code does to the thread
                  // counts here too: a library built with -ffast-math sets
                  // flush-to-zero as it loads.
                  {"instantiate() (lilv loads the library there)", [&] {
                     plugin = ctx.create(host::Settings{44100.0, 512});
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
                     // The tally is taken before the player goes. The player, built on *plugin, is
                     // reset before the plugin.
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
