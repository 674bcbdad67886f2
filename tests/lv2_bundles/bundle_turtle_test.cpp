// What an LV2 host reads about each bundle the build made, through lilv,
// against what the plug-in's VST 2.4 module tells a VST 2.4 host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/lv2_bundles/lilv_world.h"

namespace plinka::test {
namespace {

// The lv2core namespace, joined below with "InstrumentPlugin" to form the class that the world is
// asked about.
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";

// One bundle beside its VST 2.4 module: name stands in for the LV2 name when the module reports an
// empty effect name, uri is the plug-in URI the Turtle must give, and hardRealtime says whether
// lv2:hardRTCapable must be listed.
struct Bundle {
  const char* name;
  const char* bundle;
  const char* module;
  const char* uri;
  bool hardRealtime;
};

class BundleTurtle : public ::testing::TestWithParam<Bundle> {};

// Loads the bundle through lilv and the module through a VST 2.4 host, then checks each fact lilv
// reads against what the module reports.
TEST_P(BundleTurtle, SaysWhatThePluginSays) {
  const Bundle& b = GetParam();
  BundleWorld lv2(b.bundle);
  ASSERT_NE(lv2.plugin, nullptr);
  VstSide vst(b.module);
  ASSERT_NE(vst.effect, nullptr);
  AEffect* e = vst.effect;
  const LilvPlugin* p = lv2.plugin;

  EXPECT_EQ(lv2.text(lilv_plugin_get_uri(p)), b.uri);
  NodePtr name(lilv_plugin_get_name(p));
  const std::string effectName = vst.text(effGetEffectName);
  // An empty effect name from the module means the bundle's own name is expected instead.
  EXPECT_EQ(lv2.text(name.get()), effectName.empty() ? b.name : effectName);
  NodePtr type = lv2.node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  NodePtr instrument = lv2.node((std::string(kLv2) + "InstrumentPlugin").c_str());
  // The plug-in must be typed InstrumentPlugin exactly when the module sets effFlagsIsSynth.
  EXPECT_EQ(lilv_world_ask(lv2.world.get(), lilv_plugin_get_uri(p), type.get(), instrument.get()),
            (e->flags & effFlagsIsSynth) != 0);
  NodePtr hardRt = lv2.node(LV2_CORE__hardRTCapable);
  EXPECT_EQ(lilv_plugin_has_feature(p, hardRt.get()), b.hardRealtime);

  NodePtr input = lv2.node(LV2_CORE__InputPort), output = lv2.node(LV2_CORE__OutputPort);
  NodePtr audio = lv2.node(LV2_CORE__AudioPort), control = lv2.node(LV2_CORE__ControlPort);
  NodePtr atom = lv2.node("http://lv2plug.in/ns/ext/atom#AtomPort");
  NodePtr midi = lv2.node("http://lv2plug.in/ns/ext/midi#MidiEvent");
  char canDo[] = "receiveVstMidiEvent";
  // A synth takes MIDI by its flag alone, any other plug-in only when effCanDo answers 1 to this
  // word, as the probe does.
  const bool takesMidi = (e->flags & effFlagsIsSynth) || vst.instance->dispatch(effCanDo, 0, 0, canDo) == 1;
  // Ports come in a fixed order: audio inputs, audio outputs, one MIDI atom input if MIDI is
  // taken, one control per parameter, then one latency output if there is a delay. For the probe:
  // 1 + 2 + 1 + 3 + 1 = 8.
  const std::uint32_t ports = static_cast<std::uint32_t>(e->numInputs + e->numOutputs + (takesMidi ? 1 : 0) +
                                                         e->numParams + (e->initialDelay > 0 ? 1 : 0));
  ASSERT_EQ(lilv_plugin_get_num_ports(p), ports);
  // Walks the ports in that same order, so each check below depends on the ones before it having
  // advanced index.
  std::uint32_t index = 0;
  // A port passes only if it is of both classes, for example an InputPort that is also an
  // AudioPort.
  auto is = [&](const LilvPort* port, const LilvNode* a, const LilvNode* b2) {
    return lilv_port_is_a(p, port, a) && lilv_port_is_a(p, port, b2);
  };
  for (VstInt32 i = 0; i < e->numInputs; ++i) EXPECT_TRUE(is(lilv_plugin_get_port_by_index(p, index++), input.get(), audio.get()));
  for (VstInt32 i = 0; i < e->numOutputs; ++i) EXPECT_TRUE(is(lilv_plugin_get_port_by_index(p, index++), output.get(), audio.get()));
  if (takesMidi) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, index++);
    EXPECT_TRUE(is(port, input.get(), atom.get()));
    EXPECT_TRUE(lilv_port_supports_event(p, port, midi.get()));
  }
  for (VstInt32 i = 0; i < e->numParams; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, index++);
    EXPECT_TRUE(is(port, input.get(), control.get()));
    NodePtr portName(lilv_port_get_name(p, port));
    EXPECT_EQ(lv2.text(portName.get()), vst.text(effGetParamName, i));
    // The default must equal the parameter's value in a fresh module, and the range must be 0 to
    // 1. The three nodes are freed afterwards.
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    EXPECT_EQ(lilv_node_as_float(def), e->getParameter(e, i)) << "parameter " << i;
    EXPECT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  EXPECT_EQ(lilv_plugin_has_latency(p), e->initialDelay > 0);
  if (e->initialDelay > 0) {
    // With every control counted, index now points just past them, which is where the latency port
    // must sit.
    EXPECT_EQ(lilv_plugin_get_latency_port_index(p), index);
    EXPECT_TRUE(is(lilv_plugin_get_port_by_index(p, index), output.get(), control.get()));
  }

