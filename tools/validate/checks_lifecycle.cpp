// The plug-in as an object: its record, its texts, its life from entry (or
// instantiate()) to close (or cleanup()), many of it at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/validate/checks.h"
#include "tools/validate/checked_player.h"
#include "tools/validate/texts.h"

namespace plinka::validate {

namespace {

// The flags this check accepts; checkRecord reports any other set bit as soft.
constexpr VstInt32 kKnownFlags = effFlagsHasEditor | effFlagsHasClip | effFlagsHasVu | effFlagsCanMono |
                                 effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth |
                                 effFlagsNoSoundInStop | effFlagsExtIsAsync | effFlagsExtHasBuffer |
                                 effFlagsCanDoubleReplacing;

// Reads the high byte first and shows each unprintable byte as '.', so 0x00414243 prints as
// ".ABC".
std::string fourChars(VstInt32 id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    s += c >= 0x20 && c < 0x7F ? c : '.';
  }
  return s;
}

// Negative values print as their unsigned bits: -1 gives 0xFFFFFFFF.
std::string hex(VstInt32 value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(value));
  return buf;
}

// Levels 1 to 3 pick their own value; any other level, 0 included, gets the strict one.
int scaled(const Context& ctx, int quick, int normal, int thorough, int strict) {
  switch (ctx.level()) {
    case 1: return quick;
    case 2: return normal;
    case 3: return thorough;
    default: return strict;
  }
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// VST2 gives no separate MIDI flag here, so the plug-in takes notes exactly when it is flagged as
// a synth.
ModuleInfo loadVst2(Context& ctx, host::Plugin& plugin) {
  Report& report = ctx.report();
  host::Instance& instance = record(plugin);
  const AEffect* e = instance.effect();
  ModuleInfo info;
  info.format = host::Format::kVst2;
  info.synth = (e->flags & effFlagsIsSynth) != 0;
  info.notes = info.synth;
  info.flags = e->flags;
  info.numInputs = e->numInputs;
  info.numOutputs = e->numOutputs;
  info.numParams = e->numParams;
  info.numPrograms = e->numPrograms;
  info.uniqueID = e->uniqueID;
  report.stage("reading its name");
  // effGetEffectName is tried first, then effGetProductString. A text is used only if it is
  // terminated, non-empty and free of control characters, and then cut to 64 characters.
  for (VstInt32 op : {effGetEffectName, effGetProductString}) {
    const TextRead r = readText(instance, op);
    if (r.terminated && r.length > 0 && !r.control) {
      info.name = r.text.substr(0, 64);
      break;
    }
  }
  const std::string& path = ctx.library().location();
  // Falls back to the file name. For a path with no '/', find_last_of gives npos, npos + 1 wraps
  // to 0, and the whole path is used.
  if (info.name.empty()) info.name = path.substr(path.find_last_of('/') + 1);
  report.note(std::string(info.synth ? "instrument" : "effect") + " \"" + info.name + "\" '" +
              fourChars(info.uniqueID) + "', " + std::to_string(info.numInputs) + " in, " +
              std::to_string(info.numOutputs) + " out, " + counted(info.numParams, "parameter", "parameters") + ", " +
              counted(info.numPrograms, "program", "programs"));
  return info;
}

ModuleInfo loadLv2(Context& ctx, host::Plugin& plugin) {
  const host::PluginInfo& p = plugin.info();
  ModuleInfo info;
  info.format = host::Format::kLv2;
  info.synth = p.instrument;
  info.notes = p.takesMidi;
  info.inPlaceBroken = p.inPlaceBroken;
  info.numInputs = p.numInputs;
  info.numOutputs = p.numOutputs;
  info.numParams = p.numParameters;
  info.numPrograms = p.numPrograms;
  info.id = p.id;
  info.name = p.name.substr(0, 64);
  // Line breaks become spaces, so the note stays on one line.
  for (char& c : info.name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  ctx.report().note(std::string("LV2 ") + (info.synth ? "instrument" : "plug-in") + " \"" + info.name + "\" <" +
                    info.id + ">, " + std::to_string(info.numInputs) + " in, " + std::to_string(info.numOutputs) +
                    " out" + (info.notes ? ", MIDI in" : "") + ", " +
                    counted(info.numParams, "control", "controls") + ", " +
                    counted(info.numPrograms, "preset", "presets"));
  return info;
}

}  // namespace

ModuleInfo loadCheck(Context& ctx) {
  Report& report = ctx.report();
  // The format is taken from the option path, before anything is loaded.
  const bool lv2 = host::PluginLibrary::formatOf(ctx.options().plugin) == host::Format::kLv2;
  report.stage(lv2 ? "loading the plug-in" : "loading the module");
  // Called for its loading alone, under its own stage and count, so a failure there is reported
  // apart from instantiation.
  ctx.library();
  report.count();
  report.stage(lv2 ? "instantiating it" : "calling the entry");
  auto plugin = ctx.create();
  report.count();
  ModuleInfo info = lv2 ? loadLv2(ctx, *plugin) : loadVst2(ctx, *plugin);
  report.stage("closing it");
  // The instance is closed before returning; the returned info keeps only copied values.
  plugin.reset();
  return info;
}

void checkRecord(Context& ctx) {
  Report& report = ctx.report();
  auto plugin = ctx.create();
  host::Instance* instance = &record(*plugin);
  const AEffect* e = instance->effect();
  // Each expectation counts one subcheck, whether or not it fails.
  auto expect = [&](bool ok, Severity severity, const std::string& text) {
    report.count();
    if (!ok) report.add(severity, text);
  };
  expect(e->numInputs >= 0, Severity::Fault, "numInputs is " + std::to_string(e->numInputs) + ": counts are never negative");
  expect(e->numParams >= 0, Severity::Fault, "numParams is " + std::to_string(e->numParams) + ": counts are never negative");
  expect(e->numPrograms >= 0, Severity::Fault,
         "numPrograms is " + std::to_string(e->numPrograms) + ": counts are never negative");
  expect(e->numInputs <= 256 && e->numOutputs <= 256, Severity::Soft,
         std::to_string(e->numInputs) + " inputs and " + std::to_string(e->numOutputs) +
             " outputs: more than any host offers");
  expect(e->numParams <= 0 || (e->getParameter && e->setParameter), Severity::Fault,
         "the record has parameters but no getParameter or setParameter function");
  expect(e->initialDelay >= 0, Severity::Fault,
         "initialDelay is " + std::to_string(e->initialDelay) + ": a latency is never negative");
  expect((e->flags & effFlagsCanReplacing) != 0, Severity::Soft,
         "effFlagsCanReplacing is not set although the record has processReplacing: hosts may fall back to the "
         "accumulating process");
  expect((e->flags & ~kKnownFlags) == 0, Severity::Soft,
         "flags hold bits the interface does not define: " + hex(e->flags & ~kKnownFlags));
  expect(e->uniqueID != 0, Severity::Soft, "uniqueID is 0: hosts tell plug-ins and their saved states apart by it");
  expect(!(e->flags & effFlagsCanDoubleReplacing) || e->processDoubleReplacing, Severity::Fault,
         "effFlagsCanDoubleReplacing is set but the record has no processDoubleReplacing");

  // effOpen comes before the version, category and tail queries.
  instance->dispatch(effOpen);
  const VstIntPtr version = instance->dispatch(effGetVstVersion);
  expect(version >= 2400, Severity::Soft,
         "effGetVstVersion answers " + std::to_string(version) + ": a VST 2.4 module answers 2400");
  const VstIntPtr category = instance->dispatch(effGetPlugCategory);
  const bool synthFlag = (e->flags & effFlagsIsSynth) != 0;
  // Soft when the synth flag comes with a category other than synth or unknown, or when the synth
  // category comes without the flag.
  expect(!(synthFlag && category != kPlugCategSynth && category != kPlugCategUnknown) &&
             !(!synthFlag && category == kPlugCategSynth),
         Severity::Soft,
         "effGetPlugCategory answers " + std::to_string(category) + " but effFlagsIsSynth is " +
             (synthFlag ? "set" : "clear"));
  const VstIntPtr tail = instance->dispatch(effGetTailSize);
  expect(tail >= 0, Severity::Soft, "effGetTailSize answers " + std::to_string(tail));
  report.note("'" + fourChars(e->uniqueID) + "', flags " + hex(e->flags) + ", VST version " +
              std::to_string(version) + ", category " + std::to_string(category));
}

void checkTexts(Context& ctx) {
  Report& report = ctx.report();
  auto plugin = ctx.create();
  host::Instance* instance = &record(*plugin);
  instance->start();
  TextTally texts;
  for (VstInt32 op : {effGetEffectName, effGetVendorString, effGetProductString}) {
    texts.check(report, readText(*instance, op), textOpcode(op), textOpcode(op).name);
  }
  texts.check(report, readText(*instance, effGetProgramName), textOpcode(effGetProgramName), "effGetProgramName");
  // At most 1024 parameters, however many the record declares.
  const int params = std::min(ctx.info().numParams, 1024);
  for (int p = 0; p < params; ++p) {
    for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      texts.check(report, readText(*instance, op, p), textOpcode(op),
                std::string(textOpcode(op).name) + " of parameter " + std::to_string(p));
    }
  }
  // Besides known words, the list holds an empty string and a made-up word; any answer outside -1
  // to 1 is soft.
  static const char* const kWords[] = {"sendVstEvents",      "sendVstMidiEvent", "receiveVstEvents",
                                       "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",
                                       "midiProgramNames",   "bypass",           "", "noSuchCapability"};
  for (const char* word : kWords) {
    std::string copy = word;  // a writable copy, as a host's own string would be
    const VstIntPtr answer = instance->dispatch(effCanDo, 0, 0, copy.data());
    report.count();
    if (answer < -1 || answer > 1) {
      report.soft("effCanDo(\"" + copy + "\") answers " + std::to_string(answer) + ": the answers are -1, 0 and 1");
    }
  }
  texts.reportTo(report);
  report.note(std::to_string(report.subchecks()) + " texts and answers read");
  plugin.reset();

  // The probes below run only under the strict option.
  if (!ctx.options().strict()) return;
  // Hosts give a buffer of the interface's size; these do not.
  for (const TextOpcode& op : std::vector<TextOpcode>(kTextOpcodes, kTextOpcodes + kNumTextOpcodes)) {
    // op is captured by value, so each probe keeps its own opcode.
    ctx.probe(std::string(op.name) + " with a null buffer", [op](Context& c) {
      auto plugin = c.create();
      host::Instance& probe = record(*plugin);
      probe.start();
      probe.dispatch(op.opcode, 0, 0, nullptr);
      c.report().count();
    });
  }
  ctx.probe("effCanDo with a null text", [](Context& c) {
    auto plugin = c.create();
    record(*plugin).dispatch(effCanDo, 0, 0, nullptr);
    c.report().count();
  });
  ctx.probe("one-byte text buffers", [](Context& c) {
    auto plugin = c.create();
    host::Instance& probe = record(*plugin);
    probe.start();
    // Every parameter's and program's texts, not only the first: empty ones
    // are most often further down the list.
    const int params = std::min(c.info().numParams, 1024);
    const int programs = std::min(c.info().numPrograms, 256);
    for (int i = 0; i < kNumTextOpcodes; ++i) {
      const TextOpcode& op = kTextOpcodes[i];
      const bool perParam = op.opcode == effGetParamName || op.opcode == effGetParamLabel ||
                            op.opcode == effGetParamDisplay;
      const bool indexed = perParam || op.opcode == effGetProgramNameIndexed;
      // At least one call per opcode: even with no parameters or programs, index 0 is still tried.
      const int count = std::max(perParam ? params : indexed ? programs : 1, 1);
      for (int index = 0; index < count; ++index) {
        const TextRead r = readText(probe, op.opcode, index);
        c.report().count();
        // Only an empty text fits; padding it out overruns the byte.
        if (r.terminated && r.length == 0 && r.extent > 1) {
          c.report().warn(std::string(op.name) + (indexed ? " of " + std::to_string(index) : std::string()) +
                          " writes " + std::to_string(r.extent) + " bytes for an empty text");
        }
      }
    }
  });
}

