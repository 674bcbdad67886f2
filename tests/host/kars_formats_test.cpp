// Our two host paths held against each other on a plug-in we did not make:
// Debian's Kars (dpf-plugins) is one plucked-string DSP behind two wrappers,
// a VST 2.4 module and an LV2 bundle. The same notes, played through the
// plug-in face and the one Player at the same timing and block size, come
// out of both the same to the bit, on every timing and block size tried.
//
// Two things in Kars would make them differ, and neither is a fault of ours:
// - It draws its noise from the C library's rand(), whose one state every
//   caller in the process shares. Rendered one after the other in one
//   process, the second render gets the noise after the first's and differs
//   from its first note on (152 notes: 316,119 of 371,860 samples, by up to
//   3.2 where the peak is 2.2). Each render here runs in a child process of
//   its own from the state a freshly started program has.
// - Its LV2 library turns on flush-to-zero and denormals-are-zero in the
//   thread that loads it (MXCSR 0x1F80 becomes 0x9FE0), which the VST 2.4
//   module does not. Kars's notes never come near the subnormal range, so
//   it changes no sample, even rendered under the other's state, but a child
//   each keeps it from reaching the other render anyway.
//
// What Kars renders does depend on the timing: on a workstation's block grid
// a note-off or a second note-on later in the same call changes a note's
// samples, unlike with calls cut at every message. That is Kars's own way
// and the same in both formats, so each timing is compared with itself.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bit_compare.h"
#include "host/child_process.h"
#include "host/player.h"
#include "host/plugin.h"

namespace plinka::host {
namespace {

constexpr const char* kKarsVst = "/usr/lib/vst/Kars-vst.so";
constexpr const char* kKarsLv2 = "/usr/lib/lv2/Kars.lv2";
constexpr double kRate = 44100.0;

// Chords, single notes at odd frames, repeated notes, note-offs into the
// release, velocities all over: 152 notes in eight and a half seconds.
Score karsScore() {
  std::mt19937 random(16);
  Score score;
  std::int64_t frame = 0;
  for (int step = 0; step < 60; ++step) {
    frame += 1 + static_cast<std::int64_t>(random() % 9000);
    const int notes = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < notes; ++n) {
      const auto note = static_cast<unsigned char>(36 + random() % 60);
      const auto velocity = static_cast<unsigned char>(1 + random() % 127);
      score.push_back({frame, {0x90, note, velocity}});
      score.push_back({frame + 1 + static_cast<std::int64_t>(random() % 20000), {0x80, note, 64}});
    }
  }
  std::stable_sort(score.begin(), score.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
  return score;
}

// One render in a child process of its own, as in a freshly started host
// (see the top of the file for why).
std::vector<float> render(const char* location, Timing timing, int block, const Score& score, std::int64_t frames,
                          std::string& error) {
  const ChildOutcome child = runInChild([&] {
    std::srand(1);  // rand()'s state in a fresh process
    std::string why;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(location, why);
    if (!library) throw std::runtime_error(why);
    Settings settings;
    settings.sampleRate = kRate;
    settings.blockSize = block;
    std::unique_ptr<Plugin> plugin = library->instantiate(settings, why);
    if (!plugin) throw std::runtime_error(why);
    if (plugin->info().numOutputs != 1) throw std::runtime_error("Kars has one output");
    plugin->start();
    Player player(*plugin);
    player.setTiming(timing, block);
    std::string samples;
    player.play(score, 0, frames, [&](const float* const* outputs, int n) {
      samples.append(reinterpret_cast<const char*>(outputs[0]), static_cast<std::size_t>(n) * sizeof(float));
      return true;
    });
    plugin->stop();
    return samples;
  });
  if (!child.ok()) {
    error = std::string(location) + ": " + child.describe();
    return {};
  }
  std::vector<float> samples(child.output.size() / sizeof(float));
  std::memcpy(samples.data(), child.output.data(), samples.size() * sizeof(float));
  return samples;
}

struct Played {
  Timing timing;
  int block;
};

std::string name(const Played& p) {
  return std::string(p.timing == Timing::kExact ? "exact_" : "grid_") + std::to_string(p.block);
}
void PrintTo(const Played& p, std::ostream* out) { *out << name(p); }

class KarsBothFormats : public ::testing::TestWithParam<Played> {
 protected:
  void SetUp() override {
#if !defined(PLINKA_LV2_HOST)
    GTEST_SKIP() << "this build's host library has no LV2";
#endif
    for (const char* path : {kKarsVst, kKarsLv2}) {
      if (::access(path, R_OK) != 0) {
        GTEST_SKIP() << path << " is not installed: Debian's dpf-plugins-vst and dpf-plugins-lv2 have it "
                     << "(scripts/setup.sh test installs them)";
      }
    }
  }
};

TEST_P(KarsBothFormats, RendersTheSameSamples) {
  const Played p = GetParam();
  const Score score = karsScore();
  const std::int64_t frames = score.back().frame + static_cast<std::int64_t>(kRate);
  std::string error;
  const std::vector<float> vst = render(kKarsVst, p.timing, p.block, score, frames, error);
  ASSERT_EQ(vst.size(), static_cast<std::size_t>(frames)) << error;
  const std::vector<float> lv2 = render(kKarsLv2, p.timing, p.block, score, frames, error);
  ASSERT_EQ(lv2.size(), static_cast<std::size_t>(frames)) << error;

  float peak = 0.0f;
  for (float v : vst) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.5f);
  EXPECT_TRUE(test::sameSamples(lv2, vst));
}

INSTANTIATE_TEST_SUITE_P(Calls, KarsBothFormats,
                         ::testing::Values(Played{Timing::kExact, 64}, Played{Timing::kExact, 512},
                                           Played{Timing::kExact, 4096}, Played{Timing::kBlock, 64},
                                           Played{Timing::kBlock, 512}, Played{Timing::kBlock, 4096}),
                         [](const auto& info) { return name(info.param); });

}  // namespace
}  // namespace plinka::host

#endif  // !_WIN32
