// MIDI messages of every kind and position: VST 2.4 event lists, LV2 atom
// sequences.
#include <algorithm>

#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// The messages of one delivery of the events check, kept both as the VST 2.4
// event list (in the order made, with events of other types among them) and
// as timed MIDI messages for LV2, which go in time order.
class Delivery {
 public:
  // `lv2` decides which of the two forms send() delivers.
  explicit Delivery(bool lv2) : lv2_(lv2) {}

  // A MIDI message is kept in both forms.
  void add(int frame, unsigned char status, unsigned char data1, unsigned char data2) {
    list_.addMidi(frame, status, data1, data2);
    midi_.push_back({frame, {status, data1, data2}});
  }
  // Raw events go only into the VST 2.4 list, so they never reach an LV2 plug-in.
  void addRaw(const VstEvent& e) { list_.addRaw(e); }
  // For LV2 the messages are sorted by frame. The sort is stable, so messages on the same frame
  // keep the order they were added in, as the velocity-0 case relies on. The VST 2.4 list goes out
  // in the order made. Both forms are cleared either way, so the next delivery starts empty.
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

// One instance at block 256. Each delivery sends what was added since the last send, makes one
// 256-frame call, and counts one subcheck. The label names the delivery, so faults in that call
// point to it.
void checkEvents(Context& ctx) {
  Report& report = ctx.report();
  constexpr int kBlock = 256;
  const bool lv2 = ctx.lv2();
  auto plugin = ctx.create(host::Settings{44100.0, kBlock});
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
  // A random frame inside the block, 0 to 255.
  auto at = [&] { return ctx.random(0, kBlock - 1); };

  // Nothing has been added yet, so this delivers an empty list or sequence.
  deliver(lv2 ? "an empty sequence" : "an empty list");
  // Statuses 0x80 to 0xEF give 112 messages: every channel-message type on each of the 16
  // channels, with random data bytes.
  for (int status = 0x80; status <= 0xEF; ++status) {
    list.add(at(), static_cast<unsigned char>(status), static_cast<unsigned char>(ctx.random(0, 127)),
             static_cast<unsigned char>(ctx.random(0, 127)));
  }
  deliver("every channel message");
  // The 16 statuses 0xF0 to 0xFF, each with zero data bytes.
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
  // Frame f gets channel f % 16, key f % 128 and velocity 1 + f % 127, never 0. Frame 200 gives
  // channel 8, key 72, velocity 74.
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
  // Three messages on frame 0 for the same key: velocity 0 first, then two identical note-ons.
  list.add(0, 0x90, 60, 0);
  list.add(0, 0x90, 60, 100);
  list.add(0, 0x90, 60, 100);
  deliver("a note-on with velocity 0 and a doubled note-on");
  if (!lv2) {
    // Each raw event sets only type, size and frame, with the rest zero. A real MIDI note follows
    // so that a MIDI message sits among them.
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
  // The first list is sent without a call; deliver() sends the second. Both therefore arrive
  // before one call.
  list.send(player);
  list.add(10, 0x82, 67, 0);
  deliver(lv2 ? "two sends before one run()" : "two lists before one call");
  // Eight more blocks with no new events before the tally is read.
  player.play({}, 8 * kBlock, kBlock);
  player.tally().reportTo(report, ctx.info().format);
  // subchecks() counts the deliveries made so far.
  report.note(std::to_string(report.subchecks()) +
              (lv2 ? " sequences of MIDI messages of every kind, every position in the block (events of other types: "
                     "no meaning for LV2)"
                   : " lists of MIDI messages of every kind, every position in the block"));

  if (!ctx.options().strict()) return;
  if (lv2) {
    ctx.probe("MIDI events outside the run(), out of time order or with broken data bytes", [](Context& c) {
      auto probe = c.create(host::Settings{44100.0, kBlock});
      probe->start();
      CheckedPlayer p(*probe, kBlock, c.info().synth);
      // Frames before the run(), at and past its end, far before it, and the largest 32-bit signed
      // value.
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
      // Sent straight to the player, not through Delivery, so the frames stay in decreasing order.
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
    auto probe = c.create(host::Settings{44100.0, kBlock});
    probe->start();
    CheckedPlayer p(*probe, kBlock, c.info().synth);
    host::EventList l;
    // The same out-of-range frames as the LV2 probe, given as deltaFrames of a note-on and
    // note-off pair.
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

}  // namespace plinka::validate
