// The file a render writes into before it has a name: committed, it replaces
// what was there in one step; until then the old file is whole. Where the
// file system has no unnamed files, the hidden named stand-in goes with the
// program, whatever signal ends it.
#include "tools/render/pending_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/render_tool.h"

namespace plinka::render {
namespace {

using render_test::readBytes;
using render_test::TempFolder;
using render_test::writeBytes;

const std::vector<unsigned char> kOld = {'o', 'l', 'd'};
const std::vector<unsigned char> kNew = {'n', 'e', 'w', '!'};

TEST(PendingFile, CommitReplacesTheOldFileInOneStepEitherWay) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named stand-in" : "unnamed file");
    TempFolder dir;
    const std::string out = dir / "out.wav";
    writeBytes(out, kOld);
    PendingFile file;
    std::string error;
    ASSERT_TRUE(named ? file.openNamed(out, error) : file.open(out, error)) << error;
    ASSERT_TRUE(file.write(kNew, error)) << error;
    EXPECT_EQ(readBytes(out), kOld);
    EXPECT_EQ(dir.names().size(), named ? 2u : 1u);
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readBytes(out), kNew);
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.wav"});
    // The permissions of any new file, not a temporary file's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(PendingFile, DiscardedLeavesNothingAndTheOldFileAsItWas) {
  for (const bool named : {false, true}) {
    TempFolder dir;
    writeBytes(dir / "kept.wav", kOld);
    std::string error;
    {
      PendingFile file;
      ASSERT_TRUE(named ? file.openNamed(dir / "kept.wav", error) : file.open(dir / "kept.wav", error));
      ASSERT_TRUE(file.write(kNew, error));
    }
    EXPECT_EQ(dir.names(), std::set<std::string>{"kept.wav"});
    EXPECT_EQ(readBytes(dir / "kept.wav"), kOld);
  }
}

// A child opens the named stand-in, writes, and is ended by the signal: the
// interrupts a user sends and the crashes a plug-in causes.
TEST(PendingFile, NamedStandInGoesWithEverySignalThatEndsTheProgram) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempFolder dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installInterruptCleanup();
      PendingFile file;
      std::string error;
      if (!file.openNamed(dir / "out.wav", error) || !file.write(kNew, error)) ::_exit(3);
      ::raise(sig);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(PendingFile, ScratchFilesHaveNoName) {
  TempFolder dir;
  std::string error;
  const int fd = openScratch(dir / "out.wav", error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(::write(fd, "x", 1), 1);
  EXPECT_TRUE(dir.names().empty());
  ::close(fd);
}

}  // namespace
}  // namespace plinka::render
