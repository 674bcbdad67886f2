// Presets as an LV2 host loads them, with lilv from the bundle's Turtle into
// an instance lilv made: each sounds exactly like the VST 2.4 module after
// effSetProgram of its program.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bit_compare.h"
#include "tests/lv2/lv2_host.h"
#include "tests/lv2/score_player.h"
#include "tests/lv2_bundles/lilv_world.h"

namespace plinka::test {
namespace {

// Both sides render exactly this many frames in one call, fewer than the 512 given as
// maxBlockLength, so a single run covers the whole comparison.
constexpr std::uint32_t kFrames = 300;

// A lilv instance with every port on the test's buffers, its controls at
// their Turtle defaults, as a host sets them up.
struct LilvRig {
  LilvRig(BundleWorld& lv2, UridMap& urids) : lv2(lv2), urids(urids) {
    maxBlock = 512;
    // The one option a host passes here is the largest block, as a 32-bit Int pointing at the
    // member maxBlock, so the value lives as long as the rig does.
    options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                  urids.id(LV2_ATOM__Int), &maxBlock};
    // An all-zero entry ends the options array, as LV2 options lists require.
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mapFeature = {LV2_URID__map, urids.map()};
    optionsFeature = {LV2_OPTIONS__options, options};
    // 44100 matches the sample rate VstSide gives the VST module, so both sides render under the
    // same settings.
    instance = lilv_plugin_instantiate(lv2.plugin, 44100.0, features);
    if (!instance) return;
    const std::uint32_t ports = lilv_plugin_get_num_ports(lv2.plugin);
    values.assign(ports, 0.0f);
    // Every port gets a buffer of kFrames, control ports included; only audio ports are connected
    // to theirs.
    buffers.assign(ports, std::vector<float>(kFrames));
    NodePtr audio = lv2.node(LV2_CORE__AudioPort), control = lv2.node(LV2_CORE__ControlPort);
    NodePtr input = lv2.node(LV2_CORE__InputPort);
    for (std::uint32_t i = 0; i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(lv2.plugin, i);
      if (lilv_port_is_a(lv2.plugin, port, audio.get())) {
        if (lilv_port_is_a(lv2.plugin, port, input.get())) {
          inputs.push_back(i);
          // Inputs are numbered by order among audio inputs, not by port index, so the first audio
          // input gets inputSample(0, f) just as VST input channel 0 does in vstProgram.
          for (std::uint32_t f = 0; f < kFrames; ++f) buffers[i][f] = inputSample(static_cast<int>(inputs.size() - 1), f);
        } else {
          outputs.push_back(i);
        }
        lilv_instance_connect_port(instance, i, buffers[i].data());
      } else if (lilv_port_is_a(lv2.plugin, port, control.get())) {
        LilvNode* def = nullptr;
        lilv_port_get_range(lv2.plugin, port, &def, nullptr, nullptr);
        // A control port with no default in the Turtle starts at 0.
        values[i] = def ? lilv_node_as_float(def) : 0.0f;
        lilv_node_free(def);
        // The plug-in reads this port through a pointer into values, so values is never resized
        // after this loop; setValue and the tests write to it in place.
        lilv_instance_connect_port(instance, i, &values[i]);
      }
    }
  }
  ~LilvRig() {
    if (instance) lilv_instance_free(instance);
  }

  // The host's side of restoring port values: by symbol, whatever number type.
  static void setValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
    auto* rig = static_cast<LilvRig*>(user);
    NodePtr name(lilv_new_string(rig->lv2.world.get(), symbol));
    const LilvPort* port = lilv_plugin_get_port_by_symbol(rig->lv2.plugin, name.get());
    // Inside this void callback, a failed ASSERT returns from the callback only, leaving the value
    // unwritten.
    ASSERT_NE(port, nullptr) << symbol;
    float v = 0.0f;
    // Float, Double and Int values are accepted only with their exact sizes; any other type
    // records a failure and stores 0.
    if (type == rig->urids.id(LV2_ATOM__Float) && size == 4)
      std::memcpy(&v, value, 4);
    else if (type == rig->urids.id(LV2_ATOM__Double) && size == 8)
      v = static_cast<float>(*static_cast<const double*>(value));
    else if (type == rig->urids.id(LV2_ATOM__Int) && size == 4)
      v = static_cast<float>(*static_cast<const std::int32_t*>(value));
    else
      ADD_FAILURE() << "port " << symbol << ": a value of type " << type;
    // Writing here is all a restore needs, since the port is connected to this slot and the
    // plug-in reads it on the next run.
    rig->values[lilv_port_get_index(rig->lv2.plugin, port)] = v;
  }

  Channels run() {
    // Output channels come back in port-index order, which the comparisons treat as the VST
    // module's output order.
    lilv_instance_run(instance, kFrames);
    Channels out;
    for (std::uint32_t i : outputs) out.push_back(buffers[i]);
    return out;
  }

  BundleWorld& lv2;
  UridMap& urids;
  std::int32_t maxBlock;
  LV2_Options_Option options[2];
  LV2_Feature mapFeature, optionsFeature;
  // These pointers refer to the rig's own members, so a copy of a rig would still point into the
  // original.
  const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};
  LilvInstance* instance = nullptr;
  std::vector<float> values;
  std::vector<std::vector<float>> buffers;
  std::vector<std::uint32_t> inputs, outputs;
};

