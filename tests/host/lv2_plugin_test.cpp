// The LV2 backend against the stand-ins built beside this suite
// (lv2_standin/) and against Debian's MVerb: what a plug-in is read as, the
// messages and controls it gets, the latency it reports, presets as programs,
// state, and the plug-ins it refuses, each with one line that says why.
#if defined(PLINKA_LV2_HOST) && defined(PLINKA_LV2_STANDIN_DIR)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/player.h"
#include "host/plugin.h"

namespace plinka::host {
namespace {

std::string standin(const std::string& kind) { return std::string(PLINKA_LV2_STANDIN_DIR) + "/" + kind + ".lv2"; }

// The echo stand-in, started: 48 kHz, calls of up to 256 frames.
class Echo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = PluginLibrary::open(standin("echo"), error);
    ASSERT_NE(library_, nullptr) << error;
    plugin_ = make(error);
    ASSERT_NE(plugin_, nullptr) << error;
  }

  std::unique_ptr<Plugin> make(std::string& error) {
    Settings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = 256;
    auto plugin = library_->instantiate(settings, error);
    if (plugin) plugin->start();
    return plugin;
  }

  // One call of `frames` frames with every input sample 1: both outputs.
  std::vector<std::vector<float>> run(Plugin& plugin, int frames, const std::vector<TimedMidi>& messages = {}) {
    std::vector<float> in(static_cast<std::size_t>(frames), 1.0f);
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(frames)));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    plugin.send(messages.data(), messages.size());
    plugin.process(inputs, outputs, frames);
    return out;
  }

  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<Plugin> plugin_;
};

TEST_F(Echo, IsDescribedByItsTurtle) {
  const PluginInfo& info = plugin_->info();
  EXPECT_EQ(info.format, Format::kLv2);
  EXPECT_EQ(info.location, standin("echo"));
  EXPECT_EQ(info.name, "Stand-in echo");
  EXPECT_EQ(info.id, "urn:plinka:standin:echo");
  EXPECT_EQ(info.numInputs, 2);
  EXPECT_EQ(info.numOutputs, 2);
  EXPECT_EQ(info.numParameters, 1);  // the latency output and the CV input are no parameters
  EXPECT_EQ(info.numPrograms, 3);
  EXPECT_TRUE(info.instrument);
  EXPECT_TRUE(info.takesMidi);
  EXPECT_FALSE(info.canDouble);
  EXPECT_EQ(plugin_->vst2(), nullptr);
  EXPECT_EQ(plugin_->settings().blockSize, 256);

  const ParameterInfo gain = plugin_->parameterInfo(0);
  EXPECT_EQ(gain.name, "Gain");
  EXPECT_EQ(gain.label, "x");
  EXPECT_EQ(gain.minimum, 0.0f);
  EXPECT_EQ(gain.maximum, 1.0f);
  EXPECT_EQ(gain.defaultValue, 0.5f);
  EXPECT_EQ(plugin_->parameterText(0), "0.5 x");
}

TEST_F(Echo, ControlsStartAtTheirDefaultsAndSetParameterWritesThePort) {
  EXPECT_EQ(plugin_->parameter(0), 0.5f);
  EXPECT_EQ(run(*plugin_, 8)[0], std::vector<float>(8, 0.5f));
  plugin_->setParameter(0, 0.75f);
  EXPECT_EQ(plugin_->parameter(0), 0.75f);
  EXPECT_EQ(run(*plugin_, 8)[1], std::vector<float>(8, 0.75f));
}

