#include "tools/measure/take.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/event_list.h"
#include "host/module_loader.h"
#include "host/vst_host.h"

namespace plinka::measure {

Stereo render(const std::string& path, const Take& take) {
  std::string error;
  auto module = host::Module::open(path, error);
  if (!module) throw std::runtime_error(error);
  host::HostSettings settings;
  settings.sampleRate = static_cast<float>(take.sampleRate);
  settings.blockSize = take.blockSize;
  auto instance = host::Instance::create(*module, settings, error);
  if (!instance) throw std::runtime_error(path + ": " + error);
  instance->start();

  const auto total = static_cast<long>(std::lround(take.seconds * take.sampleRate));
  Stereo out;
  out.left.resize(static_cast<std::size_t>(total));
  out.right.resize(static_cast<std::size_t>(total));
  std::vector<float> silence(static_cast<std::size_t>(take.blockSize), 0.0f);
  host::EventList events;
  for (long begin = 0; begin < total; begin += take.blockSize) {
    const long frames = std::min<long>(take.blockSize, total - begin);
    events.clear();
    for (const Message& m : take.messages) {
      const long frame = std::lround(m.seconds * take.sampleRate);
      if (frame >= begin && frame < begin + frames) {
        events.addMidi(static_cast<VstInt32>(frame - begin), m.status, m.data1, m.data2);
      }
    }
    if (events.size() > 0) instance->sendEvents(events);
    float* inputs[2] = {silence.data(), silence.data()};
    float* outputs[2] = {out.left.data() + begin, out.right.data() + begin};
    instance->processReplacing(inputs, outputs, static_cast<VstInt32>(frames));
  }
  instance->close();
  return out;
}

std::vector<double> inFreshProcess(const std::function<std::vector<double>()>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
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
    _exit(status);
  }
  close(fds[1]);
  std::vector<char> bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0) {
    throw std::runtime_error("a take failed");
  }
  std::vector<double> result(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(result.data()));
  return result;
}

}  // namespace plinka::measure
