// run(): the plug-in behind the LV2 door gets, through its record, what a
// VST 2.4 host gives it for the same music, and renders the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/bit_compare.h"
#include "host/vst2_plugin.h"
#include "tests/lv2/score_player.h"
#include "tests/module/fresh_module.h"

namespace plinka::test {
namespace {

constexpr std::uint32_t kBlock = 512;

// Counters of the probe plug-in (tests/lv2/modules/probe_plugin.cpp).
enum ProbeCounter : VstInt32 { kSetParameterCalls, kEventLists, kEvents, kProcessCalls, kFramesProcessed, kLastDelta };

::testing::AssertionResult sameChannels(const Channels& lv2, const Channels& vst) {
  if (lv2.size() != vst.size()) return ::testing::AssertionFailure() << lv2.size() << " channels, not " << vst.size();
  for (std::size_t c = 0; c < lv2.size(); ++c) {
    if (lv2[c].size() != vst[c].size())
      return ::testing::AssertionFailure() << "channel " << c << ": " << lv2[c].size() << " frames, not " << vst[c].size();
    ::testing::AssertionResult same = sameSamples(lv2[c], vst[c]);
    if (!same) return same << " on channel " << c;
  }
  return ::testing::AssertionSuccess();
}

// Random runs of 0 to 512 frames and now and then longer ones, with notes at
// random frames on random channels, and the parameters moving.
std::vector<RunCall> randomScore(std::uint32_t seed, int runs, int parameters) {
  std::mt19937 random(seed);
  std::vector<RunCall> score;
  for (int r = 0; r < runs; ++r) {
    RunCall run;
    const std::uint32_t pick = random() % 20;
    run.frames = pick == 0 ? 0 : pick == 1 ? 513 + random() % 1500 : 1 + random() % kBlock;
    const int notes = static_cast<int>(random() % 5);
    for (int n = 0; n < notes; ++n) {
      const std::uint32_t frame = run.frames ? random() % run.frames : 0;
      const auto channel = static_cast<unsigned char>(random() % 16);
      const auto kind = static_cast<unsigned char>(random() % 3 == 0 ? 0x80 : 0x90);
      run.messages.push_back({frame,
                              {static_cast<unsigned char>(kind | channel), static_cast<unsigned char>(24 + random() % 100),
                               static_cast<unsigned char>(1 + random() % 127)}});
    }
    std::stable_sort(run.messages.begin(), run.messages.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    if (parameters > 0 && random() % 4 == 0)
      run.controls.push_back({static_cast<int>(random() % parameters), static_cast<float>(random() % 1001) / 1000.0f});
    score.push_back(run);
  }
  return score;
}

std::unique_ptr<host::Plugin> startedVst(const host::Module* module) {
  std::string error;
  host::Settings settings;
  settings.blockSize = kBlock;
  std::unique_ptr<host::Plugin> vst = module ? host::Vst2Plugin::create(*module, settings, error) : nullptr;
  if (vst) vst->start();
  return vst;
}

struct Played {
  const char* name;
  const char* module;
  const char* bundle;
};

class SameAsVst : public ::testing::TestWithParam<Played> {};

// Fresh copies of both files, so that module-wide state (Plinka's noise)
// starts from its load values on both sides.
TEST_P(SameAsVst, RandomScoreRendersTheSameSamples) {
  FreshModule vstModule(GetParam().module);
  ASSERT_NE(vstModule.get(), nullptr) << vstModule.error();
  FreshLv2Object lv2Object(GetParam().bundle);
  ASSERT_NE(lv2Object.descriptor(), nullptr);
  auto vst = startedVst(vstModule.get());
  ASSERT_NE(vst, nullptr);
  UridMap urids;
  Lv2Instance lv2(lv2Object.descriptor(), urids, kBlock);
  ASSERT_TRUE(lv2.ok());

  const std::vector<RunCall> score = randomScore(2024, 400, vst->info().numParameters);
  const Channels expected = playVst(*vst, score, kBlock);
  const Channels played = playLv2(lv2, urids, score);
  EXPECT_TRUE(sameChannels(played, expected));
  bool sound = false;
  for (const auto& channel : played)
    for (float v : channel) sound = sound || v != 0.0f;
  EXPECT_TRUE(sound);
}

INSTANTIATE_TEST_SUITE_P(Plugins, SameAsVst,
                         ::testing::Values(Played{"plinka", PLINKA_MODULE_PATH, PLINKA_LV2_PLINKA},
                                           Played{"gain", PLINKA_GAIN_PATH, PLINKA_LV2_GAIN},
                                           Played{"sine", PLINKA_SINE_PATH, PLINKA_LV2_SINE},
                                           Played{"limiter", PLINKA_LIMITER_PATH, PLINKA_LV2_LIMITER},
                                           Played{"probe", PLINKA_PROBE_PATH, PLINKA_LV2_PROBE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sine example starts a note at its event's frame: a note-on at frame k
// of a run sounds from frame k, also in a run the door has to cut.
struct NoteAt {
  std::uint32_t runFrames;
  std::uint32_t frame;
};

class SineNote : public ::testing::TestWithParam<NoteAt> {};

TEST_P(SineNote, StartsAtItsFrame) {
  const NoteAt c = GetParam();
  std::string error;
  auto module = host::Module::open(PLINKA_SINE_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  auto vst = startedVst(module.get());
  UridMap urids;
  Lv2Instance lv2(bundleDescriptor(PLINKA_LV2_SINE), urids, kBlock);
  ASSERT_TRUE(lv2.ok());

  const std::vector<RunCall> score = {{c.runFrames, {{c.frame, {0x90, 69, 100}}}, {}}, {kBlock, {{50, {0x80, 69, 0}}}, {}}};
  const Channels played = playLv2(lv2, urids, score);
  for (std::uint32_t i = 0; i < c.frame; ++i) ASSERT_TRUE(sameBits(played[0][i], 0.0f)) << "frame " << i;
  EXPECT_NE(played[0][c.frame], 0.0f);
  EXPECT_TRUE(sameChannels(played, playVst(*vst, score, kBlock)));
}

INSTANTIATE_TEST_SUITE_P(Frames, SineNote,
                         ::testing::Values(NoteAt{kBlock, 0}, NoteAt{kBlock, 1}, NoteAt{kBlock, 100},
                                           NoteAt{kBlock, kBlock - 1}, NoteAt{37, 36}, NoteAt{1200, 512},
                                           NoteAt{1200, 900}, NoteAt{1200, 1199}));

// The probe with all its ports on buffers of the test's own.
struct ProbeRig {
  explicit ProbeRig(std::int32_t maxBlock = kBlock, std::size_t frames = 4 * 4096)
      : lv2(bundleDescriptor(PLINKA_LV2_PROBE), urids, maxBlock), in(frames), left(frames), right(frames),
        sequence(urids, 1 << 17) {
    if (!lv2.ok()) return;
    for (std::size_t i = 0; i < frames; ++i) in[i] = inputSample(0, i);
    controls = {0.5f, 0.25f, 0.75f};  // the defaults
    lv2.connect(0, in.data());
    lv2.connect(1, left.data());
    lv2.connect(2, right.data());
    lv2.connect(3, sequence.get());
    for (std::uint32_t i = 0; i < 3; ++i) lv2.connect(4 + i, &controls[i]);
    lv2.connect(7, &latency);
    lv2.activate();
  }
  float parameter(int index) { return lv2.effect()->getParameter(lv2.effect(), index); }

  UridMap urids;
  Lv2Instance lv2;
  std::vector<float> in, left, right;
  Sequence sequence;
  std::vector<float> controls;
  float latency = -1.0f;
};

TEST(DoorRun, ProbePortsAreWhereTheLayoutSaysAndTheRecordAsks) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  const lv2::PortLayout& l = rig.lv2.layout();
  EXPECT_EQ(l.audioInputs, 1u);
  EXPECT_EQ(l.audioOutputs, 2u);
  EXPECT_TRUE(l.midiInput);  // canDo("receiveVstMidiEvent") alone
  EXPECT_EQ(l.midiPort(), 3u);
  EXPECT_EQ(l.controls, 3u);
  EXPECT_TRUE(l.latencyOutput);
  EXPECT_EQ(l.latencyPort(), 7u);
  EXPECT_EQ(l.count(), 8u);
}

// An empty run delivers its events and controls and makes no processing
// call; the outputs stay as they were.
TEST(DoorRun, EmptyRunDeliversEventsAndControlsOnly) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  std::fill(rig.left.begin(), rig.left.end(), 7.0f);
  rig.sequence.add(0, {0x90, 60, 100});
  rig.sequence.add(0, {0x80, 60, 0});
  rig.controls[0] = 0.875f;
  rig.lv2.run(0);
  EXPECT_EQ(rig.lv2.counter(kEventLists), 1);
  EXPECT_EQ(rig.lv2.counter(kEvents), 2);
  EXPECT_EQ(rig.lv2.counter(kSetParameterCalls), 1);
  EXPECT_EQ(rig.lv2.counter(kProcessCalls), 0);
  EXPECT_EQ(rig.parameter(0), 0.875f);
  EXPECT_EQ(rig.latency, 32.0f);
  for (float v : rig.left) ASSERT_EQ(v, 7.0f);
}

// Only a control that moved since the previous run reaches setParameter; NaN
// never does, and values outside 0..1 arrive held to it.
TEST(DoorRun, ControlsReachSetParameterWhenTheyMove) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  struct Step {
    int index;
    float value;
    long calls;
    float parameter;
  };
  const Step steps[] = {
      {0, 0.5f, 0, 0.5f},  // the default: no call
      {1, 0.6f, 1, 0.6f},
      {1, 0.6f, 1, 0.6f},  // unchanged
      {0, std::numeric_limits<float>::quiet_NaN(), 1, 0.5f},
      {0, 1.5f, 2, 1.0f},
      {2, -3.0f, 3, 0.0f},
      {2, -3.0f, 3, 0.0f},
  };
  for (const Step& s : steps) {
    rig.controls[s.index] = s.value;
    rig.lv2.run(64);
    EXPECT_EQ(rig.lv2.counter(kSetParameterCalls), s.calls) << "control " << s.index << " at " << s.value;
    EXPECT_EQ(rig.parameter(s.index), s.parameter) << "control " << s.index << " at " << s.value;
  }
}

// A run longer than the block goes in pieces of the block, each after its
// own events, frames counted from the piece's start.
struct Cut {
  std::int32_t maxBlock;  // 0: no options, the door's 4096
  std::uint32_t frames;
  long calls;
};

class DoorBlocks : public ::testing::TestWithParam<Cut> {};

TEST_P(DoorBlocks, LongRunsAreCutIntoBlocks) {
  const Cut c = GetParam();
  ProbeRig rig(c.maxBlock);
  ASSERT_TRUE(rig.lv2.ok());
  rig.sequence.add(c.frames - 1, {0x90, 60, 100});
  rig.lv2.run(c.frames);
  const std::uint32_t block = c.maxBlock > 0 ? static_cast<std::uint32_t>(c.maxBlock) : 4096;
  EXPECT_EQ(rig.lv2.counter(kProcessCalls), c.calls);
  EXPECT_EQ(rig.lv2.counter(kFramesProcessed), static_cast<long>(c.frames));
  EXPECT_EQ(rig.lv2.counter(kLastDelta), static_cast<long>((c.frames - 1) % block));
  for (std::uint32_t i = 0; i < c.frames; ++i) {
    ASSERT_TRUE(sameBits(rig.left[i], rig.in[i] * 0.5f)) << "frame " << i;
    ASSERT_TRUE(sameBits(rig.right[i], rig.in[i] * 0.25f)) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DoorBlocks,
                         ::testing::Values(Cut{512, 1, 1}, Cut{512, 512, 1}, Cut{512, 513, 2}, Cut{512, 1600, 4},
                                           Cut{64, 1000, 16}, Cut{0, 4096, 1}, Cut{0, 4097, 2}));

TEST(DoorRun, EventsAreSharedOutAmongThePieces) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  for (std::uint32_t frame : {10u, 600u, 1000u, 1599u}) rig.sequence.add(frame, {0x90, 60, 100});
  rig.lv2.run(1600);
  EXPECT_EQ(rig.lv2.counter(kEventLists), 3);  // pieces 0, 1 (600, 1000) and 3
  EXPECT_EQ(rig.lv2.counter(kEvents), 4);
  EXPECT_EQ(rig.lv2.counter(kLastDelta), 1599 - 3 * 512);
}

// Only MIDI messages of one to three bytes have a VstMidiEvent form: other
// atoms, system-exclusive and running-status bytes are left out. Past the
// queue's 1024 a run's messages are dropped.
TEST(DoorRun, OnlyShortMidiMessagesAreDeliveredUpToTheCapacity) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  rig.sequence.add(1, {0x90, 60, 100});
  rig.sequence.add(2, {1, 2, 3, 4}, rig.urids.id(LV2_ATOM__Int));
  rig.sequence.add(3, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  rig.sequence.add(4, {0x40, 0x40});
  rig.sequence.add(5, {0xC0, 5});
  rig.lv2.run(64);
  EXPECT_EQ(rig.lv2.counter(kEvents), 2);

  rig.sequence.clear();
  for (int i = 0; i < 1500; ++i) rig.sequence.add(i / 4, {0x90, 60, 100});
  rig.lv2.run(kBlock);
  EXPECT_EQ(rig.lv2.counter(kEvents), 2 + 1024);
}

// Inputs that share memory with an output are copied before the object
// writes anything; the probe writes its first output whole before reading
// its input again for the second. Hosts run in place on the very same
// buffer, which holds however the run is cut; a buffer overlapping another at
// an offset is held only within one piece (no host does that).
struct Placement {
  const char* name;
  std::uint32_t frames;
  std::size_t in, left, right;  // offsets in one arena
};

class DoorAliasing : public ::testing::TestWithParam<Placement> {};

TEST_P(DoorAliasing, InputsSharingMemoryWithOutputsAreReadIntact) {
  const Placement p = GetParam();
  UridMap urids;
  Lv2Instance lv2(bundleDescriptor(PLINKA_LV2_PROBE), urids, kBlock);
  ASSERT_TRUE(lv2.ok());
  std::vector<float> arena(4 * p.frames, 0.0f);
  std::vector<float> original(p.frames);
  for (std::uint32_t i = 0; i < p.frames; ++i) original[i] = arena[p.in + i] = inputSample(0, i);
  float controls[3] = {0.5f, 0.25f, 0.75f};
  lv2.connect(0, arena.data() + p.in);
  lv2.connect(1, arena.data() + p.left);
  lv2.connect(2, arena.data() + p.right);
  for (std::uint32_t i = 0; i < 3; ++i) lv2.connect(4 + i, &controls[i]);
  lv2.activate();
  lv2.run(p.frames);
  for (std::uint32_t i = 0; i < p.frames; ++i) {
    ASSERT_TRUE(sameBits(arena[p.left + i], original[i] * 0.5f)) << "left, frame " << i;
    ASSERT_TRUE(sameBits(arena[p.right + i], original[i] * 0.25f)) << "right, frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Buffers, DoorAliasing,
                         ::testing::Values(Placement{"separate", 700, 0, 700, 1400},
                                           Placement{"in_place_first", 700, 0, 0, 700},
                                           Placement{"in_place_second", 700, 0, 700, 0},
                                           Placement{"overlapping_first", 300, 3, 0, 600},
                                           Placement{"overlapping_second", 300, 600, 0, 603}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unconnected ports: an input reads silence, an output goes nowhere, and the
// optional ones are simply not served.
TEST(DoorRun, UnconnectedPortsAreSilenceOrNowhere) {
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  rig.lv2.connect(0, nullptr);
  rig.lv2.run(100);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sameBits(rig.left[i], 0.0f) && sameBits(rig.right[i], 0.0f));

  rig.lv2.connect(0, rig.in.data());
  rig.lv2.connect(1, nullptr);
  rig.lv2.connect(3, nullptr);
  rig.lv2.connect(7, nullptr);
  for (std::uint32_t i = 0; i < 3; ++i) rig.lv2.connect(4 + i, nullptr);
  rig.lv2.run(700);
  for (int i = 0; i < 700; ++i) ASSERT_TRUE(sameBits(rig.right[i], rig.in[i] * 0.25f)) << "frame " << i;
  EXPECT_EQ(rig.lv2.counter(kProcessCalls), 3);
  EXPECT_EQ(rig.lv2.counter(kEventLists), 0);
}

// Everything a host must do to an instance, in every order LV2 allows:
// cleanup without activate, activate twice, run after deactivate and
// activate again.
TEST(DoorRun, InstancesLiveThroughTheWholeLifeCycle) {
  UridMap urids;
  { Lv2Instance untouched(bundleDescriptor(PLINKA_LV2_PLINKA), urids, kBlock); }
  ProbeRig rig;
  ASSERT_TRUE(rig.lv2.ok());
  rig.lv2.activate();
  rig.lv2.run(10);
  rig.lv2.deactivate();
  rig.lv2.deactivate();
  rig.lv2.activate();
  rig.lv2.run(10);
  EXPECT_EQ(rig.lv2.counter(kFramesProcessed), 20);
}

TEST(DoorRun, NoInstanceWithoutAUridMap) {
  const LV2_Descriptor* d = bundleDescriptor(PLINKA_LV2_PROBE);
  ASSERT_NE(d, nullptr);
  const LV2_Feature* none[] = {nullptr};
  EXPECT_EQ(d->instantiate(d, 44100.0, "", none), nullptr);
}

}  // namespace
}  // namespace plinka::test
