// plinka-validate against stand-ins that break one contract each, VST 2.4
// modules and LV2 bundles: the check that owns the contract fails and names
// it, the others stay quiet, and the well-behaved stand-ins pass everything
// that means something for their format at the strictest level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/validate/validator_tool.h"

namespace plinka::validate_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Broken {
  const char* standIn;
  const char* check;
  const char* status;   // at the default level
  const char* mentions; // in the check's line
};

// Each stand-in against the check that must catch it.
const Broken kBroken[] = {
    {"nan_output", "rates-and-blocks", "FAIL", "NaN output sample"},
    {"unwritten_output", "rates-and-blocks", "FAIL", "left unwritten"},
    {"accumulates", "rates-and-blocks", "FAIL", "must replace, not accumulate"},
    {"writes_past_block", "block-lengths", "FAIL", "outside the frames given"},
    {"subnormal_output", "rates-and-blocks", "WARN", "subnormal output sample"},
    {"crash_in_process", "rates-and-blocks", "FAIL", "crashed with SIGSEGV"},
    {"unterminated_text", "texts", "FAIL", "no terminating zero byte"},
    {"breaks_in_place", "in-place", "FAIL", "in-place processing changes the audio"},
    {"forgets_state", "state", "FAIL", "after restoring the bank chunk"},
    {"changes_fp_state", "fp-state", "FAIL", "processReplacing changed the floating-point control word"},
    {"block_size_dependent", "block-size", "FAIL", "differs from block 512"},
};

// Every entry runs at the default level, so the status column alone sets the outcome: the
// subnormal_output entry expects WARN, not FAIL.
TEST(Validator, EachBrokenContractIsCaughtByItsCheck) {
  for (const Broken& b : kBroken) {
    SCOPED_TRACE(b.standIn);
    const Outcome r = validate({"--block-independent", "--check", b.check, standIn(b.standIn)});
    EXPECT_EQ(r.status(b.check), b.status) << r.out << r.err;
    EXPECT_THAT(r.line(b.check), HasSubstr(b.mentions));
    // The exit status follows the check's status: 1 only for FAIL, 0 for WARN or SKIP.
    EXPECT_EQ(r.exitCode, std::string(b.status) == "FAIL" ? 1 : 0) << r.out;
    // Load must pass, so the failure comes from the named check and not from a module that never
    // opened.
    EXPECT_EQ(r.status("load"), "PASS");
  }
}

// Under --strict the summary must count 25 PASS and no SKIP, so every check runs and passes.
TEST(Validator, TheWellBehavedStandInPassesEverythingAtTheStrictestLevel) {
  const Outcome r = validate({"--strict", "--block-independent", standIn("good")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The leading newline matches a status word at the start of a report line, not the same word
  // inside a message.
  EXPECT_THAT(r.out, Not(HasSubstr("\nWARN "))) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\nFAIL "))) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\nSKIP "))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("summary: 25 PASS, 0 WARN, 0 FAIL, 0 SKIP"));
}

TEST(Validator, PoorPracticeFailsOnlyAtTheStrictLevel) {
  const Outcome normal = validate({"--check", "rates-and-blocks", standIn("subnormal_output")});
  EXPECT_EQ(normal.status("rates-and-blocks"), "WARN");
  EXPECT_EQ(normal.exitCode, 0);
  const Outcome strict = validate({"--strict", "--check", "rates-and-blocks", standIn("subnormal_output")});
  EXPECT_EQ(strict.status("rates-and-blocks"), "FAIL");
  EXPECT_EQ(strict.exitCode, 1);
}

// Here --strict works the other way: it adds a probe with a null text buffer. At the default level
// that probe is not made, so texts passes. At the strict level the crash it causes is only a WARN,
// and the exit status stays 0.
TEST(Validator, InputsBeyondTheHostContractAreProbedOnlyAtTheStrictLevelAndNeverFail) {
  // A crash on a null text buffer: hosts never send one.
  const Outcome normal = validate({"--check", "texts", standIn("null_text_crash")});
  EXPECT_EQ(normal.status("texts"), "PASS") << normal.out;
  const Outcome strict = validate({"--strict", "--check", "texts", standIn("null_text_crash")});
  EXPECT_EQ(strict.status("texts"), "WARN") << strict.out;
  EXPECT_THAT(strict.line("texts"), HasSubstr("crashed with SIGSEGV"));
  EXPECT_THAT(strict.line("texts"), HasSubstr("beyond the host contract, not a fault"));
  EXPECT_EQ(strict.exitCode, 0);
}

// The 2 given to --timeout is the no-progress limit quoted in the lifecycle line. Record still
// runs after the hang, so the summary counts load and record as 2 PASS and lifecycle as 1 FAIL.
TEST(Validator, AHangIsAFailureAndTheReportGoesOn) {
  const Outcome r = validate({"--timeout", "2", "--check", "lifecycle,record", standIn("hangs")});
  EXPECT_EQ(r.status("lifecycle"), "FAIL") << r.out;
  EXPECT_THAT(r.line("lifecycle"), HasSubstr("made no progress for 2 s while cycle 3"));
  EXPECT_EQ(r.status("record"), "PASS");
  EXPECT_THAT(r.out, HasSubstr("summary: 2 PASS, 0 WARN, 1 FAIL"));
  EXPECT_EQ(r.exitCode, 1);
}

