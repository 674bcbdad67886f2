/*
 * Renders a take through a freshly loaded plug-in, and runs measuring work in a forked child whose
 * doubles come back through a pipe. `render` opens the library and instantiates the plug-in at the
 * take's rate and block size. It then plays the score with block timing from frame 0 for
 * `take.frames` frames, appending each block's first output and its second output, if present, to
 * the two vectors. `inFreshProcess` forks. The child runs `work`, writes the result's raw bytes
 * into the pipe and leaves through `_exit`, while the parent reads to end of file, reaps the child
 * and rebuilds the vector.
 */
#include "tools/measure/take.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/player.h"
#include "host/plugin.h"

namespace plinka::measure {

Stereo render(const std::string& path, const Take& take) {
  std::string error;
  auto library = host::PluginLibrary::open(path, error);
  if (!library) throw std::runtime_error(error);
  host::Settings settings;
  settings.sampleRate = take.sampleRate;
  settings.blockSize = take.blockSize;
  auto plugin = library->instantiate(settings, error);
  if (!plugin) throw std::runtime_error(path + ": " + error);
  // A plug-in with one output gives that output to both sides.
  const int right = plugin->info().numOutputs > 1 ? 1 : 0;

  Stereo out;
  out.left.reserve(static_cast<std::size_t>(take.frames));
  out.right.reserve(static_cast<std::size_t>(take.frames));
  host::Player player(*plugin);
  player.setTiming(host::Timing::kBlock);
  plugin->start();
  player.play(take.score, 0, take.frames, [&](const float* const* outputs, int frames) {
    out.left.insert(out.left.end(), outputs[0], outputs[0] + frames);
    out.right.insert(out.right.end(), outputs[right], outputs[right] + frames);
    return true;
  });
  plugin->stop();
  return out;
}

std::vector<double> inFreshProcess(const std::function<std::vector<double>()>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Stdio buffers are emptied before the fork, so output still buffered is not printed once by
  // each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    try {
      const std::vector<double> result = work();
      const char* p = reinterpret_cast<const char*>(result.data());
      std::size_t left = result.size() * sizeof(double);
      while (left > 0) {
        const ssize_t n = write(fds[1], p, left);
        if (n <= 0) {
          status = 1;
          break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "plinka-measure: %s\n", e.what());
      status = 1;
    }
    // `_exit` skips stdio flushing and exit handlers, so the child leaves the parent's buffers and
    // static state alone.
    _exit(status);
  }
  close(fds[1]);
  std::vector<char> bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  close(fds[0]);
  int status = 0;
  // The child is reaped only after end of file. Waiting first would deadlock once the result
  // outgrew the pipe's capacity, because the child would block in `write`.
  waitpid(pid, &status, 0);
  // A byte count that is not whole doubles means a cut-off write: for example, 12 bytes leaves 12
  // % 8 = 4 and throws. Zero bytes is accepted and returns an empty vector.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0) {
    throw std::runtime_error("a take failed");
  }
  std::vector<double> result(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(result.data()));
  return result;
}

}  // namespace plinka::measure