// The stand-in adds each event's length to the left output on its frame and
// its bytes, as one number, to the right.
TEST_F(Echo, EachMessageGoesInAsManyBytesAsItsStatusTakes) {
  const struct {
    unsigned char bytes[3];
    int length;  // 0: not sent
  } cases[] = {
      {{0x90, 60, 100}, 3}, {{0x8F, 60, 64}, 3}, {{0xB3, 7, 99}, 3}, {{0xE0, 0, 64}, 3}, {{0xA1, 60, 20}, 3},
      {{0xC5, 9, 77}, 2},   {{0xD2, 40, 77}, 2}, {{0xF1, 5, 77}, 2},  {{0xF3, 2, 77}, 2},  {{0xF2, 1, 2}, 3},
      {{0xF8, 1, 2}, 1},    {{0xFE, 1, 2}, 1},   {{0xF6, 1, 2}, 1},   {{0x45, 60, 100}, 0}, {{0xF0, 1, 2}, 0},
      {{0xF7, 1, 2}, 0},
  };
  std::vector<TimedMidi> messages;
  int frame = 0;
  for (const auto& c : cases) messages.push_back({frame += 3, {c.bytes[0], c.bytes[1], c.bytes[2]}});
  plugin_->setParameter(0, 0.0f);
  const auto out = run(*plugin_, 256, messages);
  frame = 0;
  for (const auto& c : cases) {
    frame += 3;
    SCOPED_TRACE("status " + std::to_string(c.bytes[0]));
    float code = 0.0f;
    for (int b = 0; b < c.length; ++b) code += static_cast<float>(c.bytes[b]) * std::ldexp(1.0f, 8 * (2 - b));
    EXPECT_EQ(out[0][static_cast<std::size_t>(frame)], static_cast<float>(c.length));
    EXPECT_EQ(out[1][static_cast<std::size_t>(frame)], code);
  }
}

TEST_F(Echo, ManyMessagesInOneCallAllArrive) {
  std::vector<TimedMidi> messages;
  for (int i = 0; i < 2000; ++i) messages.push_back({i / 8, {0x90, 60, 100}});  // past the first buffer's room
  run(*plugin_, 256, messages);
  EXPECT_EQ(plugin_->latency(), 2000);
}

// The stand-in reports the note-ons it has counted as its latency.
TEST_F(Echo, LatencyIsReadFromItsPortAfterRuns) {
  EXPECT_EQ(plugin_->latency(), 0);
  run(*plugin_, 16, {{0, {0x90, 60, 100}}, {3, {0x91, 61, 0}}, {5, {0x92, 62, 1}}, {9, {0x93, 63, 127}}});
  EXPECT_EQ(plugin_->latency(), 3);
}

TEST_F(Echo, PresetsAreProgramsInTheOrderOfTheirLabels) {
  EXPECT_EQ(plugin_->programName(0), "Alpha");
  EXPECT_EQ(plugin_->programName(1), "Middle");
  EXPECT_EQ(plugin_->programName(2), "Zeta");
  EXPECT_EQ(plugin_->programName(3), "");
  const float gains[] = {0.25f, 0.375f, 0.125f};
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(plugin_->setProgram(p));
    EXPECT_EQ(plugin_->parameter(0), gains[p]);
    EXPECT_EQ(run(*plugin_, 4)[0], std::vector<float>(4, gains[p]));
  }
  EXPECT_FALSE(plugin_->setProgram(3));
  EXPECT_FALSE(plugin_->setProgram(-1));
}

TEST_F(Echo, StateComesBackInAFreshInstance) {
  plugin_->setParameter(0, 0.875f);
  run(*plugin_, 16, {{0, {0x90, 60, 100}}, {1, {0x95, 70, 100}}});
  std::vector<unsigned char> state;
  ASSERT_TRUE(plugin_->save(state));
  EXPECT_FALSE(state.empty());

  std::string error;
  auto fresh = make(error);
  ASSERT_NE(fresh, nullptr) << error;
  EXPECT_EQ(fresh->parameter(0), 0.5f);
  ASSERT_TRUE(fresh->restore(state));
  EXPECT_EQ(fresh->parameter(0), 0.875f);
  run(*fresh, 1);
  EXPECT_EQ(fresh->latency(), 2);

  const std::string junk = "this is no state";
  EXPECT_FALSE(fresh->restore(std::vector<unsigned char>(junk.begin(), junk.end())));
}

// The Player's calls come in as the block-size options promised: more would
// make the stand-in write NaN.
TEST_F(Echo, PlaysThroughThePlayerWithinTheBlockItWasPromised) {
  Player player(*plugin_);
  player.setTiming(Timing::kBlock);
  const Score score = {{700, {0x90, 60, 100}}};
  std::vector<float> left;
  player.play(score, 0, 1000, [&](const float* const* out, int frames) {
    left.insert(left.end(), out[0], out[0] + frames);
    return true;
  });
  ASSERT_EQ(left.size(), 1000u);
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], i == 700 ? 3.0f : 0.0f) << "frame " << i;
}

