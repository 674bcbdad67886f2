// Work in a child process: its result, its exception, its crash and its hang
// all reach the caller as what they were, and what it sent ahead survives.
#if !defined(_WIN32)
#include "host/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace plinka::host {
namespace {

using ::testing::HasSubstr;
using End = ChildOutcome::End;

// Each case runs through one runInChild call and is held to all five outcome fields, the describe
// text and ok().
TEST(ChildProcess, EveryWayTheWorkEndsIsReportedAsItHappened) {
  struct Case {
    const char* name;
    std::function<std::string()> work;
    End end;
    int exitCode, signal;
    std::string output, describes;
  };
  // The explicit length 18 keeps the embedded zero byte, so the result must travel as bytes rather
  // than as a C string.
  const Case cases[] = {
      {"returns", [] { return std::string("result\0with a zero", 18); }, End::Exited, 0, 0,
       std::string("result\0with a zero", 18), "finished"},
      {"throws", []() -> std::string { throw std::runtime_error("no luck"); }, End::Exited, ChildOutcome::kThrew, 0,
       "", "threw: no luck"},
      {"exits", []() -> std::string { ::_exit(3); }, End::Exited, 3, 0, "", "exited with status 3"},
      {"is killed", []() -> std::string { ::kill(::getpid(), SIGKILL); return "never"; }, End::Signalled, -1,
       SIGKILL, "", "crashed with SIGKILL"},
      {"sends ahead, then dies", []() -> std::string {
         // Both messages must reach the parent in order even though the child dies by a signal
         // right after sending them.
         sendToParent("stage one\n");
         sendToParent("stage two\n");
         ::kill(::getpid(), SIGTERM);
         return "never";
       },
       End::Signalled, -1, SIGTERM, "stage one\nstage two\n", "crashed with SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome o = runInChild(c.work);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_EQ(o.output, c.output);
    EXPECT_THAT(o.describe(), HasSubstr(c.describes));
    // Only the first case, a normal exit with status 0, may count as ok.
    EXPECT_EQ(o.ok(), c.end == End::Exited && c.exitCode == 0);
  }
}

TEST(ChildProcess, AHangIsKilledAtTheDeadlineWithWhatItSentSoFar) {
  ChildOptions options;
  options.timeoutSeconds = 1.0;
  const ChildOutcome o = runInChild(
      [] {
        sendToParent("started\n");
        // pause never returns here; the return statement only gives the lambda its std::string
        // type.
        for (;;) ::pause();
        return std::string();
      },
      options);
  EXPECT_EQ(o.end, End::TimedOut);
  EXPECT_EQ(o.output, "started\n");
  EXPECT_THAT(o.describe(), HasSubstr("timed out after 1 s"));
  EXPECT_FALSE(o.ok());
}

TEST(ChildProcess, AnIdleLimitCountsFromTheLastProgress) {
  ChildOptions options;
  options.timeoutSeconds = 1.0;
  options.idle = true;
  // Longer than the limit in all, but never that long without a word.
  const ChildOutcome steady = runInChild(
      [] {
        // Twelve 100 ms sleeps add up to about 1.2 s, over the 1 s limit, but each gap between
        // messages is only 0.1 s.
        for (int i = 0; i < 12; ++i) {
          ::usleep(100000);
          sendToParent(".");
        }
        return std::string("done");
      },
      options);
  EXPECT_TRUE(steady.ok()) << steady.describe();
  // The result comes after everything sent ahead, so twelve dots are followed by "done".
  EXPECT_EQ(steady.output, "............done");
  const ChildOutcome stuck = runInChild(
      [] {
        sendToParent("step\n");
        for (;;) ::pause();
        return std::string();
      },
      options);
  EXPECT_EQ(stuck.end, End::TimedOut);
  // An idle timeout gets its own wording, checked here in full.
  EXPECT_EQ(stuck.describe(), "made no progress for 1 s");
}

TEST(ChildProcess, ALargeResultArrivesWhole) {
  // Larger than a pipe holds, so the parent must read while the child writes.
  const std::string big(3 << 20, 'x');
  const ChildOutcome o = runInChild([&] { return big; });
  ASSERT_TRUE(o.ok()) << o.describe();
  EXPECT_EQ(o.output, big);
}

TEST(ChildProcess, ChildrenNestAndAnInnerCrashStaysInside) {
  const ChildOutcome outer = runInChild([] {
    // The inner abort must end only the inner child, and the outer one reports its description as
    // an ordinary result.
    const ChildOutcome inner = runInChild([]() -> std::string { std::abort(); });
    return inner.describe();
  });
  ASSERT_TRUE(outer.ok()) << outer.describe();
  EXPECT_THAT(outer.output, HasSubstr("crashed with SIGABRT"));
}

}  // namespace
}  // namespace plinka::host
#endif
