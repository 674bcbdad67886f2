// plinka-render on effects: an audio file through the helper layer's gain
// and limiter, with programs, parameters and their state saved and loaded,
// the input's channels mapped onto the plug-in's inputs, and the length of
// the render: the input's, plus the tail the plug-in reports or the one it
// takes to fall quiet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/tools/render_tool.h"

namespace plinka::render_test {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 48000;  // not the default: the input's rate is the render's
constexpr int kFrames = 10000;

// Stereo noise below -1 dBFS, the channels apart.
std::vector<float> noise(int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-0.89f, 0.89f);
  std::vector<float> samples(static_cast<std::size_t>(2 * frames));
  for (float& v : samples) v = value(random);
  return samples;
}

struct Example {
  const char* name;
  std::string path;  // empty: not built here
};

std::vector<Example> gains() {
  std::vector<Example> out;
#ifdef PLINKA_GAIN_PATH
  out.push_back({"VST 2.4", PLINKA_GAIN_PATH});
#endif
#ifdef PLINKA_LV2_GAIN
  out.push_back({"LV2", PLINKA_LV2_GAIN});
#endif
  return out;
}

class RenderEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gains().empty()) GTEST_SKIP() << "the examples are not built here";
    input_ = noise(kFrames, 3);
    writeAudio(dir_ / "in.wav", 2, kRate, input_);
  }

  // Renders `args` (with the input), expects success and the output's
  // samples, checked for rate and channels.
  Audio renderInput(std::vector<std::string> args, const std::string& name = "out.wav") {
    args.insert(args.end(), {"--quiet", "--input", dir_ / "in.wav", dir_ / name});
    const RunResult r = render(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Audio a = readAudio(dir_ / name);
    EXPECT_EQ(a.info.samplerate, kRate);
    EXPECT_EQ(a.info.channels, 2);
    return a;
  }

  TempFolder dir_;
  std::vector<float> input_;
};

// The gain's programs and parameters, named in any case or numbered from 1,
// in both formats: every sample is the input's times the factor they make
// (powers of two, so the products are exact).
TEST_F(RenderEffect, GainPlaysTheInputAtTheProgramAndParametersChosen) {
  const struct {
    std::vector<std::string> options;
    float factor;
  } cases[] = {
      {{}, 1.0f},  // the first program, Unity
      {{"--program", "quiet"}, 0.25f},
      {{"--program", "Phase Flipped"}, -1.0f},
      {{"--program", "Quiet", "--param", "Invert=1"}, -0.25f},
      {{"--param", "gain=0.25"}, 0.25f},
      {{"--param", "1=0.25", "--param", "2=1"}, -0.25f},
      {{"--param", "Gain=0.25", "--param", "Gain=0.5"}, 1.0f},  // in turn: the last one stays
  };
  for (const Example& gain : gains()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << gain.name << ", factor " << c.factor);
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"--plugin", gain.path, "--tail", "0"});
      const Audio a = renderInput(args);
      ASSERT_EQ(a.samples.size(), input_.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < input_.size(); ++i) differing += a.samples[i] != input_[i] * c.factor;
      EXPECT_EQ(differing, 0u);
    }
  }
}

// The state the render ended with, saved and loaded into another render:
// the same sound, and the same state saved again, in both formats.
TEST_F(RenderEffect, SavedStateLoadsIntoTheSameSoundAndSavesTheSame) {
  for (const Example& gain : gains()) {
    SCOPED_TRACE(gain.name);
    renderInput(
        {"--plugin", gain.path, "--program", "quiet", "--param", "invert=1", "--save-chunk", dir_ / "first.state"},
        "first.wav");
    renderInput({"--plugin", gain.path, "--chunk", dir_ / "first.state", "--save-chunk", dir_ / "second.state"},
                "second.wav");
    const std::vector<unsigned char> state = readBytes(dir_ / "first.state");
    EXPECT_GT(state.size(), 16u);
    EXPECT_TRUE(readBytes(dir_ / "second.state") == state);
    EXPECT_TRUE(readBytes(dir_ / "second.wav") == readBytes(dir_ / "first.wav"));
    // Loaded, then changed: the chunk goes in first, then what is set on top.
    const Audio flipped = renderInput({"--plugin", gain.path, "--chunk", dir_ / "first.state", "--param", "invert=0"});
    EXPECT_EQ(flipped.samples[0], input_[0] * 0.25f);
  }
}

