// Every way a render can be refused: exit status 2, one line on stderr that
// names the file (or option) at fault, and no file left behind, not even a
// temporary one. And an interrupted render leaves nothing either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/tools/render_tool.h"

namespace plinka::render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test folder
  std::string mentions;           // besides the message's subject, "@" as above
};

std::vector<unsigned char> validSmf() {
  // One note in format 0: the truncated and trailing cases cut this.
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
          0x00, 0x90, 0x60, 0x64, 0x60, 0x80, 0x60, 0x40, 0x00, 0xFF, 0x2F, 0x00};
}

class RenderRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<unsigned char> good = validSmf();
    writeBytes(dir_ / "good.mid", good);
    writeBytes(dir_ / "empty.mid", {});
    writeBytes(dir_ / "cut.mid", std::vector<unsigned char>(good.begin(), good.begin() + 26));
    writeBytes(dir_ / "header-only.mid", std::vector<unsigned char>(good.begin(), good.begin() + 14));
    writeBytes(dir_ / "text.mid", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    std::vector<unsigned char> format2 = good;
    format2[9] = 2;
    writeBytes(dir_ / "format2.mid", format2);
    // A valid file with nothing but the end of its track.
    writeBytes(dir_ / "silent.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0,
                                     0, 4, 0x00, 0xFF, 0x2F, 0x00});
    writeBytes(dir_ / "not-a-module.so", {'n', 'o', 'p', 'e', '\n'});
    std::filesystem::create_directory(dir_ / "folder.wav");
  }

  std::string expand(std::string s) const {
    for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_.path());
    return s;
  }

  TempFolder dir_;
};

TEST_F(RenderRefusal, ExitsWithTwoOneLineNamingTheCulpritAndWritesNothing) {
  const std::string out = "@/out.wav";
  const Refusal cases[] = {
      // The MIDI file.
      {"missing input", {"@/nothing.mid", out}, "@/nothing.mid: no such file"},
      {"empty input", {"@/empty.mid", out}, "@/empty.mid: empty file"},
      {"truncated track", {"@/cut.mid", out}, "@/cut.mid: truncated"},
      {"header without tracks", {"@/header-only.mid", out}, "@/header-only.mid: truncated"},
      {"not MIDI", {"@/text.mid", out}, "@/text.mid: not a MIDI file"},
      {"folder as input", {"@", out}, "@: is a folder"},
      {"format 2", {"@/format2.mid", out}, "@/format2.mid: MIDI format 2"},
      {"nothing to play", {"@/silent.mid", out}, "@/silent.mid: no notes"},
      // The module.
      {"module not loadable", {"--plugin", "@/not-a-module.so", "@/good.mid", out}, "@/not-a-module.so"},
      {"module missing", {"--plugin", "@/none.so", "@/good.mid", out}, "@/none.so"},
      {"module without entry", {"--plugin", fakeModule("no_entry"), "@/good.mid", out},
       fakeModule("no_entry") + ": no VSTPluginMain"},
      {"entry returns null", {"--plugin", fakeModule("null_entry"), "@/good.mid", out},
       fakeModule("null_entry") + ": entry returned null"},
      {"module without outputs", {"--plugin", fakeModule("no_outputs"), "@/good.mid", out},
       fakeModule("no_outputs") + ": module has no outputs"},
      // The output.
      {"output folder missing", {"@/good.mid", "@/no/such/folder/out.wav"}, "@/no/such/folder/out.wav: cannot write"},
      {"output is a folder", {"@/good.mid", "@/folder.wav"}, "@/folder.wav: is a folder"},
      {"output is the input", {"@/good.mid", "@/good.mid"}, "@/good.mid: is the input"},
      {"unknown extension", {"@/good.mid", "@/out.xyz"}, "@/out.xyz: unknown audio format 'xyz'"},
      {"no extension", {"@/good.mid", "@/out"}, "@/out: no file extension"},
      {"unknown --format", {"--format", "xyz", "@/good.mid", out}, "@/out.wav: unknown audio format 'xyz'"},
      {"bits the format lacks", {"--bits", "32f", "@/good.mid", "@/out.flac"}, "@/out.flac: FLAC files cannot hold"},
      // Option values.
      {"rate zero", {"--rate", "0", "@/good.mid", out}, "--rate"},
      {"rate negative", {"--rate", "-44100", "@/good.mid", out}, "--rate"},
      {"rate absurd", {"--rate", "10000000", "@/good.mid", out}, "--rate"},
      {"rate not a number", {"--rate", "fast", "@/good.mid", out}, "--rate"},
      {"block zero", {"--block", "0", "@/good.mid", out}, "--block"},
      {"block too large", {"--block", "65537", "@/good.mid", out}, "--block"},
      {"tail negative", {"--tail", "-1", "@/good.mid", out}, "--tail"},
      {"tail not a number", {"--tail", "nan", "@/good.mid", out}, "--tail"},
      {"gain not a number", {"--gain", "nan", "@/good.mid", out}, "--gain"},
      {"gain absurd", {"--gain", "30", "@/good.mid", out}, "--gain"},
      {"bits unknown", {"--bits", "8", "@/good.mid", out}, "--bits"},
      {"no output named", {"@/good.mid"}, "output"},
  };
  const std::set<std::string> before = dir_.names();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const RunResult r = render(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, MatchesRegex("plinka-render: [^\n]+\n"));
    EXPECT_THAT(r.err, HasSubstr(expand(c.mentions)));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_.names(), before) << "a file was left behind";
  }
}

// A render long enough to be caught in the middle: an hour of tail.
TEST_F(RenderRefusal, InterruptedRenderRemovesItsTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::set<std::string> before = dir_.names();
    const std::string log = ::testing::TempDir() + "plinka-render-interrupt";
    const pid_t pid = startRender({"--tail", "3600", dir_ / "good.mid", dir_ / "long.wav"}, log + ".out", log + ".err");
    // Wait for the temporary file to show up, so the signal lands mid-render.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      started = dir_.names().size() > before.size();
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started) << "no temporary file appeared";
    ::kill(pid, sig);
    const RunResult r = waitRender(pid, log + ".out", log + ".err");
    EXPECT_TRUE(r.signal == sig || r.exitCode > 0) << r.err;
    EXPECT_EQ(dir_.names(), before);
  }
}

TEST(RenderHelp, HelpAndVersionExitZero) {
  const RunResult help = render({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--plugin"));
  const RunResult version = render({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, MatchesRegex("plinka-render [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
}  // namespace plinka::render_test
