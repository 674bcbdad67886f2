// State through the LV2 state extension: a plug-in with chunks saves its bank
// chunk, any other its program and parameter values; restore takes them back
// whole, refuses anything it cannot take without changing a thing, and goes
// back to a new instance's state when it finds nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "common/bit_compare.h"
#include "tests/lv2/score_player.h"

namespace plinka::test {
namespace {

constexpr std::uint32_t kFrames = 256;

std::vector<unsigned char> floatBytes(std::initializer_list<float> values) {
  std::vector<unsigned char> bytes;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return bytes;
}

std::vector<unsigned char> intBytes(std::int32_t value) {
  std::vector<unsigned char> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// A plug-in with its controls where the test puts them.
struct Rig {
  Rig(const char* bundle, UridMap& urids) : lv2(bundleDescriptor(bundle), urids, 512) {
    if (!lv2.ok()) return;
    const lv2::PortLayout& l = lv2.layout();
    audio.assign(l.audioInputs + l.audioOutputs, std::vector<float>(kFrames));
    for (std::uint32_t c = 0; c < audio.size(); ++c) lv2.connect(c, audio[c].data());
    for (std::uint32_t c = 0; c < l.audioInputs; ++c)
      for (std::uint32_t i = 0; i < kFrames; ++i) audio[c][i] = inputSample(static_cast<int>(c), i);
    for (std::uint32_t i = 0; i < l.controls; ++i) controls.push_back(parameter(static_cast<int>(i)));
    for (std::uint32_t i = 0; i < l.controls; ++i) lv2.connect(l.firstControl() + i, &controls[i]);
    lv2.activate();
  }
  float parameter(int index) { return lv2.effect()->getParameter(lv2.effect(), index); }
  std::vector<float> parameters() {
    std::vector<float> values;
    for (std::uint32_t i = 0; i < lv2.layout().controls; ++i) values.push_back(parameter(static_cast<int>(i)));
    return values;
  }
  VstIntPtr program() { return lv2.effect()->dispatcher(lv2.effect(), effGetProgram, 0, 0, nullptr, 0.0f); }
  // The outputs of one run.
  Channels render() {
    lv2.run(kFrames);
    const lv2::PortLayout& l = lv2.layout();
    return Channels(audio.begin() + l.audioInputs, audio.end());
  }

  Lv2Instance lv2;
  Channels audio;  // inputs, then outputs
  std::vector<float> controls;
};

TEST(DoorState, GainSavesItsBankAndAnotherInstanceSoundsTheSame) {
  UridMap urids;
  Rig a(PLINKA_LV2_GAIN, urids);
  ASSERT_TRUE(a.lv2.ok());
  a.controls = {0.3f, 1.0f};
  a.render();
  SavedState saved;
  ASSERT_EQ(a.lv2.save(saved), LV2_STATE_SUCCESS);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.begin()->first, urids.id(lv2::kStateBank));
  EXPECT_EQ(saved.begin()->second.type, urids.id(LV2_ATOM__Chunk));

  Rig b(PLINKA_LV2_GAIN, urids);
  ASSERT_TRUE(b.lv2.ok());
  ASSERT_EQ(b.lv2.restore(saved), LV2_STATE_SUCCESS);
  EXPECT_EQ(b.parameters(), (std::vector<float>{0.3f, 1.0f}));
  b.controls = a.controls;  // as hosts do, the ports from the state too
  const Channels expected = a.render();
  const Channels restored = b.render();
  for (std::size_t c = 0; c < expected.size(); ++c) EXPECT_TRUE(sameSamples(restored[c], expected[c]));
  SavedState again;
  ASSERT_EQ(b.lv2.save(again), LV2_STATE_SUCCESS);
  EXPECT_EQ(again.at(urids.id(lv2::kStateBank)).bytes, saved.at(urids.id(lv2::kStateBank)).bytes);
}

TEST(DoorState, WithoutChunksTheProgramAndTheParametersAreSaved) {
  UridMap urids;
  Rig a(PLINKA_LV2_PROBE, urids);
  ASSERT_TRUE(a.lv2.ok());
  a.lv2.effect()->dispatcher(a.lv2.effect(), effSetProgram, 0, 1, nullptr, 0.0f);
  a.controls[2] = 0.625f;
  a.render();
  SavedState saved;
  ASSERT_EQ(a.lv2.save(saved), LV2_STATE_SUCCESS);
  const SavedValue& program = saved.at(urids.id(lv2::kStateProgram));
  EXPECT_EQ(program.type, urids.id(LV2_ATOM__Int));
  EXPECT_EQ(program.bytes, intBytes(1));
  const SavedValue& parameters = saved.at(urids.id(lv2::kStateParameters));
  EXPECT_EQ(parameters.type, urids.id(LV2_ATOM__Chunk));
  EXPECT_EQ(parameters.bytes, floatBytes({1.0f, 0.0f, 0.625f}));

  Rig b(PLINKA_LV2_PROBE, urids);
  ASSERT_TRUE(b.lv2.ok());
  ASSERT_EQ(b.lv2.restore(saved), LV2_STATE_SUCCESS);
  EXPECT_EQ(b.program(), 1);
  EXPECT_EQ(b.parameters(), (std::vector<float>{1.0f, 0.0f, 0.625f}));
}

// Each of these is refused, and the plug-in keeps what it had.
struct Broken {
  const char* name;
  const char* key;
  const char* type;
  std::vector<unsigned char> bytes;
};

class DoorStateRefuses : public ::testing::TestWithParam<Broken> {};

TEST_P(DoorStateRefuses, ProbeKeepsWhatItHad) {
  const Broken& broken = GetParam();
  UridMap urids;
  Rig rig(PLINKA_LV2_PROBE, urids);
  ASSERT_TRUE(rig.lv2.ok());
  rig.controls[1] = 0.375f;
  rig.render();
  const std::vector<float> before = rig.parameters();
  SavedState state = {{urids.id(lv2::kStateProgram), {urids.id(LV2_ATOM__Int), intBytes(1)}},
                      {urids.id(lv2::kStateParameters), {urids.id(LV2_ATOM__Chunk), floatBytes({1, 1, 1})}}};
  state[urids.id(broken.key)] = {urids.id(broken.type), broken.bytes};
  EXPECT_NE(rig.lv2.restore(state), LV2_STATE_SUCCESS);
  EXPECT_EQ(rig.program(), 0);
  EXPECT_EQ(rig.parameters(), before);
}

INSTANTIATE_TEST_SUITE_P(
    States, DoorStateRefuses,
    ::testing::Values(
        Broken{"program_not_an_int", lv2::kStateProgram, LV2_ATOM__Chunk, intBytes(1)},
        Broken{"program_out_of_range", lv2::kStateProgram, LV2_ATOM__Int, intBytes(2)},
        Broken{"program_negative", lv2::kStateProgram, LV2_ATOM__Int, intBytes(-1)},
        Broken{"parameters_short", lv2::kStateParameters, LV2_ATOM__Chunk, floatBytes({1, 1})},
        Broken{"parameters_long", lv2::kStateParameters, LV2_ATOM__Chunk, floatBytes({1, 1, 1, 1})},
        Broken{"parameter_nan", lv2::kStateParameters, LV2_ATOM__Chunk,
               floatBytes({1, std::numeric_limits<float>::quiet_NaN(), 1})},
        Broken{"parameter_above_one", lv2::kStateParameters, LV2_ATOM__Chunk, floatBytes({1, 2, 1})},
        Broken{"bank_without_chunks", lv2::kStateBank, LV2_ATOM__Chunk, {1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gain checks its chunks itself; a chunk it refuses leaves its bank as it
// was, and a program chunk refused puts the program back.
TEST(DoorState, GainKeepsItsBankWhenItRefusesAChunk) {
  UridMap urids;
  Rig rig(PLINKA_LV2_GAIN, urids);
  ASSERT_TRUE(rig.lv2.ok());
  rig.controls[0] = 0.125f;
  rig.render();
  SavedState before;
  ASSERT_EQ(rig.lv2.save(before), LV2_STATE_SUCCESS);
  std::vector<unsigned char> truncated = before.at(urids.id(lv2::kStateBank)).bytes;
  truncated.pop_back();
  const SavedState states[] = {
      {{urids.id(lv2::kStateBank), {urids.id(LV2_ATOM__Chunk), truncated}}},
      {{urids.id(lv2::kStateProgram), {urids.id(LV2_ATOM__Int), intBytes(2)}},
       {urids.id(lv2::kStateProgramChunk), {urids.id(LV2_ATOM__Chunk), {1, 2, 3}}}},
      {{urids.id(lv2::kStateBank), {urids.id(LV2_ATOM__Int), intBytes(0)}}},
  };
  for (const SavedState& state : states) {
    EXPECT_NE(rig.lv2.restore(state), LV2_STATE_SUCCESS);
    EXPECT_EQ(rig.program(), 0);
    SavedState after;
    ASSERT_EQ(rig.lv2.save(after), LV2_STATE_SUCCESS);
    EXPECT_EQ(after.at(urids.id(lv2::kStateBank)).bytes, before.at(urids.id(lv2::kStateBank)).bytes);
  }
}

// After a restore the ports speak again: one moved back to the value it held
// at the last run, with no run in between (an offline host sets a state, then
// a control), still reaches the plug-in.
TEST(DoorState, APortMovedBackAfterARestoreStillArrives) {
  UridMap urids;
  Rig a(PLINKA_LV2_GAIN, urids);
  Rig b(PLINKA_LV2_GAIN, urids);
  ASSERT_TRUE(a.lv2.ok() && b.lv2.ok());
  a.controls[0] = 0.3f;
  a.render();
  SavedState saved;
  ASSERT_EQ(a.lv2.save(saved), LV2_STATE_SUCCESS);
  b.controls[0] = 0.125f;
  b.render();
  ASSERT_EQ(b.lv2.restore(saved), LV2_STATE_SUCCESS);
  b.controls[0] = 0.3f;    // the state's port value
  b.controls[0] = 0.125f;  // and back, before any run
  b.render();
  EXPECT_EQ(b.parameter(0), 0.125f);
}

// A host resets a plug-in by restoring an empty map.
TEST(DoorState, NothingToRestoreMeansWhatANewInstanceHas) {
  for (const char* bundle : {PLINKA_LV2_GAIN, PLINKA_LV2_PROBE}) {
    UridMap urids;
    Rig fresh(bundle, urids);
    Rig used(bundle, urids);
    ASSERT_TRUE(fresh.lv2.ok() && used.lv2.ok());
    used.lv2.effect()->dispatcher(used.lv2.effect(), effSetProgram, 0, 1, nullptr, 0.0f);
    used.controls[0] = 0.9f;
    used.render();
    ASSERT_NE(used.parameters(), fresh.parameters());
    ASSERT_EQ(used.lv2.restore({}), LV2_STATE_SUCCESS);
    EXPECT_EQ(used.parameters(), fresh.parameters()) << bundle;
    EXPECT_EQ(used.program(), 0) << bundle;
    SavedState a, b;
    ASSERT_EQ(fresh.lv2.save(a), LV2_STATE_SUCCESS);
    ASSERT_EQ(used.lv2.save(b), LV2_STATE_SUCCESS);
    for (const auto& [key, value] : a) EXPECT_EQ(b.at(key).bytes, value.bytes) << bundle;
  }
}

}  // namespace
}  // namespace plinka::test