// What cannot be played fails with one line naming what was asked for and
// why, when the library is opened or when an instance is made.
TEST(Lv2Refusals, OneLineSaysWhy) {
  const std::string empty = ::testing::TempDir() + "plinka-empty.lv2";
  std::filesystem::create_directories(empty);
  const struct {
    std::string argument;
    bool opens;
    std::string says;
  } cases[] = {
      {standin("missing"), false, standin("missing") + ": no such LV2 bundle (expected a folder holding manifest.ttl)"},
      {empty, false, empty + ": not an LV2 bundle (no manifest.ttl in it)"},
      {"urn:plinka:standin:nothing", false, "urn:plinka:standin:nothing: no LV2 plug-in with this URI is installed"},
      {standin("cv"), true, "port 1 (cv_in) is a CV port, which this host cannot connect"},
      {standin("worker"), true, "needs the LV2 feature http://lv2plug.in/ns/ext/worker#schedule, which this host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    std::string error;
    auto library = PluginLibrary::open(c.argument, error);
    ASSERT_EQ(library != nullptr, c.opens) << error;
    if (library) {
      EXPECT_EQ(library->instantiate(Settings{}, error), nullptr);
    }
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::filesystem::remove(empty);
}

// A plug-in found by its URI through LV2_PATH is the bundle's.
TEST(Lv2Uri, FindsThePlugInOnLv2Path) {
  const char* before = std::getenv("LV2_PATH");
  const std::string saved = before ? before : "";
  ::setenv("LV2_PATH", PLINKA_LV2_STANDIN_DIR, 1);
  std::string error;
  auto library = PluginLibrary::open("urn:plinka:standin:echo", error);
  before ? ::setenv("LV2_PATH", saved.c_str(), 1) : ::unsetenv("LV2_PATH");
  ASSERT_NE(library, nullptr) << error;
  auto plugin = library->instantiate(Settings{}, error);
  ASSERT_NE(plugin, nullptr) << error;
  EXPECT_EQ(plugin->info().location, "urn:plinka:standin:echo");
  EXPECT_EQ(plugin->info().numPrograms, 3);
}

// Debian's MVerb: an effect whose presets come from its own bundle.
TEST(Lv2Debian, MVerbIsAnEffectWithItsPresetsAsPrograms) {
  const char* bundle = "/usr/lib/lv2/MVerb.lv2";
#if !(defined(__linux__) && defined(__x86_64__))
  GTEST_SKIP() << "Debian's plug-ins are 64-bit x86 Linux";
#endif
  if (access((std::string(bundle) + "/manifest.ttl").c_str(), R_OK) != 0) {
    GTEST_SKIP() << bundle << " is not installed: Debian's dpf-plugins-lv2 has it (scripts/setup.sh test)";
  }
  std::string error;
  auto library = PluginLibrary::open(bundle, error);
  ASSERT_NE(library, nullptr) << error;
  auto plugin = library->instantiate(Settings{}, error);
  ASSERT_NE(plugin, nullptr) << error;
  const PluginInfo& info = plugin->info();
  EXPECT_FALSE(info.instrument);
  EXPECT_EQ(info.numInputs, 2);
  ASSERT_EQ(info.numPrograms, 5);
  const char* names[] = {"Cupboard", "Dark", "Halves", "Stadium", "Subtle"};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(plugin->programName(p), names[p]);
  std::vector<float> before, after;
  for (int i = 0; i < info.numParameters; ++i) before.push_back(plugin->parameter(i));
  ASSERT_TRUE(plugin->setProgram(3));
  for (int i = 0; i < info.numParameters; ++i) after.push_back(plugin->parameter(i));
  EXPECT_NE(before, after) << "the preset set no control";

  // A click in, a reverb out.
  plugin->start();
  Player player(*plugin);
  player.setInputSource([](float* const* in, std::int64_t start, int frames) {
    for (int i = 0; i < frames; ++i) in[0][i] = in[1][i] = start + i == 0 ? 1.0f : 0.0f;
  });
  double energyLate = 0.0;
  player.play({}, 0, 44100, [&](const float* const* out, int frames) {
    for (int i = 0; i < frames; ++i) energyLate += static_cast<double>(out[0][i]) * out[0][i];
    return true;
  });
  EXPECT_GT(energyLate, 1e-6);
}

}  // namespace
}  // namespace plinka::host

#endif
