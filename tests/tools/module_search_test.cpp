// Without --plugin, plinka-render finds plinka.so beside itself, then in the
// folders Linux hosts search, and says which file it played; when there is
// none, it says where it looked. Each case runs a copy of the program from a
// folder of its own, with stand-ins named plinka.so where the case puts them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tools/render_tool.h"

namespace plinka::render_test {
namespace {

using ::testing::EndsWith;

struct SearchCase {
  const char* name;
  std::vector<std::string> modules;  // folders (under the test folder) holding a plinka.so
  std::string vstPath;               // "@" stands for the test folder
  std::string found;                 // folder of the module it must load; empty: none
};

TEST(ModuleSearch, BesideTheProgramThenVstPathThenHomeThenSystemFolders) {
  const SearchCase cases[] = {
      {"beside the program first", {"bin", "vst-a", "home/.vst"}, "@/vst-a", "@/bin"},
      {"VST_PATH entries in order, empty ones skipped", {"vst-b", "home/.vst"}, "::@/vst-a:@/vst-b:", "@/vst-b"},
      {"then ~/.vst", {"home/.vst"}, "@/vst-a", "@/home/.vst"},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto expand = [&](std::string s) {
      for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path());
      return s;
    };
    for (const char* f : {"bin", "vst-a", "vst-b", "home/.vst"}) std::filesystem::create_directories(dir / f);
    std::filesystem::copy_file(renderProgram(), dir / "bin/plinka-render");
    for (const std::string& m : c.modules) std::filesystem::copy_file(fakeModule("recorder"), dir / m + "/plinka.so");
    writeBytes(dir / "in.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 8,
                                0x00, 0x90, 0x60, 0x64, 0x60, 0x80, 0x60, 0x40});
    Launch launch;
    launch.program = dir / "bin/plinka-render";
    launch.env = {"VST_PATH=" + expand(c.vstPath), "HOME=" + dir / "home"};
    const RunResult r = render({"--tail", "0", dir / "in.mid", dir / "out.wav"}, launch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("; plug-in plinka (VST 2.4, " + expand(c.found) + "/plinka.so)\n"));
  }
}

TEST(ModuleSearch, NoneFoundListsEveryPlaceItLooked) {
  for (const char* system : {"/usr/local/lib/vst/plinka.so", "/usr/lib/vst/plinka.so"}) {
    if (::access(system, F_OK) == 0) GTEST_SKIP() << system << " is installed; it would be found";
  }
  TempFolder dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::copy_file(renderProgram(), dir / "bin/plinka-render");
  writeBytes(dir / "in.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00,
                              0x90, 0x60, 0x64});
  Launch launch;
  launch.program = dir / "bin/plinka-render";
  launch.env = {"VST_PATH=/nowhere/a:/nowhere/b", "HOME=" + dir / "home"};
  const RunResult r = render({dir / "in.mid", dir / "out.wav"}, launch);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "plinka-render: no plinka.so found; looked in " + dir / "bin" + ", /nowhere/a, /nowhere/b, " +
                       dir / "home/.vst" + ", /usr/local/lib/vst, /usr/lib/vst; name the module with --plugin\n");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"bin", "in.mid"}));
}

}  // namespace
}  // namespace plinka::render_test
