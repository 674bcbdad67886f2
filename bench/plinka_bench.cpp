// Throughput of the audio path, and of the plain rendition the tests compare
// it with, measured in one run so that their ratio means something. Times are
// the thread's CPU time. Run: build/release/bench/plinka_bench  (add
// --benchmark_filter=... to pick)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument/plucked_strings.h"
#include "reference/plain_plinka.h"

namespace plinka {
namespace {

constexpr double kRate = 44100.0;
constexpr int kRepluckFrames = 44100;  // keep strings sounding: re-pluck once a second of audio

// The notes of a case: a high string alone, or a spread of strings on
// channels 0 up.
template <class Instrument>
void pluckStrings(Instrument& instrument, int strings) {
  for (int c = 0; c < strings; ++c) instrument.pluck(c, strings == 1 ? 112 : 96 + 2 * c);
}

struct Buffers {
  std::vector<float> left, right;
  float* out[2];
  explicit Buffers(int frames) : left(frames), right(frames), out{left.data(), right.data()} {}
};

void setRealtimeCounter(benchmark::State& state, std::int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

// `strings` strings re-plucked once a second, `block` frames per call, on the
// given target (null: the one picked at run time).
void process(benchmark::State& state, const RenderTarget* target, int strings, int block) {
  auto instrument = std::make_unique<PluckedStrings>();
  if (target && !instrument->setTarget(*target)) {
    state.SkipWithError("this CPU cannot run that target");
    return;
  }
  Buffers buffers(block);
  pluckStrings(*instrument, strings);
  std::int64_t frames = 0;
  int sinceRepluck = 0;
  for (auto _ : state) {
    instrument->render(buffers.left.data(), buffers.right.data(), block);
    benchmark::DoNotOptimize(buffers.left.data());
    frames += block;
    sinceRepluck += block;
    if (strings > 0 && sinceRepluck >= kRepluckFrames) {
      state.PauseTiming();
      pluckStrings(*instrument, strings);
      sinceRepluck = 0;
      state.ResumeTiming();
    }
  }
  setRealtimeCounter(state, frames);
}

void BM_Process(benchmark::State& state) {
  process(state, nullptr, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
// The cases the ratios are taken from run many short times. On a shared machine
// the fastest repetition is the best estimate of the code's own speed; the
// median is closer to what a busy host sees. Both ratios are printed.
constexpr int kRepetitions = 15;

BENCHMARK(BM_Process)->ArgNames({"strings", "block"})->Args({16, 512})->MinTime(0.2)->Repetitions(kRepetitions);
BENCHMARK(BM_Process)
    ->ArgNames({"strings", "block"})
    ->Args({0, 32})
    ->Args({0, 512})
    ->Args({0, 4096})
    ->Args({1, 32})
    ->Args({1, 512})
    ->Args({1, 4096})
    ->Args({16, 32})
    ->Args({16, 4096});

// Each target on its own, 16 strings at 512-frame blocks: BM_Target/<name>.
// Registered from the target table in main().
void registerTargets() {
  for (const RenderTarget& target : renderTargets()) {
    const RenderTarget* entry = &target;
    benchmark::RegisterBenchmark(("BM_Target/" + std::string(target.name) + "/strings:16/block:512").c_str(),
                                 [entry](benchmark::State& state) { process(state, entry, 16, 512); });
  }
}

// The plain rendition kept in the tests, 16 strings, 512-frame blocks.
void BM_Plain(benchmark::State& state) {
  const int strings = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  plain::Shared shared;
  plain::Instrument instrument(shared);
  Buffers buffers(block);
  pluckStrings(instrument, strings);
  std::int64_t frames = 0;
  int sinceRepluck = 0;
  for (auto _ : state) {
    instrument.processReplacing(buffers.out, block);
    benchmark::DoNotOptimize(buffers.left.data());
    frames += block;
    sinceRepluck += block;
    if (sinceRepluck >= kRepluckFrames) {
      state.PauseTiming();
      pluckStrings(instrument, strings);
      sinceRepluck = 0;
      state.ResumeTiming();
    }
  }
  setRealtimeCounter(state, frames);
}
BENCHMARK(BM_Plain)
    ->ArgNames({"strings", "block"})
    ->Args({16, 512})
    ->MinTime(0.2)
    ->Repetitions(kRepetitions);

// This thread's CPU time in nanoseconds: what the code itself cost, whatever
// else the shared machine runs meanwhile.
double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Both renditions of 16 strings in alternation, eight fast blocks and one
// plain block per round, so that the slow and the quiet spells of a shared
// machine fall on both alike. The fastest round of each, in thread CPU time,
// gives the ratio: the most robust figure this benchmark prints.
void BM_PairedRatio(benchmark::State& state) {
  constexpr int kBlock = 512;
  constexpr int kFastBlocks = 8;
  auto instrument = std::make_unique<PluckedStrings>();
  plain::Shared shared;
  plain::Instrument reference(shared);
  Buffers fastOut(kBlock), plainOut(kBlock);
  double fastest = 1e300, plainFastest = 1e300;
  // Each rendition re-plucked once a second of its own audio, as elsewhere.
  int fastSince = kRepluckFrames, plainSince = kRepluckFrames;
  for (auto _ : state) {
    if (fastSince >= kRepluckFrames) {
      pluckStrings(*instrument, 16);
      fastSince = 0;
    }
    if (plainSince >= kRepluckFrames) {
      pluckStrings(reference, 16);
      plainSince = 0;
    }
    const double t0 = threadCpuNs();
    for (int i = 0; i < kFastBlocks; ++i) instrument->render(fastOut.left.data(), fastOut.right.data(), kBlock);
    const double t1 = threadCpuNs();
    reference.processReplacing(plainOut.out, kBlock);
    const double t2 = threadCpuNs();
    benchmark::DoNotOptimize(fastOut.left.data());
    benchmark::DoNotOptimize(plainOut.left.data());
    fastSince += kFastBlocks * kBlock;
    plainSince += kBlock;
    fastest = std::min(fastest, (t1 - t0) / kFastBlocks);
    plainFastest = std::min(plainFastest, t2 - t1);
  }
  state.counters["fast_ns"] = fastest;
  state.counters["plain_ns"] = plainFastest;
  state.counters["ratio"] = plainFastest / fastest;
}
BENCHMARK(BM_PairedRatio)->MinTime(3.0);

// A pluck of note 0 fills the whole ring: 88,200 noise values.
void BM_PluckNote0(benchmark::State& state) {
  auto voice = std::make_unique<StringVoice>();
  NoiseSource noise;
  for (auto _ : state) {
    voice->pluck(0, noise);
    benchmark::DoNotOptimize(voice->storage);
  }
  state.SetItemsProcessed(state.iterations() * StringVoice::kRingSize);
}
BENCHMARK(BM_PluckNote0);

// Once every string and comb line has decayed to exact zero.
void BM_Idle(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  auto instrument = std::make_unique<PluckedStrings>();
  Buffers decay(4096);
  pluckStrings(*instrument, 16);
  // Render until a whole block comes out exactly zero, then twice as long
  // again so that every ring has been overwritten with zeros.
  std::int64_t decayFrames = 0;
  for (;;) {
    instrument->render(decay.left.data(), decay.right.data(), 4096);
    decayFrames += 4096;
    bool silent = true;
    for (int i = 0; i < 4096 && silent; ++i) silent = decay.left[i] == 0.0f && decay.right[i] == 0.0f;
    if (silent || decayFrames > 400 * 44100) break;
  }
  for (std::int64_t f = 0; f < decayFrames; f += 4096) instrument->render(decay.left.data(), decay.right.data(), 4096);
  state.counters["decay_seconds"] = static_cast<double>(decayFrames) / kRate;
  Buffers buffers(block);
  std::int64_t frames = 0;
  for (auto _ : state) {
    instrument->render(buffers.left.data(), buffers.right.data(), block);
    benchmark::DoNotOptimize(buffers.left.data());
    frames += block;
  }
  setRealtimeCounter(state, frames);
}
BENCHMARK(BM_Idle)->ArgNames({"block"})->Arg(512)->MinTime(0.2)->Repetitions(kRepetitions);

// Prints the ratios the audio path is held to, after the usual table, from
// the fastest and from the median repetition of each case.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // Thread CPU time per iteration, in the run's time unit (ns for all of these).
      times[run.run_name.function_name + "/" + run.run_name.args].push_back(run.GetAdjustedCPUTime());
      if (run.run_name.function_name == "BM_PairedRatio") paired = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    if (!paired.empty())
      std::printf("paired: 16 strings, 512-frame blocks: %.1f x the plain rendition (%.0f vs %.0f ns)\n",
                  paired.at("ratio").value, paired.at("fast_ns").value, paired.at("plain_ns").value);
    const auto fast = times.find("BM_Process/strings:16/block:512");
    const auto plainRuns = times.find("BM_Plain/strings:16/block:512");
    const auto idle = times.find("BM_Idle/block:512");
    const double frameNs = 1e9 / kRate * 512;
    for (const char* how : {"fastest", "median"}) {
      auto pick = [&](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return how[0] == 'f' ? v.front() : v[v.size() / 2];
      };
      if (fast != times.end() && plainRuns != times.end()) {
        const double f = pick(fast->second), p = pick(plainRuns->second);
        std::printf("%s: 16 strings, 512-frame blocks: %.1f x the plain rendition (%.0f vs %.0f ns, %.0f vs %.0f x real time)\n",
                    how, p / f, f, p, frameNs / f, frameNs / p);
      }
      if (fast != times.end() && idle != times.end())
        std::printf("%s: idle 512-frame block: %.2f%% of a 16-string block\n", how,
                    100.0 * pick(idle->second) / pick(fast->second));
    }
  }

 private:
  std::map<std::string, std::vector<double>> times;
  benchmark::UserCounters paired;
};

}  // namespace
}  // namespace plinka

int main(int argc, char** argv) {
  plinka::registerTargets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plinka::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
