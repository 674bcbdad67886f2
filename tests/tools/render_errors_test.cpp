// Every way a render can be refused: exit status 2, one line on stderr that
// names the file (or option) at fault, and no file left behind, not even a
// temporary one. And an interrupted render leaves nothing either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/resource.h>

#include <cstring>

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
    // A delta time of ten bytes in the second track, as a fuzzer found it.
    writeBytes(dir_ / "long-delta.mid",
               {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 0x16, 0x00, 0x90,
                0x6C, 0x64, 0x83, 0x60, 0x80, 0x6C, 0x40, 0x00, 0x91, 0x70, 0x64, 0x83, 0x60, 0x81, 0x70, 0x40, 0x00,
                0xFF, 0x2F, 0x00, 'M', 'T', 'r', 'k', 0, 0, 0, 0x11, 0x81, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                0x80, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    writeBytes(dir_ / "not-a-module.so", {'n', 'o', 'p', 'e', '\n'});
    writeAudio(dir_ / "in.wav", 2, 44100, std::vector<float>(200, 0.5f));
    writeAudio(dir_ / "three.wav", 3, 44100, std::vector<float>(300, 0.5f));
    writeAudio(dir_ / "slow.wav", 2, 500, std::vector<float>(200, 0.5f));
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
      {"delta time of ten bytes", {"@/long-delta.mid", out},
       "@/long-delta.mid: corrupt MIDI file: track 2, byte 52: delta time longer than four bytes"},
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
      {"output the module lacks", {"--outputs", "3", "@/good.mid", out},
       "--outputs 3: expected output numbers from 1 to 2"},
      // The output.
      {"output folder missing", {"@/good.mid", "@/no/such/folder/out.wav"}, "@/no/such/folder/out.wav: cannot write"},
      {"output is a folder", {"@/good.mid", "@/folder.wav"}, "@/folder.wav: is a folder"},
      {"output is the input", {"@/good.mid", "@/good.mid"}, "@/good.mid: is the input"},
      {"unknown extension", {"@/good.mid", "@/out.xyz"}, "@/out.xyz: unknown audio format 'xyz'"},
      {"no extension", {"@/good.mid", "@/out"}, "@/out: no file extension"},
      {"unknown --format", {"--format", "xyz", "@/good.mid", out}, "--format xyz: expected one of "},
      {"--format against the extension", {"--format", "flac", "@/good.mid", out},
       "--format flac: expected wav, the format @/out.wav's extension names"},
      {"bits the format lacks", {"--bits", "32f", "@/good.mid", "@/out.flac"},
       "--bits 32f: expected 16 or 24 for FLAC (@/out.flac)"},
      {"a rate Opus cannot take", {"@/good.mid", "@/out.opus"},
       "@/out.opus: OGG (Opus) cannot be written at 44100 Hz; it takes 8000, 12000, 16000, 24000, 48000 Hz"},
      // 768000 frames a second for 720.5 s in two float channels: 4.4 GB, past
      // what AIFF's signed 32-bit sizes hold. Refused before a byte is written.
      {"more than AIFF holds", {"--rate", "768000", "--tail", "720", "@/good.mid", "@/big.aiff"},
       "@/big.aiff: the render needs 4.43 GB, more than AIFF files hold (2.15 GB)"},
      // Option values: every message names the option, the value and what it takes.
      {"rate zero", {"--rate", "0", "@/good.mid", out}, "--rate 0: expected a whole number of Hz from 1000 to 768000"},
      {"rate negative", {"--rate", "-44100", "@/good.mid", out}, "--rate -44100: expected "},
      {"rate absurd", {"--rate", "10000000", "@/good.mid", out}, "--rate 10000000: expected "},
      {"rate not a number", {"--rate", "fast", "@/good.mid", out}, "--rate fast: expected "},
      {"rate with a fraction", {"--rate", "44100.5", "@/good.mid", out}, "--rate 44100.5: expected "},
      {"block zero", {"--block", "0", "@/good.mid", out}, "--block 0: expected a whole number of frames from 1 to 65536"},
      {"block too large", {"--block", "65537", "@/good.mid", out}, "--block 65537: expected "},
      {"tail negative", {"--tail", "-1", "@/good.mid", out}, "--tail -1: expected a number of seconds from 0 to 3600"},
      {"tail not a number", {"--tail", "nan", "@/good.mid", out}, "--tail nan: expected "},
      {"gain not a number", {"--gain", "nan", "@/good.mid", out}, "--gain nan: expected a number of dB from -60 to 24"},
      {"gain absurd", {"--gain", "30", "@/good.mid", out}, "--gain 30: expected "},
      {"gain infinite", {"--gain", "inf", "@/good.mid", out}, "--gain inf: expected "},
      {"normalize above full scale", {"--normalize=3", "@/good.mid", out},
       "--normalize 3: expected a peak level in dBFS from -60 to 0"},
      {"normalize not a number", {"--normalize=loud", "@/good.mid", out}, "--normalize loud: expected "},
      {"normalize with gain", {"--normalize", "--gain", "-3", "@/good.mid", out}, "--normalize"},
      {"bits unknown", {"--bits", "8", "@/good.mid", out}, "--bits 8: expected 16, 24 or 32f"},
      {"outputs zero", {"--outputs", "0,1", "@/good.mid", out}, "--outputs 0,1: expected output numbers from 1 up"},
      {"outputs empty entry", {"--outputs", "1,,2", "@/good.mid", out}, "--outputs 1,,2: expected "},
      {"no output named", {"@/good.mid"}, "no output file named"},
      {"option without its value", {"@/good.mid", out, "--rate"}, "--rate: expected a value"},
      {"unknown option", {"--loud", "@/good.mid", out}, "unknown option --loud: expected options and then IN.mid OUT.wav"},
      {"a third file", {"@/good.mid", out, "@/more.wav"}, "one argument too many: @/more.wav: expected "},
      {"normalize level as a word of its own", {"--normalize", "-3", "@/good.mid", out},
       "--normalize -3: expected the level joined by '=', as --normalize=-3"},
      // The input file, and what the plug-in makes of it.
      {"no output with an input", {"--input", "@/in.wav"}, "no output file named"},
      {"input missing", {"--input", "@/none.wav", out}, "--input @/none.wav: no such file"},
      {"input not audio", {"--input", "@/good.mid", out}, "--input @/good.mid: cannot read it as audio: "},
      {"input as output", {"--input", "@/in.wav", "@/in.wav"}, "@/in.wav: is the --input file"},
      {"input at a rate out of range", {"--input", "@/slow.wav", out},
       "--input @/slow.wav: 500 Hz, outside the 1000 to 768000 Hz plinka-render plays at; give --rate"},
      {"input of three channels for two inputs", {"--plugin", fakeModule("effect"), "--input", "@/three.wav", out},
       "--input @/three.wav: 3 channels, and " + fakeModule("effect") +
           " has 2 inputs; expected 2 channels, or 1 for every input"},
      {"input for a plug-in without inputs", {"--plugin", fakeModule("quad"), "--input", "@/in.wav", out},
       "--input @/in.wav: " + fakeModule("quad") + " has no audio inputs to take it"},
      // State, programs, parameters, processing: what the plug-in does not have.
      {"double on a module without it", {"--plugin", fakeModule("quad"), "--double", "@/good.mid", out},
       "--double: " + fakeModule("quad") + " does not process 64-bit samples (no double-replacing flag)"},
      {"chunk from a module without chunks", {"--chunk", "@/in.wav", "@/good.mid", out},
       "--chunk @/in.wav: plinka keeps no chunk (its record lacks the programs-are-chunks flag)"},
      {"chunk saved from a module without chunks", {"--save-chunk", "@/state.bin", "@/good.mid", out},
       "--save-chunk @/state.bin: plinka keeps no chunk"},
      {"chunk saved over the output", {"--save-chunk", out, "@/good.mid", out},
       "--save-chunk @/out.wav: is the output file"},
      {"program past the last", {"--program", "2", "@/good.mid", out},
       "--program 2: expected a number from 1 to 1 or a name; plinka has 1 (no name)"},
      {"parameter of a module without any", {"--param", "gain=1", "@/good.mid", out},
       "--param gain=1: plinka has no parameters"},
      {"parameter without a value", {"--param", "gain", "@/good.mid", out},
       "--param gain: expected NAME=VALUE or NUMBER=VALUE, a parameter and a number, as Gain=0.5"},
      {"parameter value not a number", {"--param", "gain=loud", "@/good.mid", out}, "--param gain=loud: expected "},
      // Timing and tail.
      {"timing unknown", {"--timing", "loose", "@/good.mid", out}, "--timing loose: expected exact or block"},
      {"tail a word", {"--tail", "soon", "@/good.mid", out},
       "--tail soon: expected a number of seconds from 0 to 3600, or auto"},
      {"tail cap without auto", {"--tail-cap", "5", "@/good.mid", out},
       "--tail-cap 5: expected --tail auto beside it"},
      {"tail cap zero", {"--tail", "auto", "--tail-cap", "0", "@/good.mid", out},
       "--tail-cap 0: expected a number of seconds from 1 to 3600"},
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

// Stopped the way `timeout` and a terminal stop a job: the signal to the
// whole process group, a CONT, and the signal again, so the second one lands
// while the first is being handled; and by SIGKILL, which no program can
// clean up after. The output is written where no name points until it is
// complete, so nothing shows in the folder while the render runs, nor after;
// the exit status tells the signal. Cores are off: XFSZ would dump one.
TEST_F(RenderRefusal, SignalsToTheGroupTwiceOrSigkillLeaveNoFile) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGKILL}) {
    for (const char* pass : {"", "--normalize"}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " " + pass);
      const std::set<std::string> before = dir_.names();
      const std::string log = ::testing::TempDir() + "plinka-render-interrupt";
      Launch launch;
      launch.ownGroup = true;
      std::vector<std::string> args = {"--plugin", fakeModule("slow"), "--tail", "3600", dir_ / "good.mid",
                                       dir_ / "long.wav"};
      if (*pass) args.insert(args.begin(), pass);
      const pid_t pid = startRender(args, log + ".out", log + ".err", launch);
      const bool started = !unnamedOutput(pid, dir_.path(), 1).empty();
      const std::set<std::string> during = dir_.names();
      ::kill(-pid, sig);
      ::kill(-pid, SIGCONT);
      ::kill(-pid, sig);
      const RunResult r = waitRender(pid, log + ".out", log + ".err");
      ASSERT_TRUE(started) << "no output being written";
      EXPECT_EQ(during, before) << "a name showed up while rendering";
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_EQ(dir_.names(), before);
    }
  }
}