  // One preset per program, named after it, when there is more than one.
  NodePtr presetClass = lv2.node("http://lv2plug.in/ns/ext/presets#Preset");
  NodePtr label = lv2.node("http://www.w3.org/2000/01/rdf-schema#label");
  // Presets are found as resources related to the plug-in. With one program or none, no presets
  // are expected.
  LilvNodes* presets = lilv_plugin_get_related(p, presetClass.get());
  EXPECT_EQ(lilv_nodes_size(presets), static_cast<unsigned>(e->numPrograms > 1 ? e->numPrograms : 0));
  for (VstInt32 i = 0; e->numPrograms > 1 && i < e->numPrograms; ++i) {
    // Each preset's URI is the plug-in URI followed by "#program-" and the program number.
    NodePtr preset = lv2.node((std::string(b.uri) + "#program-" + std::to_string(i)).c_str());
    EXPECT_TRUE(lilv_nodes_contains(presets, preset.get())) << "program " << i;
    // Loading the preset's resource first makes its rdfs:label visible to the find below.
    lilv_world_load_resource(lv2.world.get(), preset.get());
    LilvNodes* labels = lilv_world_find_nodes(lv2.world.get(), preset.get(), label.get(), nullptr);
    // Switching the module to program i makes effGetProgramName return that program's name. A
    // missing label compares as empty text and fails.
    vst.instance->dispatch(effSetProgram, 0, i);
    EXPECT_EQ(labels ? lv2.text(lilv_nodes_get_first(labels)) : "", vst.text(effGetProgramName)) << "program " << i;
    lilv_nodes_free(labels);
  }
  lilv_nodes_free(presets);
}