void checkLifecycle(Context& ctx) {
  Report& report = ctx.report();
  // All four counts are multiples of 3, so each of the three kinds of life runs the same number of
  // times.
  const int cycles = scaled(ctx, 6, 24, 60, 120);
  static const char* const kVst2Kinds[] = {"create and close", "create, open and close",
                                           "create, start, play, stop and close"};
  static const char* const kLv2Kinds[] = {"instantiate and clean up",
                                          "instantiate, activate, deactivate and clean up",
                                          "instantiate, activate, run, deactivate, activate, run and clean up"};
  AudioTally tally;
  for (int i = 0; i < cycles; ++i) {
    const int kind = i % 3;
    // Both arrays hold three kinds, indexed by i % 3.
    report.stage(std::string("cycle ") + std::to_string(i + 1) + ": " + (ctx.lv2() ? kLv2Kinds : kVst2Kinds)[kind]);
    auto plugin = ctx.create();
    if (kind == 1) {
      if (ctx.lv2()) {
        plugin->start();
        plugin->stop();
      } else {
        // For VST2 the middle kind only opens; closing is left to plugin.reset below.
        record(*plugin).dispatch(effOpen);
      }
    }
    if (kind == 2) {
      plugin->start();
      CheckedPlayer player(*plugin, 512, ctx.info().synth);
      player.setLabel("lifecycle cycle " + std::to_string(i + 1));
      // A note score over 2048 frames; after the restart, 1024 frames are played with no notes.
      player.play(noteScore(ctx, 2048, false), 2048, 512);
      // Two starts and stops in one life, as hosts do on transport changes.
      plugin->stop();
      plugin->start();
      player.play({}, 1024, 512);
      // Merged while the player still exists. The player leaves scope before plugin.reset, so it
      // never outlives the plug-in.
      tally.merge(player.tally());
    }
    plugin.reset();
    report.count();
  }
  tally.reportTo(report, ctx.info().format);
  report.note(std::to_string(cycles) + " lives, " + std::to_string(tally.samples) + " samples checked");
}

