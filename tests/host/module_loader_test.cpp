/*
 * Checks that Module::open returns null with a single-line error naming the path, for a missing
 * file, a text file and a system library that has no VST entry. The second test also checks that
 * the loader's own message follows the "cannot load <path>: " prefix.
 */
#include "host/module_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace plinka::host {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One failing load: a trace label, the path given to Module::open, and a fragment the error must
// contain.
struct LoadFailure {
  const char* name;
  std::string path;
  const char* expected;  // besides the file name
};

// A system library that every machine has and that is no VST module.
#if defined(_WIN32)
constexpr const char* kLibraryWithoutEntry = "kernel32.dll";
#else
constexpr const char* kLibraryWithoutEntry = "libm.so.6";
#endif

// Writes the text file into the test temp folder, replacing any earlier copy, and returns its
// path.
std::string textFile() {
  const std::string path = ::testing::TempDir() + "plinka_not_a_module.txt";
  std::ofstream(path) << "this is not a shared library\n";
  return path;
}

TEST(Module, FailuresNameTheFileOnOneLine) {
  const LoadFailure cases[] = {
      {"missing file", "/nonexistent/plinka_missing.so", "cannot load"},
      {"not a library", textFile(), "cannot load"},
      {"library without entry", kLibraryWithoutEntry, "no VSTPluginMain or main entry"},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Module::open(c.path, error), nullptr);
    EXPECT_THAT(error, HasSubstr(c.path));
    EXPECT_THAT(error, HasSubstr(c.expected));
    // A newline anywhere in the error fails the case.
    EXPECT_THAT(error, Not(HasSubstr("\n")));
  }
}

TEST(Module, LoaderMessageFollowsTheFileName) {
  const std::string path = textFile();
  std::string error;
  ASSERT_EQ(Module::open(path, error), nullptr);
  const std::string prefix = "cannot load " + path + ": ";
  ASSERT_THAT(error, HasSubstr(prefix));
  // Text must follow the prefix, so the loader's message was appended.
  EXPECT_GT(error.size(), prefix.size()) << "no loader message in: " << error;
  // Only this test removes the file; the first test leaves it in the temp folder.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace plinka::host
