// Plinka as a VST 2.4 module and as an LV2 bundle, each loaded afresh and
// driven through the host library's plug-in face and Player exactly as
// plinka-render drives it, against the plain rendition in tests/reference:
// one long seeded random session of messages and runs of 1 to 4096 frames,
// the same for both formats, every run compared bit for bit.
//
// Render targets: the module renders with the widest vector target the CPU
// runs unless PLINKA_TARGET, read when an instance is made, names another.
// The session runs once per target this CPU runs, each format held to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/bit_compare.h"
#include "host/event_list.h"
#include "host/player.h"
#include "host/plugin.h"
#include "instrument/render_targets.h"
#include "reference/plain_plinka.h"
#include "tests/module/fresh_module.h"

namespace plinka::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__) || defined(__i386__)
constexpr std::int64_t kSessionFrames = 1000000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::int64_t kSessionFrames = 1000000;
#else
constexpr std::int64_t kSessionFrames = 3000000;
#endif
#else
constexpr std::int64_t kSessionFrames = 3000000;
#endif
constexpr int kLongestRun = 4096;

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

std::uint32_t seedFromEnvironment() {
  const char* text = std::getenv("PLINKA_BIT_EXACT_SEED");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 0x4C563232u;
}

std::vector<std::string> formatsUnderTest() {
  std::vector<std::string> paths = {PLINKA_MODULE_PATH};
#ifdef PLINKA_LV2_BUNDLE_PATH
  paths.push_back(PLINKA_LV2_BUNDLE_PATH);
#endif
  return paths;
}

// One format's instance, fresh, and its reference twin.
struct Contestant {
  explicit Contestant(const std::string& path) : fresh(path), reference(std::make_unique<plain::Instrument>(shared)) {
    if (!fresh.get()) return;
    host::Settings settings;
    settings.blockSize = kLongestRun;
    std::string error;
    plugin = fresh.get()->instantiate(settings, error);
    EXPECT_TRUE(plugin) << path << ": " << error;
    if (!plugin) return;
    plugin->start();
    player = std::make_unique<host::Player>(*plugin);
    for (auto& channel : expected) channel.resize(kLongestRun);
  }

  FreshPlugin fresh;
  plain::Shared shared;
  std::unique_ptr<plain::Instrument> reference;
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<host::Player> player;
  std::vector<float> expected[2];
};

// Mostly note-ons, high notes above all, among note-offs and any other
// status and data bytes.
TimedMidi randomMessage(std::mt19937& rng, std::int64_t frame) {
  auto pick = [&rng](int n) { return static_cast<unsigned char>(rng() % static_cast<std::uint32_t>(n)); };
  const unsigned char channel = pick(16);
  unsigned char note = pick(10) < 7 ? static_cast<unsigned char>(84 + pick(44)) : pick(128);
  if (pick(10) == 0) note |= 0x80;  // the top bit is not part of the note
  const int kind = pick(20);
  if (kind < 12) return {frame, {static_cast<unsigned char>(0x90 | channel), note, pick(128)}};
  if (kind < 16) return {frame, {static_cast<unsigned char>(0x80 | channel), note, 64}};
  return {frame, {pick(255), pick(255), pick(255)}};
}

// Run lengths spread evenly over their logarithm, with the extremes now and then.
int randomRun(std::mt19937& rng) {
  const std::uint32_t r = rng() % 16;
  if (r == 0) return 1;
  if (r == 1) return kLongestRun;
  std::uniform_real_distribution<double> octave(0.0, 12.0);
  return std::clamp(static_cast<int>(std::exp2(octave(rng))), 1, kLongestRun);
}

// Once per target this build has; those this CPU cannot run are skipped.
class FormatsBitExact : public ::testing::TestWithParam<RenderTarget> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this CPU cannot run " << GetParam().name;
    setVariable("PLINKA_TARGET", GetParam().name);
  }
  void TearDown() override { setVariable("PLINKA_TARGET", ""); }
};

TEST_P(FormatsBitExact, RandomSessionMatchesReferenceInEveryFormat) {
  const std::uint32_t seed = seedFromEnvironment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PLINKA_BIT_EXACT_SEED replays it)");
#ifndef PLINKA_LV2_BUNDLE_PATH
  std::printf("no LV2 bundle in this build: the VST 2.4 module alone\n");
#endif

  std::vector<std::unique_ptr<Contestant>> contestants;
  for (const std::string& path : formatsUnderTest()) {
    contestants.push_back(std::make_unique<Contestant>(path));
    ASSERT_TRUE(contestants.back()->fresh.get()) << contestants.back()->fresh.error();
    ASSERT_TRUE(contestants.back()->player);
  }

  std::mt19937 rng(seed);
  host::Score score;  // the messages of the next run, on its first frame
  std::int64_t position = 0, sounding = 0;
  for (int action = 0; position < kSessionFrames; ++action) {
    SCOPED_TRACE("action " + std::to_string(action) + ", frame " + std::to_string(position));
    const std::uint32_t what = rng() % 100;
    if (what < 40) {
      for (int i = static_cast<int>(rng() % 9); i > 0; --i) score.push_back(randomMessage(rng, position));
      continue;
    }
    if (what < 42) {
      for (auto& c : contestants) {  // stopping and starting again resets nothing
        c->plugin->stop();
        c->plugin->start();
      }
      continue;
    }
    const int run = randomRun(rng);
    host::EventList events;
    for (const TimedMidi& m : score) events.addMidi(0, m.bytes[0], m.bytes[1], m.bytes[2]);
    for (std::size_t k = 0; k < contestants.size(); ++k) {
      Contestant& c = *contestants[k];
      SCOPED_TRACE(c.plugin->info().format == host::Format::kVst2 ? "VST 2.4" : "LV2");
      c.reference->processEvents(events.get());
      float* expected[2] = {c.expected[0].data(), c.expected[1].data()};
      c.reference->processReplacing(expected, run);
      c.player->setTiming(host::Timing::kExact, run);
      int calls = 0;
      c.player->play(score, position, position + run, [&](const float* const* out, int frames) {
        ++calls;
        EXPECT_EQ(frames, run);
        for (int ch = 0; ch < 2; ++ch) {
          EXPECT_TRUE(sameSamples(out[ch], expected[ch], static_cast<std::size_t>(run)))
              << "channel " << ch << " of a run of " << run;
        }
        return !::testing::Test::HasFailure();
      });
      ASSERT_EQ(calls, 1);
      if (k == 0) {
        sounding += std::count_if(c.expected[0].begin(), c.expected[0].begin() + run, [](float s) { return s != 0; });
      }
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    score.clear();
    position += run;
  }
  EXPECT_GT(sounding, position * 9 / 10);  // silence cannot pass for a match
}

INSTANTIATE_TEST_SUITE_P(, FormatsBitExact, ::testing::ValuesIn(renderTargets().begin(), renderTargets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plinka::test
