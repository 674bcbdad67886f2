// plinka-render with LV2 plug-ins: Plinka's bundle renders the demo to the
// same bytes as Plinka's VST 2.4 module, by folder and by URI; Debian's Kars
// bundle plays; what cannot be played is refused as every other error is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/tools/render_tool.h"

namespace plinka::render_test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Relative to the working directory when PLINKA_SOURCE_DIR is unset, so the test then has to run
// from the source root to find the demo score.
std::string demoScore() {
  const char* source = std::getenv("PLINKA_SOURCE_DIR");
  return std::string(source ? source : ".") + "/examples/demo.mid";
}

// Renders the demo three times, by module, by bundle folder and by URI, and takes the module's WAV
// as the reference the other two must match byte for byte.
TEST(RenderLv2, DemoThroughPlinkasBundleEqualsTheModuleByteForByte) {
#ifndef PLINKA_LV2_BUNDLE_PATH
  // GTEST_SKIP returns from the test, so nothing below runs in a build without the bundle macro.
  GTEST_SKIP() << "this build makes no LV2 bundle of Plinka, or its host library has no LV2";
#else
  TempFolder dir;
  // LV2_PATH with Plinka's bundle alone in it, for the URI.
  std::filesystem::create_directory(dir / "lv2");
  // A symlink to the built bundle makes this folder, set as LV2_PATH below, hold Plinka's bundle
  // alone, so the URI lookup can only find it there.
  std::filesystem::create_directory_symlink(PLINKA_LV2_BUNDLE_PATH, dir / "lv2/plinka.lv2");
  const RunResult module = render({"--plugin", plinkaModule(), demoScore(), dir / "module.wav"});
  ASSERT_EQ(module.exitCode, 0) << module.err;
  const RunResult bundle = render({"--plugin", PLINKA_LV2_BUNDLE_PATH, demoScore(), dir / "bundle.wav"});
  ASSERT_EQ(bundle.exitCode, 0) << bundle.err;
  const RunResult uri = render({"--plugin", "urn:plinka:plinka", demoScore(), dir / "uri.wav"},
                               withEnv({"LV2_PATH=" + dir / "lv2"}));
  ASSERT_EQ(uri.exitCode, 0) << uri.err;
  // Concatenating the three stderr texts checks that none of the renders warned.
  EXPECT_EQ(module.err + bundle.err + uri.err, "");
  EXPECT_THAT(bundle.out, EndsWith("; plug-in plinka (LV2, " + std::string(PLINKA_LV2_BUNDLE_PATH) + ")\n"));
  EXPECT_THAT(uri.out, EndsWith("; plug-in plinka (LV2, urn:plinka:plinka)\n"));

  const std::vector<unsigned char> reference = readBytes(dir / "module.wav");
  // A reference over a megabyte rules out the matches below passing on empty or near-empty files.
  EXPECT_GT(reference.size(), 1000000u);
  EXPECT_TRUE(readBytes(dir / "bundle.wav") == reference) << "the bundle's render differs from the module's";
  EXPECT_TRUE(readBytes(dir / "uri.wav") == reference) << "the render by URI differs from the module's";
#endif
}

TEST(RenderLv2, KarsBundlePlaysTheSongAudibly) {
  const std::string kars = "/usr/lib/lv2/Kars.lv2";
  // Skips unless the bundle's manifest.ttl is readable, rather than failing on machines without
  // the package.
  if (::access((kars + "/manifest.ttl").c_str(), R_OK) != 0) {
    GTEST_SKIP() << kars << " is not installed: Debian's dpf-plugins-lv2 has it (scripts/setup.sh test)";
  }
#ifndef PLINKA_LV2_HOST
  GTEST_SKIP() << "this build's host library has no LV2";
#endif
  TempFolder dir;
  // Two one-beat notes at 120 beats per minute, on beats 0 and 1, end at 1 s; with --tail 1 the
  // file holds 2 s, which is 88200 frames at 44100 Hz.
  writeScore(dir / "song.mid", {{1, 0.0, 0, 60, 1.0}, {1, 1.0, 0, 67, 1.0}}, {{0.0, 120.0}});
  const RunResult r = render({"--plugin", kars, "--tail", "1", dir / "song.mid", dir / "kars.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, EndsWith("; plug-in Kars (LV2, " + kars + ")\n"));
  const Audio a = readAudio(dir / "kars.wav");
  EXPECT_EQ(a.info.channels, 1);  // Kars has one output
  EXPECT_EQ(a.info.frames, 2 * 44100);
  float peak = 0.0f;
  // Any sample above 0.01 in magnitude counts as sound; digital silence would leave peak at 0.
  for (float v : a.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f);
}

TEST(RenderLv2, WhatCannotBePlayedIsRefusedInOneLine) {
  TempFolder dir;
  writeBytes(dir / "good.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                0x00, 0x90, 0x60, 0x64, 0x60, 0x80, 0x60, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  std::filesystem::create_directory(dir / "empty.lv2");
  // An empty folder as LV2_PATH means the URI case finds nothing installed, whatever the machine
  // has.
  std::filesystem::create_directory(dir / "nothing-installed");
  struct Refusal {
    std::string plugin;
    std::string says;
  };
  std::vector<Refusal> cases = {
      {dir / "none.lv2", dir / "none.lv2: no such LV2 bundle"},
      {dir / "empty.lv2", dir / "empty.lv2: not an LV2 bundle (no manifest.ttl in it)"},
      {"urn:plinka:nothing", "urn:plinka:nothing: no LV2 plug-in with this URI is installed"},
  };
#ifdef PLINKA_LV2_STANDIN_DIR
  // These two cases are added only when the build defines PLINKA_LV2_STANDIN_DIR.
  const std::string standins = PLINKA_LV2_STANDIN_DIR;
  cases.push_back({standins + "/cv.lv2", standins + "/cv.lv2: port 1 (cv_in) is a CV port"});
  cases.push_back({standins + "/worker.lv2", standins + "/worker.lv2: needs the LV2 feature "
                                                        "http://lv2plug.in/ns/ext/worker#schedule"});
#endif
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.plugin);
    const RunResult r = render({"--plugin", c.plugin, dir / "good.mid", dir / "out.wav"},
                               withEnv({"LV2_PATH=" + dir / "nothing-installed"}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, MatchesRegex("plinka-render: [^\n]+\n"));
#ifdef PLINKA_LV2_HOST
    EXPECT_THAT(r.err, HasSubstr(c.says));
#else
    // Without an LV2 host, every case is refused with the same lilv message instead of its own.
    EXPECT_THAT(r.err, HasSubstr("LV2 plug-ins need lilv"));
#endif
    // A refusal must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
}

}  // namespace
}  // namespace plinka::render_test