void checkInstances(Context& ctx) {
  Report& report = ctx.report();
  const int count = scaled(ctx, 4, 8, 16, 32);
  report.stage("creating " + std::to_string(count) + " instances");
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  // A set collapses repeated pointers, so a size below count means some entry calls returned the
  // same record.
  std::set<const AEffect*> records;
  for (int i = 0; i < count; ++i) {
    plugins.push_back(ctx.create());
    if (!ctx.lv2()) records.insert(record(*plugins.back()).effect());
  }
  report.count();
  // An LV2 host never sees two instances share a handle: lilv keeps its own.
  if (!ctx.lv2() && static_cast<int>(records.size()) != count) {
    report.fault(std::to_string(count) + " entry calls gave " + std::to_string(records.size()) +
                 " distinct records: every call of the entry makes a new instance");
    return;
  }
  std::vector<std::unique_ptr<CheckedPlayer>> players;
  for (int i = 0; i < count; ++i) {
    plugins[static_cast<std::size_t>(i)]->start();
    players.push_back(std::make_unique<CheckedPlayer>(*plugins[static_cast<std::size_t>(i)], 512, ctx.info().synth));
    players.back()->setLabel("instance " + std::to_string(i + 1) + " of " + std::to_string(count));
  }
  std::vector<host::Score> scores;
  // Each instance gets a score of its own from noteScore.
  for (int i = 0; i < count; ++i) scores.push_back(noteScore(ctx, 4096, false));
  report.stage("playing them in turn");
  // 8 rounds of 512 frames cover each 4096-frame score, with the instances taking turns block by
  // block.
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < count; ++i) {
      players[static_cast<std::size_t>(i)]->play(scores[static_cast<std::size_t>(i)], 512, 512);
    }
  }
  report.stage("closing them in random order");
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), ctx.rng());
  AudioTally tally;
  for (int which : order) {
    const auto w = static_cast<std::size_t>(which);
    // The tally is taken before the player is destroyed, and the player before its plugin.
    tally.merge(players[w]->tally());
    players[w].reset();
    plugins[w].reset();
    // Those still open play on.
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (players[i]) players[i]->call(256);
    }
    report.count();
  }
  tally.reportTo(report, ctx.info().format);
  report.note(std::to_string(count) + " live instances, " + std::to_string(tally.samples) + " samples checked");
}