// The summary counts load as the 1 PASS, while lifecycle and rates-and-blocks both fail on the
// same crash.
TEST(Validator, ACrashNamesTheCheckTheSignalAndWhatItWasDoing) {
  const Outcome r = validate({"--check", "lifecycle,rates-and-blocks", standIn("crash_in_process")});
  EXPECT_THAT(r.line("lifecycle"), HasSubstr("crashed with SIGSEGV (Segmentation fault) while cycle 3"));
  EXPECT_THAT(r.line("rates-and-blocks"), HasSubstr("crashed with SIGSEGV"));
  EXPECT_THAT(r.line("rates-and-blocks"), HasSubstr("no call within the host's contract may end the host's process"));
  EXPECT_THAT(r.out, HasSubstr("summary: 1 PASS, 0 WARN, 2 FAIL"));
}

TEST(Validator, AModuleThatDoesNotLoadIsOneFailedLine) {
  // Two paths that cannot load: one that does not exist, and the validator's own executable, which
  // exists but is not a module. Each must give a single load FAIL and exit 1.
  for (const char* path : {"/nonexistent/module.so", PLINKA_VALIDATE_PATH}) {
    SCOPED_TRACE(path);
    const Outcome r = validate({path});
    EXPECT_EQ(r.status("load"), "FAIL") << r.out;
    EXPECT_THAT(r.out, HasSubstr("summary: the module did not load"));
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST(Validator, ABadCommandLineIsExitStatusTwo) {
  // There are three malformed command lines: no arguments, an out-of-range --level, and an unknown
  // check name. Each must exit 2 with a prefixed message on stderr and nothing on stdout.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--level", "5", standIn("good")}, {"--check", "nonsense", standIn("good")}}) {
    const Outcome r = validate(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("plinka-validate: "));
    EXPECT_EQ(r.out, "");
  }
}

#if defined(PLINKA_LV2_STANDIN_DIR)

// Unlike the VST table, this one has a SKIP entry: a plug-in that declares lv2:inPlaceBroken is
// not tested in place, and the run exits 0.
const Broken kBrokenLv2[] = {
    {"nan_output", "rates-and-blocks", "FAIL", "NaN output sample"},
    {"unwritten_output", "rates-and-blocks", "FAIL", "run() must write every frame"},
    {"crash_in_process", "rates-and-blocks", "FAIL", "crashed with SIGSEGV"},
    {"breaks_in_place", "in-place", "FAIL", "in-place processing changes the audio"},
    {"in_place_broken", "in-place", "SKIP", "lv2:inPlaceBroken"},
    {"changes_fp_state", "fp-state", "FAIL", "run() changed the floating-point control word"},
};

TEST(ValidatorLv2, EachBrokenContractIsCaughtByItsCheck) {
  for (const Broken& b : kBrokenLv2) {
    SCOPED_TRACE(b.standIn);
    const Outcome r = validate({"--check", b.check, lv2StandIn(b.standIn)});
    EXPECT_EQ(r.status(b.check), b.status) << r.out << r.err;
    EXPECT_THAT(r.line(b.check), HasSubstr(b.mentions));
    EXPECT_EQ(r.exitCode, std::string(b.status) == "FAIL" ? 1 : 0) << r.out;
    EXPECT_EQ(r.status("load"), "PASS");
  }
}

TEST(ValidatorLv2, TheWellBehavedStandInPassesWhatMeansSomethingForLv2AndSaysWhatDoesNot) {
  const Outcome r = validate({"--strict", "--block-independent", lv2StandIn("good")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.line("load"), HasSubstr("LV2 instrument \"Stand-in\" <urn:plinka:test:standin:good>"));
  EXPECT_THAT(r.out, Not(HasSubstr("\nWARN "))) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\nFAIL "))) << r.out;
  for (const char* check : {"record", "texts", "wants-midi", "text-to-value", "double", "unknown-opcodes"}) {
    EXPECT_EQ(r.status(check), "SKIP") << r.out;
    EXPECT_THAT(r.line(check), HasSubstr("no meaning for LV2: "));
  }
  EXPECT_THAT(r.out, HasSubstr("summary: 19 PASS, 0 WARN, 0 FAIL, 6 SKIP"));
}

TEST(ValidatorLv2, APlugInIsNamedByItsBundleOrItsUri) {
  const Outcome byUri = validate({"--check", "rates-and-blocks", "urn:plinka:test:standin:good"},
                                 {std::string("LV2_PATH=") + PLINKA_LV2_STANDIN_DIR});
  EXPECT_EQ(byUri.status("rates-and-blocks"), "PASS") << byUri.out << byUri.err;
  // With the same search path, a URI that no installed plug-in has fails at load, and the summary
  // says the plug-in did not load.
  const Outcome missing =
      validate({"urn:plinka:test:standin:none"}, {std::string("LV2_PATH=") + PLINKA_LV2_STANDIN_DIR});
  EXPECT_EQ(missing.status("load"), "FAIL") << missing.out;
  EXPECT_THAT(missing.line("load"), HasSubstr("no LV2 plug-in with this URI is installed"));
  EXPECT_THAT(missing.out, HasSubstr("summary: the plug-in did not load"));
  EXPECT_EQ(missing.exitCode, 1);
}

#endif

}  // namespace
}  // namespace plinka::validate_test