// What the plug-in has not is refused, one line naming the option and what
// there is, and nothing is written.
TEST_F(RenderEffect, RefusesWhatThePluginHasNot) {
  const struct {
    std::string plugin;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
#ifdef PLINKA_GAIN_PATH
      {PLINKA_GAIN_PATH,
       {"--param", "Loud=1"},
       "--param Loud=1: expected a parameter number from 1 to 2 or a name; Plinka Gain has 1 Gain, 2 Invert"},
      {PLINKA_GAIN_PATH, {"--param", "3=0.5"}, "--param 3=0.5: expected a parameter number from 1 to 2 or a name"},
      {PLINKA_GAIN_PATH,
       {"--param", "gain=1.5"},
       "--param gain=1.5: expected a value from 0 to 1 for Gain (VST 2.4 parameters run from 0 to 1)"},
      {PLINKA_GAIN_PATH,
       {"--program", "Loud"},
       "--program Loud: expected a number from 1 to 3 or a name; Plinka Gain has 1 Unity, 2 Quiet, 3 Phase flipped"},
#endif
#ifdef PLINKA_LV2_GAIN
      {PLINKA_LV2_GAIN,
       {"--double"},
       std::string("--double: ") + PLINKA_LV2_GAIN + " does not process 64-bit samples (LV2 has no such processing)"},
      {PLINKA_LV2_GAIN, {"--chunk", "@/in.wav"}, "--chunk @/in.wav: not a state of urn:plinka:506b476e"},
      {PLINKA_LV2_GAIN, {"--param", "invert=-1"}, "--param invert=-1: expected a value from 0 to 1 for Invert"},
      {PLINKA_LV2_GAIN,
       {"--program", "4"},
       "--program 4: expected a number from 1 to 3 or a name; Plinka Gain has 1 Phase flipped, 2 Quiet, 3 Unity"},
#endif
#ifdef PLINKA_LIMITER_PATH
      {PLINKA_LIMITER_PATH,
       {"--double"},
       std::string("--double: ") + PLINKA_LIMITER_PATH + " does not process 64-bit samples (no double-replacing flag)"},
#endif
  };
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_.path());
    return text;
  };
  const std::set<std::string> before = dir_.names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--plugin", c.plugin};
    for (const std::string& o : c.options) args.push_back(expand(o));
    args.insert(args.end(), {"--input", dir_ / "in.wav", dir_ / "out.wav"});
    const RunResult r = render(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, ::testing::MatchesRegex("plinka-render: [^\n]+\n"));
    EXPECT_THAT(r.err, HasSubstr(expand(c.message)));
    EXPECT_EQ(dir_.names(), before);
  }
}