// Loads a separate VST module for each call, selects the program before the single
// processReplacing, and feeds it the same input signal as LilvRig. An empty result means the
// module failed to load, which the size check then catches.
Channels vstProgram(const char* module, VstInt32 program) {
  VstSide vst(module);
  if (!vst.effect) return {};
  vst.instance->dispatch(effSetProgram, 0, program);
  Channels out(vst.effect->numOutputs, std::vector<float>(kFrames));
  Channels in(vst.effect->numInputs, std::vector<float>(kFrames));
  for (std::size_t c = 0; c < in.size(); ++c)
    for (std::uint32_t f = 0; f < kFrames; ++f) in[c][f] = inputSample(static_cast<int>(c), f);
  std::vector<float*> inputs, outputs;
  for (auto& c : in) inputs.push_back(c.data());
  for (auto& c : out) outputs.push_back(c.data());
  vst.instance->processReplacing(inputs.data(), outputs.data(), kFrames);
  return out;
}

struct PresetCase {
  const char* name;
  const char* bundle;
  const char* module;
  int programs;
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, EachSoundsLikeItsProgram) {
  const PresetCase& c = GetParam();
  BundleWorld lv2(c.bundle);
  ASSERT_NE(lv2.plugin, nullptr);
  // A new URID map and instance for each program mean every preset is restored onto a plug-in at
  // its Turtle defaults.
  for (int program = c.programs - 1; program >= 0; --program) {
    UridMap urids;
    LilvRig rig(lv2, urids);
    ASSERT_NE(rig.instance, nullptr);
    // A preset is named by the plug-in URI plus "#program-N", so program 2 is "<plugin
    // uri>#program-2".
    NodePtr preset = lv2.node((lv2.text(lilv_plugin_get_uri(lv2.plugin)) + "#program-" + std::to_string(program)).c_str());
    lilv_world_load_resource(lv2.world.get(), preset.get());  // presets.ttl, as hosts load it
    LilvState* state = lilv_state_new_from_world(lv2.world.get(), urids.map(), preset.get());
    ASSERT_NE(state, nullptr) << "program " << program;
    lilv_state_restore(state, rig.instance, LilvRig::setValue, &rig, 0, rig.features);
    lilv_state_free(state);
    // The state, not only the port values: the object is on the program.
    const auto* access = static_cast<const lv2::DoorAccess*>(
        lilv_instance_get_extension_data(rig.instance, lv2::kDoorAccessUri));
    ASSERT_NE(access, nullptr);
    AEffect* e = access->effect(lilv_instance_get_handle(rig.instance));
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), program);
    // Activation comes after the restore and before the run; deactivation closes each iteration
    // before the rig is destroyed.
    lilv_instance_activate(rig.instance);
    const Channels played = rig.run();
    const Channels expected = vstProgram(c.module, program);
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t ch = 0; ch < played.size(); ++ch)
      EXPECT_TRUE(sameSamples(played[ch], expected[ch])) << "program " << program << ", channel " << ch;
    lilv_instance_deactivate(rig.instance);
  }
}

// The name becomes the test's suffix, e.g. Presets.EachSoundsLikeItsProgram/gain, and programs
// counts presets 0 to programs - 1.
INSTANTIATE_TEST_SUITE_P(Bundles, Presets,
                         ::testing::Values(PresetCase{"gain", PLINKA_LV2_GAIN, PLINKA_GAIN_PATH, 3},
                                           PresetCase{"probe", PLINKA_LV2_PROBE, PLINKA_PROBE_PATH, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host's own save and load of a whole session, through lilv's state files:
// gain comes back with its bank.
TEST(LilvState, GainRoundTripsThroughAStateFile) {
  BundleWorld lv2(PLINKA_LV2_GAIN);
  ASSERT_NE(lv2.plugin, nullptr);
  UridMap urids;
  LilvRig a(lv2, urids);
  ASSERT_NE(a.instance, nullptr);
  lilv_instance_activate(a.instance);
  // Set after activation, the values take effect in the very next run, whose output is the
  // expected sound.
  a.values[4] = 0.375f;  // gain
  a.values[5] = 1.0f;    // invert
  const Channels expected = a.run();
  // Each port is saved as a 4-byte Float read straight from the rig's values.
  auto getValue = [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
    auto* rig = static_cast<LilvRig*>(user);
    NodePtr name(lilv_new_string(rig->lv2.world.get(), symbol));
    const LilvPort* port = lilv_plugin_get_port_by_symbol(rig->lv2.plugin, name.get());
    *size = sizeof(float);
    *type = rig->urids.id(LV2_ATOM__Float);
    return &rig->values[lilv_port_get_index(rig->lv2.plugin, port)];
  };
  LilvState* saved = lilv_state_new_from_instance(lv2.plugin, a.instance, urids.map(), nullptr, nullptr, nullptr,
                                                  nullptr, getValue, &a, 0, a.features);
  ASSERT_NE(saved, nullptr);
  LV2_URID_Unmap unmap = {&urids, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->uri(id); }};
  // Serialises the state to Turtle text under the given subject URI, as a host's session file
  // would hold it.
  char* text = lilv_state_to_string(lv2.world.get(), urids.map(), &unmap, saved, "urn:plinka:test:session", nullptr);
  lilv_state_free(saved);
  ASSERT_NE(text, nullptr);
  LilvState* loaded = lilv_state_new_from_string(lv2.world.get(), urids.map(), text);
  lilv_free(text);
  ASSERT_NE(loaded, nullptr);

  // b shares urids with a, so the URIDs in the loaded state mean the same URIs to both instances.
  LilvRig b(lv2, urids);
  ASSERT_NE(b.instance, nullptr);
  lilv_state_restore(loaded, b.instance, LilvRig::setValue, &b, 0, b.features);
  lilv_state_free(loaded);
  lilv_instance_activate(b.instance);
  const Channels played = b.run();
  for (std::size_t ch = 0; ch < played.size(); ++ch) EXPECT_TRUE(sameSamples(played[ch], expected[ch]));
}

}  // namespace
}  // namespace plinka::test