// A plug-in that dies in the middle of a render takes plinka-render with it:
// nothing is left behind, whatever the format and pass.
TEST_F(RenderRefusal, PluginThatAbortsMidRenderLeavesNoFile) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (const char* output : {"out.wav", "out.flac", "out.mp3"}) {
    for (const char* pass : {"", "--normalize"}) {
      SCOPED_TRACE(std::string(output) + " " + pass);
      const std::set<std::string> before = dir_.names();
      std::vector<std::string> args = {"--plugin", fakeModule("aborts"), "--tail", "10", "@/good.mid",
                                       std::string("@/") + output};
      if (*pass) args.insert(args.begin(), pass);
      for (std::string& a : args) a = expand(a);
      const RunResult r = render(args, withEnv({"PLINKA_FAKE_ABORT_AFTER=300"}));
      EXPECT_EQ(r.signal, SIGABRT) << r.err;
      EXPECT_EQ(dir_.names(), before);
    }
  }
}

// Past the file size limit (ulimit -f): refused up front where the size is
// known; where it is not (FLAC compresses), the signal the kernel sends
// removes the temporary file and ends the render with that signal.
TEST_F(RenderRefusal, FileSizeLimitRefusesOrEndsWithoutATemporaryFile) {
  const std::set<std::string> before = dir_.names();
  auto limited = [&](const std::string& output) {
    Launch launch;
    launch.program = "/bin/sh";
    return render({"-c", "ulimit -c 0; ulimit -f 40; exec \"$0\" \"$@\"", renderProgram(), "--tail", "30",
                   dir_ / "good.mid", output},
                  launch);
  };
  const RunResult wav = limited(dir_ / "out.wav");
  EXPECT_EQ(wav.exitCode, 2);
  EXPECT_THAT(wav.err, MatchesRegex("plinka-render: .*out\\.wav: the render needs 10\\.[0-9] MB, more than this "
                                    "process may write to a file \\(20 kB, ulimit -f\\)\n"));
  const RunResult flac = limited(dir_ / "out.flac");
  EXPECT_EQ(flac.signal, SIGXFSZ) << flac.err;
  EXPECT_EQ(dir_.names(), before);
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
