// The native side of bench/wasm_bench.mjs: the engine on one render target,
// rendering rounds of quanta when asked, so that the script can interleave
// them with the WebAssembly engine's rounds. Reads one command a line:
//   target NAME   an engine on that target (answers "ok" or "no")
//   module PATH NAME  the built module at PATH instead, held to target NAME
//                 (bench/module_quanta.h; answers "ok" or the error)
//   run N         N quanta (bench/engine_quanta.h); answers this thread's CPU
//                 time and the wall time they took, in nanoseconds
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/engine_quanta.h"
#include "bench/module_quanta.h"

namespace {

double nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace

int main() {
  PlinkaQuanta* work = nullptr;
  std::unique_ptr<plinka::bench::ModuleQuanta> module;
  char line[1024];
  while (std::fgets(line, sizeof line, stdin)) {
    char name[128];
    char path[768];
    int quanta = 0;
    if (std::sscanf(line, "module %767s %127s", path, name) == 2) {
      plinka_quanta_free(work);
      work = nullptr;
      std::string error;
      module = plinka::bench::ModuleQuanta::open(path, name, error);
      std::printf("%s\n", module ? "ok" : error.c_str());
    } else if (std::sscanf(line, "target %127s", name) == 1) {
      module.reset();
      plinka_quanta_free(work);
      work = nullptr;
      for (int t = 0; t < plinka_quanta_targets(); ++t)
        if (std::strcmp(plinka_quanta_target_name(t), name) == 0) work = plinka_quanta_create(t);
      std::printf("%s\n", work ? "ok" : "no");
    } else if (std::sscanf(line, "run %d", &quanta) == 1 && (work || module)) {
      const double cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID), wall = nanoseconds(CLOCK_MONOTONIC);
      if (module) {
        module->run(quanta);
      } else {
        plinka_quanta_run(work, quanta);
      }
      std::printf("%.0f %.0f\n", nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpu, nanoseconds(CLOCK_MONOTONIC) - wall);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  plinka_quanta_free(work);
  return 0;
}
