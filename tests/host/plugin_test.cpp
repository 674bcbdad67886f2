// The plug-in face over each format, against Debian's plug-ins: opened by
// path or URI, described, and played through the one Player. Skipped, with a
// message, where a package is missing.
#include "host/plugin.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/player.h"

namespace plinka::host {
namespace {

TEST(PluginLibrary, TakesFoldersNamesEndingInLv2AndUrisForLv2) {
  const struct {
    const char* argument;
    Format format;
  } cases[] = {
      {"build/release/plinka.so", Format::kVst2},
      {"plinka.dll", Format::kVst2},
      {"C:\\Program Files\\VSTPlugins\\plinka.dll", Format::kVst2},
      {"C:plinka.dll", Format::kVst2},
      {"build/release/plinka.lv2", Format::kLv2},
      {"build/release/plinka.lv2/", Format::kLv2},
      {"missing.lv2", Format::kLv2},
      {"http://distrho.sf.net/plugins/Kars", Format::kLv2},
      {"urn:ardour:a-delay", Format::kLv2},
      {".", Format::kLv2},  // a folder is never a module file
  };
  for (const auto& c : cases) EXPECT_EQ(PluginLibrary::formatOf(c.argument), c.format) << c.argument;
}

TEST(PluginLibrary, MissingModuleFailsWithOneLineNamingIt) {
  std::string error;
  EXPECT_EQ(PluginLibrary::open("/nonexistent/module.so", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/module.so"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Debian's plug-ins are Linux shared objects: Windows builds have no peer to load.
#if !defined(_WIN32)

// Debian's plucked string, in each format it comes in: one note, played
// through the Player in calls of 256 frames, sounds in every call.
struct Peer {
  const char* argument;
  const char* file;  // what must be installed
  Format format;
};

class DebianKars : public ::testing::TestWithParam<Peer> {};

TEST_P(DebianKars, PlaysANoteThroughThePlayer) {
  const Peer& peer = GetParam();
#if !(defined(__linux__) && defined(__x86_64__))
  GTEST_SKIP() << "Debian's plug-ins are 64-bit x86 Linux; this test program cannot load them";
#endif
  if (access(peer.file, R_OK) != 0) {
    GTEST_SKIP() << peer.file << " is not installed: Debian's dpf-plugins-vst and dpf-plugins-lv2 packages have it "
                 << "(scripts/setup.sh test installs them)";
  }
#if !defined(PLINKA_LV2_HOST)
  if (peer.format == Format::kLv2) GTEST_SKIP() << "this build has no LV2 host (lilv)";
#endif
  std::string error;
  auto library = PluginLibrary::open(peer.argument, error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(library->format(), peer.format);
  Settings settings;
  settings.blockSize = 256;
  auto plugin = library->instantiate(settings, error);
  ASSERT_NE(plugin, nullptr) << error;
  const PluginInfo& info = plugin->info();
  EXPECT_EQ(info.format, peer.format);
  EXPECT_EQ(info.name, "Kars");
  EXPECT_TRUE(info.instrument);
  EXPECT_TRUE(info.takesMidi);
  EXPECT_GE(info.numOutputs, 1);
  EXPECT_EQ(plugin->vst2() != nullptr, peer.format == Format::kVst2);

  plugin->start();
  Player player(*plugin);
  const Score score = {{100, {0x90, 60, 100}}};
  int calls = 0;
  std::vector<float> peaks;
  ASSERT_TRUE(player.play(score, 0, 100 + 8 * 256, [&](const float* const* out, int frames) {
    float peak = 0.0f;
    for (int c = 0; c < info.numOutputs; ++c)
      for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(std::isfinite(out[c][i]));
        peak = std::max(peak, std::fabs(out[c][i]));
      }
    peaks.push_back(peak);
    ++calls;
    return true;
  }));
  ASSERT_EQ(peaks.size(), 9u);  // 100 frames before the note, then eight calls of 256
  EXPECT_EQ(peaks[0], 0.0f);
  for (std::size_t i = 1; i < peaks.size(); ++i) EXPECT_GT(peaks[i], 1e-4f) << "call " << i;
  plugin->stop();
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DebianKars,
                         ::testing::Values(Peer{"/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/Kars-vst.so", Format::kVst2},
                                           Peer{"/usr/lib/lv2/Kars.lv2", "/usr/lib/lv2/Kars.lv2/manifest.ttl",
                                                Format::kLv2},
                                           Peer{"http://distrho.sf.net/plugins/Kars",
                                                "/usr/lib/lv2/Kars.lv2/manifest.ttl", Format::kLv2}),
                         [](const auto& info) {
                           return std::string(info.param.format == Format::kVst2 ? "Vst2"
                                              : info.index == 1                  ? "Lv2Bundle"
                                                                                 : "Lv2Uri");
                         });
#endif  // !_WIN32

}  // namespace
}  // namespace plinka::host