void checkUnknownOpcodes(Context& ctx) {
  ctx.probe("opcodes the interface does not define, with null pointers", [](Context& c) {
    auto plugin = c.create();
    host::Instance& instance = record(*plugin);
    instance.start();
    // Negative values, a large value and both 32-bit extremes, followed by every opcode from one
    // past effGetNumMidiOutputChannels up to 127.
    std::vector<VstInt32> opcodes = {-1, -2, -100, 1000, 0x7FFFFFFF, static_cast<VstInt32>(0x80000000u)};
    for (VstInt32 op = effGetNumMidiOutputChannels + 1; op < 128; ++op) opcodes.push_back(op);
    for (VstInt32 op : opcodes) {
      c.report().stage("opcode " + std::to_string(op));
      // Every pointer argument is null and every value zero.
      instance.dispatch(op, 0, 0, nullptr, 0.0f);
      c.report().count();
    }
    // After the undefined opcodes the instance must still play, checked the same way as in the
    // other lifecycle checks.
    CheckedPlayer player(*plugin, 512, c.info().synth);
    player.play(noteScore(c, 2048, false), 2048, 512);
    player.tally().reportTo(c.report(), c.info().format);
  });
  ctx.report().note("no crash on " + std::to_string(ctx.report().subchecks()) + " undefined opcodes");
}

}  // namespace plinka::validate
