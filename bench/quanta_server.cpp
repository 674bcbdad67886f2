// The native side of bench/wasm_bench.mjs: the engine on one render target,
// rendering rounds of quanta when asked, so that the script can interleave
// them with the WebAssembly engine's rounds. Reads one command a line:
//   target NAME   an engine on that target (answers "ok" or "no")
//   run N         N quanta (bench/engine_quanta.h); answers this thread's CPU
//                 time and the wall time they took, in nanoseconds
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/engine_quanta.h"

namespace {

double nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace

int main() {
  PlinkaQuanta* work = nullptr;
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    char name[128];
    int quanta = 0;
    if (std::sscanf(line, "target %127s", name) == 1) {
      plinka_quanta_free(work);
      work = nullptr;
      for (int t = 0; t < plinka_quanta_targets(); ++t)
        if (std::strcmp(plinka_quanta_target_name(t), name) == 0) work = plinka_quanta_create(t);
      std::printf("%s\n", work ? "ok" : "no");
    } else if (std::sscanf(line, "run %d", &quanta) == 1 && work) {
      const double cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID), wall = nanoseconds(CLOCK_MONOTONIC);
      plinka_quanta_run(work, quanta);
      std::printf("%.0f %.0f\n", nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpu, nanoseconds(CLOCK_MONOTONIC) - wall);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  plinka_quanta_free(work);
  return 0;
}
