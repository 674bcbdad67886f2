// What the helper layer costs a processing call: one stereo gain written on
// plinka::Effect and the same gain written on AudioEffectX alone (values in
// atomics, one factor per call, the same loop), both driven through their
// records' processReplacing. The helper's call adds the floating-point guard
// (two control-word switches), the glides' targets and the block splitter;
// with MIDI coming in, the splitter also cuts the call at every message.
// Times are the thread's CPU time; the two cases run in alternation, round
// after round, and the fastest round of each counts.
//
// Run: build/release/bench/plinka_helpers_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

#include "framework/audio_effect_x.h"
#include "helpers/effect.h"
#include "host/event_list.h"

namespace plinka {
namespace {

double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void scale(const float* const* in, float* const* out, int frames, float g) {
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i) out[c][i] = in[c][i] * g;
}

// Linear in both, so that the mapping costs the same: a skewed parameter's
// value() is a pow on top, each time it is read.
const Parameter kParameters[] = {Parameter("Gain").range(0.0f, 4.0f).byDefault(1.0f)};

class HelperGain : public Effect {
 public:
  explicit HelperGain(bool midi)
      : Effect(nullptr, midi ? EffectInfo("Gain", 1).parameters(kParameters).midiInput()
                             : EffectInfo("Gain", 1).parameters(kParameters)) {}
  void render(const float* const* in, float* const* out, int frames) override { scale(in, out, frames, value(0)); }
  void midi(const TimedMidi& m) override { benchmark::DoNotOptimize(m.bytes[0]); }
};

class BareGain : public AudioEffectX {
 public:
  BareGain() : AudioEffectX(nullptr, 1, 1) {
    setNumInputs(2);
    setNumOutputs(2);
  }
  void setParameter(VstInt32, float v) override { value_.store(v, std::memory_order_relaxed); }
  void processReplacing(float** in, float** out, VstInt32 frames) override {
    const float v = value_.load(std::memory_order_relaxed);
    scale(in, out, frames, static_cast<float>(4.0 * v));
  }

 private:
  std::atomic<float> value_{0.5f};
};

// One instance behind its record, playing blocks of `block` frames, with
// `events` note messages spread over each block.
class Player {
 public:
  Player(AudioEffect* effect, int block, int events) : effect_(effect->getAeffect()), block_(block) {
    effect_->dispatcher(effect_, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int e = 0; e < events; ++e)
      list_.addMidi(block * e / events, 0x90, static_cast<unsigned char>(60 + e), 100);
    for (auto* v : {&in_, &out_}) v->assign(2, std::vector<float>(static_cast<std::size_t>(block), 0.25f));
    inPtrs_ = {in_[0].data(), in_[1].data()};
    outPtrs_ = {out_[0].data(), out_[1].data()};
  }
  ~Player() { effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f); }

  // `calls` calls; the thread CPU time they took.
  double play(int calls) {
    const double t0 = threadCpuNs();
    for (int i = 0; i < calls; ++i) {
      if (list_.size() > 0) effect_->dispatcher(effect_, effProcessEvents, 0, 0, list_.get(), 0.0f);
      effect_->processReplacing(effect_, inPtrs_.data(), outPtrs_.data(), block_);
      benchmark::DoNotOptimize(outPtrs_[0][0]);
    }
    return threadCpuNs() - t0;
  }

 private:
  AEffect* effect_;
  int block_;
  host::EventList list_;
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> inPtrs_, outPtrs_;
};

// The helper's gain beside the bare one at one block size; with `events`
// messages a block the helper's gain takes MIDI (the bare one takes none,
// so the difference is the splitter's whole cost).
void BM_HelperOverBare(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const int events = static_cast<int>(state.range(1));
  Player helper(new HelperGain(events > 0), block, events);
  Player bare(new BareGain, block, 0);
  const int calls = std::max(1, 65536 / block);
  double helperFastest = 1e300, bareFastest = 1e300;
  for (auto _ : state) {
    helperFastest = std::min(helperFastest, helper.play(calls));
    bareFastest = std::min(bareFastest, bare.play(calls));
  }
  state.counters["helper_ns_per_call"] = helperFastest / calls;
  state.counters["bare_ns_per_call"] = bareFastest / calls;
  state.counters["added_ns_per_call"] = (helperFastest - bareFastest) / calls;
  state.counters["helper_over_bare"] = helperFastest / bareFastest;
}
BENCHMARK(BM_HelperOverBare)
    ->ArgNames({"block", "events"})
    ->Args({32, 0})
    ->Args({64, 0})
    ->Args({512, 0})
    ->Args({64, 4})
    ->Args({512, 4})
    ->Args({512, 32})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plinka

BENCHMARK_MAIN();
