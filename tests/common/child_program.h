// Runs one of our programs as a separate process, the way a shell would: its
// standard input empty, its standard output and error caught in files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace plinka::test {

struct ProgramRun {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

// How a program is started besides its arguments.
struct Launch {
  std::vector<std::string> env;  // extra NAME=VALUE entries; they win over the inherited ones
  bool ownGroup = false;         // in a process group of its own, as a shell job
  std::string program;           // empty: the program the caller names by default
};

inline Launch withEnv(std::vector<std::string> env) {
  Launch launch;
  launch.env = std::move(env);
  return launch;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts `program` with `args`, stdout and stderr going to the files given.
inline pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& outFile, const std::string& errFile, const Launch& launch = {}) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The first of two entries with one name is the one a program sees.
  std::vector<std::string> envStore(launch.env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (launch.ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) throw std::runtime_error("cannot start " + program);
  return pid;
}

// Waits for the program's end and takes (and removes) its output files.
inline ProgramRun waitProgram(pid_t pid, const std::string& outFile, const std::string& errFile) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = readText(outFile);
  r.err = readText(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return r;
}

}  // namespace plinka::test
