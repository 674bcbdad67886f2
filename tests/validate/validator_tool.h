// Runs plinka-validate as a separate program and reads its report.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace plinka::validate_test {

inline std::string standIn(const std::string& kind) {
  return std::string(PLINKA_STANDIN_DIR) + "/standin_" + kind + ".so";
}

struct Outcome {
  int exitCode = -1;  // -1 when a signal ended it
  std::string out, err;

  // The report line of one check, empty when there is none.
  std::string line(const std::string& check) const {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      if (l.size() > 6 && l.compare(6, check.size() + 1, check + " ") == 0) return l;
    }
    return {};
  }
  // "PASS", "WARN", "FAIL", "SKIP", or empty when the check did not report.
  std::string status(const std::string& check) const { return line(check).substr(0, 4); }
};

// Runs the validator with `args`; stdout and stderr are caught in files.
// Sanitizers are told to leave crash signals to the program, so that a
// stand-in's crash reaches the validator as the signal it is.
inline Outcome validate(const std::vector<std::string>& args) {
  static int counter = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("plinka-validate-test." + std::to_string(::getpid()) + "." + std::to_string(++counter)))
                               .string();
  const std::string outFile = stem + ".out", errFile = stem + ".err";

  std::vector<std::string> argStore{PLINKA_VALIDATE_PATH};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore{"ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) envStore.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + argStore[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return text;
  };
  Outcome r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  return r;
}

}  // namespace plinka::validate_test