// A mono file goes to every input, the plug-in's channels as many as the
// file's one to one; the output is the input's length plus the tail.
TEST_F(RenderEffect, MonoInputFeedsEveryInput) {
  std::vector<float> mono(kFrames);
  for (int i = 0; i < kFrames; ++i) mono[static_cast<std::size_t>(i)] = input_[static_cast<std::size_t>(2 * i)];
  writeAudio(dir_ / "mono.wav", 1, kRate, mono);
  const RunResult r = render(
      {"--quiet", "--plugin", fakeModule("effect"), "--tail", "0.5", "--input", dir_ / "mono.wav", dir_ / "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Audio a = readAudio(dir_ / "out.wav");
  ASSERT_EQ(a.info.frames, kFrames + kRate / 2);
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(a.samples[static_cast<std::size_t>(2 * i)], mono[static_cast<std::size_t>(i)]) << "frame " << i;
    ASSERT_EQ(a.samples[static_cast<std::size_t>(2 * i + 1)], mono[static_cast<std::size_t>(i)]) << "frame " << i;
  }
  for (std::size_t i = 2 * kFrames; i < a.samples.size(); ++i) ASSERT_EQ(a.samples[i], 0.0f);
}

// The input's samples as they are at a rate they were not made for, with a
// warning that says so; and a score beside an input: the longer of the two
// sets where the tail begins.
TEST_F(RenderEffect, RateAndScoreBesideTheInput) {
  const RunResult faster = render({"--quiet", "--plugin", fakeModule("effect"), "--rate", "96000", "--tail", "0",
                                   "--input", dir_ / "in.wav", dir_ / "fast.wav"});
  ASSERT_EQ(faster.exitCode, 0);
  EXPECT_EQ(faster.err, "plinka-render: warning: --input " + dir_ / "in.wav" +
                            ": 48000 Hz, played at 96000 Hz as it is, not resampled: it sounds 100.0% faster and "
                            "higher\n");
  const Audio fast = readAudio(dir_ / "fast.wav");
  EXPECT_EQ(fast.info.samplerate, 96000);
  EXPECT_TRUE(fast.samples == input_);

  writeScore(dir_ / "song.mid", {{1, 1.0, 0, 60, 1.0}}, {{0.0, 120.0}});  // ends at 1 s: past the input
  const RunResult both = render({"--quiet", "--plugin", fakeModule("effect"), "--tail", "0.25", "--input",
                                 dir_ / "in.wav", dir_ / "song.mid", dir_ / "both.wav"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(readAudio(dir_ / "both.wav").info.frames, kRate + kRate / 4);
}

#ifdef PLINKA_LIMITER_PATH
// The limiter under its ceiling passes the input through its 64-frame delay
// untouched. It reports its latency and a tail of 64 frames: --tail auto
// renders those, --compensate takes the latency off the start.
TEST_F(RenderEffect, LimiterDelaysByItsLatencyUnlessCompensated) {
  const struct {
    std::vector<std::string> options;
    int shift;  // frames the input comes out late
  } cases[] = {
      {{}, 64},
      {{"--compensate"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--plugin", PLINKA_LIMITER_PATH, "--param", "ceiling=1", "--tail", "auto"});
    const Audio a = renderInput(args);
    ASSERT_EQ(a.info.frames, kFrames + 64);
    for (std::int64_t f = 0; f < a.info.frames; ++f) {
      const std::int64_t from = f - c.shift;
      for (int ch = 0; ch < 2; ++ch) {
        const float expected = from >= 0 && from < kFrames ? input_[static_cast<std::size_t>(2 * from + ch)] : 0.0f;
        ASSERT_EQ(a.samples[static_cast<std::size_t>(2 * f + ch)], expected) << "frame " << f;
      }
    }
  }
}
#endif

#if defined(PLINKA_LIMITER_PATH) && defined(PLINKA_LV2_LIMITER)
// An LV2 plug-in says its latency on a control output, after its first run;
// compensated, its output lines up with the VST 2.4 module's.
TEST_F(RenderEffect, LimiterBundleCompensatedAsTheModuleIs) {
  renderInput({"--plugin", PLINKA_LIMITER_PATH, "--compensate", "--tail", "1"}, "module.wav");
  renderInput({"--plugin", PLINKA_LV2_LIMITER, "--compensate", "--tail", "1"}, "bundle.wav");
  EXPECT_TRUE(readAudio(dir_ / "bundle.wav").samples == readAudio(dir_ / "module.wav").samples);
}
#endif

// --tail auto: the plug-in's word (capped), none when it says 1, and, when
// it says it does not know (0, and every LV2 plug-in), until the written
// channels have stayed under -120 dBFS for a second past the end.
TEST_F(RenderEffect, TailAutoTakesThePluginsWordOrWaitsForASecondOfQuiet) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string tail;  // PLINKA_FAKE_TAIL
    std::int64_t frames;
    const char* note;
  } cases[] = {
      {"reported", {}, "4800", kFrames + 4800, "; tail 0.100 s, as the plug-in reports;"},
      {"reported, capped", {"--tail-cap", "1"}, "100000", kFrames + kRate, "; tail 1.000 s, as the plug-in reports;"},
      {"none", {}, "1", kFrames, "; tail 0.000 s, as the plug-in reports;"},
      {"unknown: quiet", {}, "0", kFrames + kRate, "; tail 1.000 s, until quiet;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--plugin", fakeModule("effect"), "--tail", "auto", "--input", dir_ / "in.wav", dir_ / "out.wav"});
    const RunResult r = render(args, withEnv({"PLINKA_FAKE_TAIL=" + c.tail}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.note));
    EXPECT_EQ(readAudio(dir_ / "out.wav").info.frames, c.frames);
  }
}

// A sine voice released at the end fades out over 20 ms: the render ends a
// second after its last sample above -120 dBFS. Plinka's strings ring far
// longer than the cap, which ends it.
TEST_F(RenderEffect, TailAutoEndsASecondAfterTheSoundOrAtTheCap) {
#ifdef PLINKA_SINE_PATH
  writeScore(dir_ / "note.mid", {{1, 0.0, 0, 69, 1.0}}, {{0.0, 120.0}});  // note-off at 0.5 s
  const RunResult sine = render({"--quiet", "--plugin", PLINKA_SINE_PATH, "--rate", "48000", "--tail", "auto",
                                 dir_ / "note.mid", dir_ / "sine.wav"});
  ASSERT_EQ(sine.exitCode, 0) << sine.err;
  const Audio a = readAudio(dir_ / "sine.wav");
  std::int64_t lastLoud = -1;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    if (std::fabs(a.samples[i]) > 1e-6f) lastLoud = static_cast<std::int64_t>(i / 2);
  }
  EXPECT_GT(lastLoud, kRate / 2 + 900);  // the 20 ms release, 960 frames
  EXPECT_LT(lastLoud, kRate / 2 + 1000);
  EXPECT_EQ(a.info.frames, lastLoud + 1 + kRate);

  const RunResult plinka = render({"--plugin", plinkaModule(), "--rate", "48000", "--tail", "auto", "--tail-cap", "2",
                                   dir_ / "note.mid", dir_ / "plinka.wav"});
  ASSERT_EQ(plinka.exitCode, 0) << plinka.err;
  EXPECT_THAT(plinka.out, HasSubstr("; tail 2.000 s, never quiet, cut at --tail-cap;"));
  EXPECT_EQ(readAudio(dir_ / "plinka.wav").info.frames, kRate / 2 + 2 * kRate);
#endif
}

// --double: the plug-in's 64-bit processing, not its 32-bit one (the fake
// module writes 0.5 in one, 0.25 in the other); the gain example's doubles,
// from an input of doubles no float holds, are written rounded once.
TEST_F(RenderEffect, DoubleProcessesAndWritesIn64Bits) {
  writeScore(dir_ / "note.mid", {{1, 0.0, 0, 69, 1.0}}, {{0.0, 120.0}});
  for (const bool wide : {false, true}) {
    std::vector<std::string> args = {"--quiet", "--plugin", fakeModule("double"), "--tail", "0"};
    if (wide) args.push_back("--double");
    args.insert(args.end(), {dir_ / "note.mid", dir_ / "fake.wav"});
    ASSERT_EQ(render(args).exitCode, 0);
    EXPECT_EQ(readAudio(dir_ / "fake.wav").samples[0], wide ? 0.5f : 0.25f);
  }
#ifdef PLINKA_GAIN_PATH
  // The gain's factor at 0.3, as the plug-in works it out: what it makes of 1.
  const std::vector<std::string> gain = {"--quiet", "--plugin", PLINKA_GAIN_PATH, "--param", "gain=0.3", "--tail", "0"};
  writeAudio(dir_ / "one.wav", 2, kRate, std::vector<float>{1.0f, 1.0f});
  std::vector<std::string> args = gain;
  args.insert(args.end(), {"--input", dir_ / "one.wav", dir_ / "factor.wav"});
  ASSERT_EQ(render(args).exitCode, 0);
  const double factor = readAudio(dir_ / "factor.wav").samples[0];
  EXPECT_NEAR(factor, 0.36, 1e-6);

  std::vector<double> wideInput(input_.size());
  for (std::size_t i = 0; i < wideInput.size(); ++i) wideInput[i] = input_[i] + input_[i] * 1e-9;
  writeAudio(dir_ / "wide.wav", 2, kRate, wideInput, SF_FORMAT_DOUBLE);
  args = gain;
  args.insert(args.end(), {"--double", "--input", dir_ / "wide.wav", dir_ / "gain.wav"});
  const RunResult r = render(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Audio a = readAudio(dir_ / "gain.wav");
  ASSERT_EQ(a.samples.size(), wideInput.size());
  std::size_t differing = 0, unlikeSingle = 0;
  for (std::size_t i = 0; i < wideInput.size(); ++i) {
    differing += a.samples[i] != static_cast<float>(wideInput[i] * factor);
    unlikeSingle += a.samples[i] != static_cast<float>(wideInput[i]) * static_cast<float>(factor);
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(unlikeSingle, 100u) << "32-bit processing would have written the same";
#endif
}

}  // namespace
}  // namespace plinka::render_test
