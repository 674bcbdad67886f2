// plinka-validate against planted faults (tests/validate/planted): each one
// is caught at the strictest level and at the lowest level that runs the
// check it belongs to, not below, with the exit status the report documents;
// the clean variants pass everything at the strictest level, warnings
// counted as failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/validate/validator_tool.h"

namespace plinka::validate_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Planted {
  const char* module;  // planted_MODULE.so, or its bundle
  bool lv2;
  const char* check;
  int level;           // the lowest level that catches it
  const char* status;  // at that level: FAIL, or WARN (exit status 1 only with --fail-on-warn)
  const char* mentions;
  const char* option = nullptr;  // what the plug-in claims, when the fault is against a claim
  const char* atStrict = "FAIL";  // a WARN only for what the level-4 probes find beyond the host's contract
};

std::ostream& operator<<(std::ostream& out, const Planted& p) { return out << p.module << (p.lv2 ? " (LV2)" : ""); }

const Planted kPlanted[] = {
    {"voice_ignores_delta_frames", false, "event-timing", 2, "FAIL", "deltaFrames unused", "--sample-accurate"},
    {"echo_wrong_latency", false, "latency", 2, "FAIL", "initialDelay says 16 frames at 44100 Hz"},
    {"echo_wrong_tail", false, "tail", 2, "FAIL", "effGetTailSize says 441 frames"},
    {"echo_subnormal_tail", false, "tail", 2, "WARN", "subnormal output samples"},
    {"voice_double_differs", false, "double", 2, "FAIL", "differs from processReplacing"},
    {"voice_preset_chunk_ignored", false, "state", 2, "FAIL", "after restoring the program chunk"},
    {"voice_text_to_value", false, "text-to-value", 2, "FAIL", "makes it show \"100.0\""},
    {"voice_never_asks_for_midi", false, "wants-midi", 1, "WARN", "never asks the host for it"},
    {"voice_long_empty_text", false, "texts", 1, "FAIL", "wrote 24 bytes for the 0-character text"},
    {"voice_padded_empty_text", false, "texts", 4, "WARN", "effGetParamLabel of 1 writes 4 bytes for an empty text",
     nullptr, "WARN"},
    {"voice_writes_past_buffer", false, "texts", 1, "FAIL", "wrote 41 bytes for the 40-character text"},
    {"voice_one_too_long", false, "texts", 1, "WARN", "is 9 characters long"},
    {"voice_nan_after_blocks", false, "rates-and-blocks", 1, "FAIL", "NaN output sample"},
    {"voice_crash_at_192k", false, "rates-and-blocks", 2, "FAIL", "crashed with SIGSEGV"},
    {"voice_shared_voice", false, "isolation", 2, "FAIL", "silent alone, peaks at"},
#if defined(PLINKA_PLANTED_LV2)
    {"voice_ignores_delta_frames", true, "event-timing", 2, "FAIL", "time stamps unused", "--sample-accurate"},
    {"echo_wrong_latency", true, "latency", 2, "FAIL", "latency port says 16 frames at 44100 Hz"},
    {"echo_subnormal_tail", true, "tail", 2, "WARN", "subnormal output samples"},
    {"voice_shared_voice", true, "isolation", 2, "FAIL", "silent alone, peaks at"},
#endif
};

std::string pathOf(const Planted& p) { return p.lv2 ? plantedLv2(p.module) : planted(p.module); }

Outcome run(const Planted& p, const std::vector<std::string>& levelArgs, bool failOnWarn) {
  std::vector<std::string> args = levelArgs;
  args.insert(args.end(), {"--check", p.check});
  if (p.option) args.push_back(p.option);
  if (failOnWarn) args.push_back("--fail-on-warn");
  args.push_back(pathOf(p));
  return validate(args);
}

class PlantedFault : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedFault, IsCaughtAtTheStrictestLevel) {
  const Planted& p = GetParam();
  const Outcome r = run(p, {"--strict"}, std::string(p.atStrict) == "WARN");
  EXPECT_EQ(r.status(p.check), p.atStrict) << r.out << r.err;
  EXPECT_THAT(r.line(p.check), HasSubstr(p.mentions));
  EXPECT_EQ(r.exitCode, 1);
}