// Every bundle is expected to be hard real-time capable except the probe built with
// PROBE_ALLOCATING, which allocates on each processing call.
INSTANTIATE_TEST_SUITE_P(
    Bundles, BundleTurtle,
    ::testing::Values(Bundle{"plinka", PLINKA_LV2_PLINKA, PLINKA_MODULE_PATH, "urn:plinka:plinka", true},
                      Bundle{"gain", PLINKA_LV2_GAIN, PLINKA_GAIN_PATH, "urn:plinka:506b476e", true},
                      Bundle{"sine", PLINKA_LV2_SINE, PLINKA_SINE_PATH, "urn:plinka:506b536e", true},
                      Bundle{"limiter", PLINKA_LV2_LIMITER, PLINKA_LIMITER_PATH, "urn:plinka:506b4c6d", true},
                      Bundle{"probe", PLINKA_LV2_PROBE, PLINKA_PROBE_PATH, "urn:plinka:506b5072", true},
                      Bundle{"probe_allocating", PLINKA_LV2_PROBE_ALLOCATING, PLINKA_PROBE_ALLOCATING_PATH,
                             "urn:plinka:506b5061", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stepped parameter is offered by its values, each named by the plug-in's
// own display: the gain's invert switch is an enumeration of Off at 0 and On
// at 1, while the gain itself stays continuous.
TEST(BundleSteps, AreScalePointsNamedByTheDisplay) {
  // Only the gain bundle is checked, because it has both a stepped port and a continuous one.
  BundleWorld lv2(PLINKA_LV2_GAIN);
  ASSERT_NE(lv2.plugin, nullptr);
  const LilvPlugin* p = lv2.plugin;
  NodePtr enumeration = lv2.node(LV2_CORE__enumeration);
  NodePtr invertSymbol(lilv_new_string(lv2.world.get(), "invert"));
  NodePtr gainSymbol(lilv_new_string(lv2.world.get(), "gain"));
  const LilvPort* invert = lilv_plugin_get_port_by_symbol(p, invertSymbol.get());
  const LilvPort* gain = lilv_plugin_get_port_by_symbol(p, gainSymbol.get());
  ASSERT_NE(invert, nullptr);
  ASSERT_NE(gain, nullptr);

  EXPECT_TRUE(lilv_port_has_property(p, invert, enumeration.get()));
  // Keyed by value, so the order in which lilv lists the points does not matter.
  std::map<float, std::string> points;
  LilvScalePoints* list = lilv_port_get_scale_points(p, invert);
  LILV_FOREACH(scale_points, i, list) {
    const LilvScalePoint* point = lilv_scale_points_get(list, i);
    points[lilv_node_as_float(lilv_scale_point_get_value(point))] = lv2.text(lilv_scale_point_get_label(point));
  }
  lilv_scale_points_free(list);
  EXPECT_EQ(points, (std::map<float, std::string>{{0.0f, "Off"}, {1.0f, "On"}}));

  EXPECT_FALSE(lilv_port_has_property(p, gain, enumeration.get()));
  // lilv may give no list at all for a port without scale points; that counts as zero.
  LilvScalePoints* none = lilv_port_get_scale_points(p, gain);
  EXPECT_EQ(none ? lilv_scale_points_size(none) : 0u, 0u);
  if (none) lilv_scale_points_free(none);
}

// Reads the whole file as bytes, so the comparison is exact. A file that cannot be opened gives
// empty text.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The generator writes the same Turtle every time from the same plug-in,
// and leaves no Turtle it did not write: a bundle whose plug-in lost its
// programs loses its presets.
TEST(BundleGenerator, RewritesTheTurtleAndRemovesWhatItNoLongerWrites) {
  namespace fs = std::filesystem;
  const fs::path built = PLINKA_LV2_SINE;
  // The folder name carries the process id so that runs in parallel do not share it. Any leftover
  // from an earlier run is cleared first.
  const fs::path copy = fs::temp_directory_path() / ("plinka-lv2-bundle-" + std::to_string(::getpid())) / "sine.lv2";
  fs::remove_all(copy.parent_path());
  fs::create_directories(copy);
  fs::copy(built / "sine.so", copy / "sine.so");
  // The gain's presets.ttl and a stale old.ttl are Turtle the generator does not write for sine,
  // so both must go. notes.txt is not Turtle and must stay.
  fs::copy(fs::path(PLINKA_LV2_GAIN) / "presets.ttl", copy / "presets.ttl");
  std::ofstream(copy / "old.ttl") << "# stale\n";
  std::ofstream(copy / "notes.txt") << "kept\n";

  // Runs the generator on the copied object, with the folder and the name sine, each path quoted
  // so that spaces survive the shell.
  const std::string command = std::string("\"") + PLINKA_LV2_TURTLE_PATH + "\" \"" + (copy / "sine.so").string() +
                              "\" \"" + copy.string() + "\" sine";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_FALSE(fs::exists(copy / "presets.ttl"));
  EXPECT_FALSE(fs::exists(copy / "old.ttl"));
  EXPECT_TRUE(fs::exists(copy / "notes.txt"));
  // The rewritten files must match the build's own to the byte.
  EXPECT_EQ(contents(copy / "manifest.ttl"), contents(built / "manifest.ttl"));
  EXPECT_EQ(contents(copy / "sine.ttl"), contents(built / "sine.ttl"));
  fs::remove_all(copy.parent_path());
}

}  // namespace
}  // namespace plinka::test
