// What the LV2 door costs: the same plug-in, the same notes and blocks, once
// through its VST 2.4 record as a host drives it and once through its LV2
// bundle's run(), which adds the door's own work (the MIDI atoms turned into
// an event list, the controls compared, the buffers checked for sharing).
// Times are the thread's CPU time; the two cases run in alternation, round
// after round, and the fastest round of each counts.
//
// Run: build/release/bench/plinka_lv2_door_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/vst_host.h"
#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/core/lv2.h"
#include "lv2/midi/midi.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

namespace plinka {
namespace {

// Matches the 44100 Hz rate the LV2 side is instantiated at, so strikes fall once a second of
// audio.
constexpr std::int64_t kRepluckFrames = 44100;  // every note struck again once a second of audio

// CPU time of the calling thread only, so time it spends descheduled is not counted.
double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// module is the VST 2.4 object; bundleObject is the shared object inside the LV2 bundle;
// instrument picks a MIDI port over two control ports.
struct Plugin {
  const char* name;
  const char* module;
  const char* bundleObject;
  bool instrument;
};
const Plugin kPlugins[] = {{"plinka", PLINKA_MODULE_PATH, PLINKA_LV2_PLINKA_OBJECT, true},
                           {"gain", PLINKA_GAIN_PATH, PLINKA_LV2_GAIN_OBJECT, false}};

// The least an LV2 host gives: a URID map and the block length.
class Lv2Host {
 public:
  explicit Lv2Host(std::int32_t block) : block_(block) {
    map_ = {this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*>(h)->id(uri); }};
    // The option points at block_, and map_ and the features point into this object too, so an
    // Lv2Host must stay where it was built.
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, id(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), id(LV2_ATOM__Int),
                   &block_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mapFeature_ = {LV2_URID__map, &map_};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
  }
  // Linear search by content; the first URI gets 1 and each new one the next number, so 0 is never
  // handed out.
  LV2_URID id(const char* uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  const LV2_Feature* const* features() { return features_; }

 private:
  // A deque keeps earlier strings in place as new ones are added.
  std::deque<std::string> uris_;
  std::int32_t block_;
  LV2_URID_Map map_;
  LV2_Options_Option options_[2];
  LV2_Feature mapFeature_, optionsFeature_;
  const LV2_Feature* features_[3] = {&mapFeature_, &optionsFeature_, nullptr};
};

const LV2_Descriptor* descriptorOf(const char* object) {
  void* library = dlopen(object, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  // Takes index 0, the first plug-in the shared object describes.
  auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
  return entry ? entry(0) : nullptr;
}

// Two channels in and out, shared by both sides, so that neither gets
// buffers that sit better in the caches than the other's.
class Buffers {
 public:
  explicit Buffers(int block) : block_(block), in_(2, std::vector<float>(block)), out_(2, std::vector<float>(block)) {
    for (auto& channel : in_)
      for (int i = 0; i < block; ++i) channel[i] = static_cast<float>(i % 64) / 64.0f - 0.5f;
    inPtrs_ = {in_[0].data(), in_[1].data()};
    outPtrs_ = {out_[0].data(), out_[1].data()};
  }
  int block() const { return block_; }
  float** inputs() { return inPtrs_.data(); }
  float** outputs() { return outPtrs_.data(); }

 private:
  int block_;
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> inPtrs_, outPtrs_;
};

// Sixteen notes, one per channel, struck again once a second of audio.
class Strikes {
 public:
  explicit Strikes(int block) : block_(block) {}
  // True when this run strikes the notes.
  bool next() {
    // The first call strikes; after that since_ counts frames since the last strike, that run's
    // block included. With 512-frame blocks it reaches 44,544 on the 88th call, so strikes come
    // every 87 runs.
    const bool now = since_ == 0 || since_ >= kRepluckFrames;
    since_ = now ? block_ : since_ + block_;
    return now;
  }

 private:
  int block_;
  std::int64_t since_ = 0;
};

class VstSide {
 public:
  // If the instance cannot be made, instance_ stays null, the strike list is not built and ok()
  // reports false.
  VstSide(const host::Module& module, Buffers& buffers) : music_(buffers), strikes_(buffers.block()) {
    const int block = buffers.block();
    std::string error;
    host::HostSettings settings;
    settings.blockSize = block;
    instance_ = host::Instance::create(module, settings, error);
    if (!instance_) return;
    instance_->start();
    // Sixteen note-ons at offset 0, channel c playing note 60 + 3c, the same notes makeSequence
    // writes for the LV2 side.
    for (int c = 0; c < 16; ++c) strike_.addMidi(0, static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(60 + 3 * c), 100);
  }
  bool ok() const { return instance_ != nullptr; }
  double play(int runs, bool notes) {
    const double t0 = threadCpuNs();
    for (int r = 0; r < runs; ++r) {
      // next() runs before the notes test, so the strike clock advances even when no notes are
      // sent.
      if (strikes_.next() && notes) instance_->sendEvents(strike_);
      instance_->processReplacing(music_.inputs(), music_.outputs(), music_.block());
      benchmark::DoNotOptimize(music_.outputs()[0][0]);
    }
    return threadCpuNs() - t0;
  }

 private:
  Buffers& music_;
  Strikes strikes_;
  std::unique_ptr<host::Instance> instance_;
  host::EventList strike_;
};

class Lv2Side {
 public:
  // The sequences live in 64-bit words, which keeps the atoms 8-byte aligned; strike_ holds 4096
  // bytes, quiet_ only a sequence header, an empty sequence.
  Lv2Side(const LV2_Descriptor* d, Buffers& buffers, bool instrument)
      : d_(d), host_(buffers.block()), music_(buffers), strikes_(buffers.block()), strike_(4096 / 8),
        quiet_(sizeof(LV2_Atom_Sequence) / 8) {
    // Empty bundle path, 44100 Hz; a null descriptor or failed instantiate leaves handle_ null and
    // the constructor stops here.
    handle_ = d_ ? d_->instantiate(d_, 44100.0, "", host_.features()) : nullptr;
    if (!handle_) return;
    makeSequence(quiet_, 0);
    makeSequence(strike_, 16);
    const std::uint32_t ins = 2;  // both plug-ins: two inputs, then two outputs
    d_->connect_port(handle_, 0, music_.inputs()[0]);
    d_->connect_port(handle_, 1, music_.inputs()[1]);
    d_->connect_port(handle_, ins, music_.outputs()[0]);
    d_->connect_port(handle_, ins + 1, music_.outputs()[1]);
    if (instrument) {
      // The instrument's MIDI port is 4; it is connected afresh each run in play, so nothing is
      // connected here.
      midiPort_ = ins + 2;
    } else {
      // The gain's two control ports, 4 and 5, read controls_ for every run.
      for (std::uint32_t p = 0; p < 2; ++p) d_->connect_port(handle_, ins + 2 + p, &controls_[p]);
    }
    d_->activate(handle_);
  }
  ~Lv2Side() {
    if (handle_) d_->cleanup(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  double play(int runs, bool) {
    const double t0 = threadCpuNs();
    for (int r = 0; r < runs; ++r) {
      const bool strike = strikes_.next();
      // midiPort_ stays 0 for the gain; port 0 is an audio input, so 0 can mark no MIDI port.
      // Striking runs get the 16-note sequence, the others the empty one.
      if (midiPort_) d_->connect_port(handle_, midiPort_, strike ? strike_.data() : quiet_.data());
      d_->run(handle_, static_cast<std::uint32_t>(music_.block()));
      benchmark::DoNotOptimize(music_.outputs()[0][0]);
    }
    return threadCpuNs() - t0;
  }

 private:
  void makeSequence(std::vector<std::uint64_t>& words, int notes) {
    auto* s = reinterpret_cast<LV2_Atom_Sequence*>(words.data());
    s->atom.type = host_.id(LV2_ATOM__Sequence);
    // atom.size counts the body only, starting with the sequence body header and growing by each
    // event.
    s->atom.size = sizeof(LV2_Atom_Sequence_Body);
    s->body = {0, 0};
    for (int c = 0; c < notes; ++c) {
      auto* e = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<unsigned char*>(s) + sizeof(LV2_Atom) + s->atom.size);
      e->time.frames = 0;
      e->body = {3, host_.id(LV2_MIDI__MidiEvent)};
      auto* bytes = reinterpret_cast<unsigned char*>(e + 1);
      bytes[0] = static_cast<unsigned char>(0x90 | c);
      bytes[1] = static_cast<unsigned char>(60 + 3 * c);
      bytes[2] = 100;
      // The three MIDI bytes take eight so the next event stays 8-byte aligned; 16 events need 16
      // × 24 plus 16 bytes, well within strike_.
      s->atom.size += sizeof(LV2_Atom_Event) + 8;
    }
  }

  const LV2_Descriptor* d_;
  LV2_Handle handle_ = nullptr;
  Lv2Host host_;
  Buffers& music_;
  Strikes strikes_;
  std::vector<std::uint64_t> strike_, quiet_;
  std::uint32_t midiPort_ = 0;
  float controls_[2] = {0.5f, 0.0f};
};

void BM_Door(benchmark::State& state) {
  const Plugin& plugin = kPlugins[state.range(0)];
  const int block = static_cast<int>(state.range(1));
  std::string error;
  // Static, so each plug-in's module and descriptor are opened once and kept for every block size
  // of later runs.
  static std::unique_ptr<host::Module> modules[2];
  static const LV2_Descriptor* descriptors[2];
  auto& module = modules[state.range(0)];
  if (!module) module = host::Module::open(plugin.module, error);
  auto& descriptor = descriptors[state.range(0)];
  if (!descriptor) descriptor = descriptorOf(plugin.bundleObject);
  if (!module || !descriptor) return state.SkipWithError("module or bundle not found");
  Buffers buffers(block);
  VstSide vst(*module, buffers);
  Lv2Side lv2(descriptor, buffers, plugin.instrument);
  if (!vst.ok() || !lv2.ok()) return state.SkipWithError("no instance");
  // Each round renders about 16,384 frames: 512 runs of 32 frames, 4 of 4096.
  const int runs = std::max(1, 16384 / block);
  double vstFastest = 1e300, lv2Fastest = 1e300;
  for (auto _ : state) {
    vstFastest = std::min(vstFastest, vst.play(runs, plugin.instrument));
    lv2Fastest = std::min(lv2Fastest, lv2.play(runs, plugin.instrument));
  }
  state.SetLabel(plugin.name);
  state.counters["vst_ns_per_run"] = vstFastest / runs;
  state.counters["lv2_ns_per_run"] = lv2Fastest / runs;
  // The door's cost per run is the gap between the fastest rounds, so noise can make it negative.
  state.counters["door_ns_per_run"] = (lv2Fastest - vstFastest) / runs;
}
BENCHMARK(BM_Door)
    ->ArgNames({"plugin", "block"})
    ->ArgsProduct({{0, 1}, {32, 64, 512, 4096}})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plinka

BENCHMARK_MAIN();