TEST_P(PlantedFault, IsCaughtAtItsOwnLevelAndNotBelow) {
  const Planted& p = GetParam();
  const std::string level = std::to_string(p.level);
  const bool warning = std::string(p.status) == "WARN";
  const Outcome r = run(p, {"--level", level}, warning);
  EXPECT_EQ(r.status(p.check), p.status) << r.out << r.err;
  EXPECT_THAT(r.line(p.check), HasSubstr(p.mentions));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  if (warning) {
    // A warning alone leaves the exit status 0 unless asked otherwise.
    const Outcome lenient = run(p, {"--level", level}, false);
    EXPECT_EQ(lenient.status(p.check), "WARN") << lenient.out;
    EXPECT_EQ(lenient.exitCode, 0);
  }
  if (p.level > 1) {
    const Outcome below = run(p, {"--level", std::to_string(p.level - 1)}, warning);
    EXPECT_THAT(below.line(p.check), Not(HasSubstr(p.mentions))) << below.out;
    EXPECT_EQ(below.exitCode, 0) << below.out;
  }
}

std::string nameOf(const ::testing::TestParamInfo<Planted>& info) {
  return std::string(info.param.module) + (info.param.lv2 ? "_lv2" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedFault, ::testing::ValuesIn(kPlanted), nameOf);

// The clean variants, in every format they are built in.
struct Clean {
  const char* module;
  bool lv2;
};

std::ostream& operator<<(std::ostream& out, const Clean& c) { return out << c.module << (c.lv2 ? " (LV2)" : ""); }

const Clean kClean[] = {
    {"voice_clean", false},
    {"echo_clean", false},
#if defined(PLINKA_PLANTED_LV2)
    {"voice_clean", true},
    {"echo_clean", true},
#endif
};

class PlantedClean : public ::testing::TestWithParam<Clean> {};

TEST_P(PlantedClean, PassesEverythingAtTheStrictestLevelWarningsCounted) {
  const Clean& c = GetParam();
  const Outcome r = validate({"--strict", "--fail-on-warn", "--sample-accurate", "--block-independent",
                              c.lv2 ? plantedLv2(c.module) : planted(c.module)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("\nWARN "))) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\nFAIL "))) << r.out;
  EXPECT_THAT(r.out, HasSubstr(" 0 WARN, 0 FAIL"));
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedClean, ::testing::ValuesIn(kClean),
                         [](const ::testing::TestParamInfo<Clean>& info) {
                           return std::string(info.param.module) + (info.param.lv2 ? "_lv2" : "");
                         });

// What a plug-in may choose, reported as such and never failed: notes taken
// at the start of the call when it claims nothing, instances that share
// state when it says so, a sound that goes on across suspend and resume.
TEST(PlantedChoice, NotesAtTheCallsStartAreReportedWhenNoSampleAccuracyIsClaimed) {
  const Outcome early = validate({"--check", "event-timing", planted("voice_ignores_delta_frames")});
  EXPECT_EQ(early.status("event-timing"), "PASS") << early.out;
  EXPECT_THAT(early.line("event-timing"), HasSubstr("applied at the start of the call they come with"));
  EXPECT_EQ(early.exitCode, 0);
  const Outcome exact = validate({"--check", "event-timing", "--sample-accurate", planted("voice_clean")});
  EXPECT_EQ(exact.status("event-timing"), "PASS") << exact.out;
  EXPECT_THAT(exact.line("event-timing"), HasSubstr("sample-accurate"));
}

TEST(PlantedChoice, SharedStateIsNamedButPassesWhenTheOptionSaysSo) {
  const Outcome r =
      validate({"--check", "isolation", "--shared-state", "--fail-on-warn", planted("voice_shared_voice")});
  EXPECT_EQ(r.status("isolation"), "PASS") << r.out;
  EXPECT_THAT(r.line("isolation"), HasSubstr("instances share state, as --shared-state says"));
  EXPECT_THAT(r.line("isolation"), HasSubstr("a silent instance, silent alone, peaks at"));
  EXPECT_EQ(r.exitCode, 0);
}

TEST(PlantedChoice, SoundAcrossSuspendAndResumeIsInformation) {
  const Outcome rings =
      validate({"--strict", "--fail-on-warn", "--check", "suspend-resume", planted("voice_rings_after_resume")});
  EXPECT_EQ(rings.status("suspend-resume"), "PASS") << rings.out;
  EXPECT_THAT(rings.line("suspend-resume"), HasSubstr("the sound goes on across suspend and resume"));
  EXPECT_EQ(rings.exitCode, 0);
  const Outcome quiet = validate({"--check", "suspend-resume", planted("voice_clean")});
  EXPECT_THAT(quiet.line("suspend-resume"), Not(HasSubstr("the sound goes on")));
}

}  // namespace
}  // namespace plinka::validate_test
