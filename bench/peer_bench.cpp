// Plinka's module beside a peer, both loaded and driven the way a host does:
// the same notes at the same block sizes, the cost of making an instance,
// and what plinka-render adds to the processing on a long file. Times are
// the thread's CPU time (a child's, for the renderer); compared cases run in
// alternation, round after round, and the fastest round of each counts.
//
// Run: build/release/bench/plinka_peer_bench. The peer is Kars, Debian's
// dpf-plugins-vst plucked string (PLINKA_PEER=path picks another module);
// without it only Plinka's own figures are printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/vst_host.h"
#include "tools/render/midi_input.h"
#include "tools/render/render_loop.h"

namespace plinka {
namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kRepluckFrames = kRate;  // every note struck again once a second of audio

double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The core clock /proc/cpuinfo names, for cycles per frame.
double cpuGhz() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("cpu MHz", 0) == 0) return std::atof(line.substr(line.find(':') + 1).c_str()) / 1000.0;
  return 0.0;
}

struct Modules {
  std::unique_ptr<host::Module> plinka, peer;
  std::string peerName;
  Modules() {
    std::string error;
    plinka = host::Module::open(PLINKA_MODULE_PATH, error);
    if (!plinka) std::fprintf(stderr, "plinka_peer_bench: %s\n", error.c_str());
    const char* chosen = std::getenv("PLINKA_PEER");
    const std::string path = chosen ? chosen : "/usr/lib/vst/Kars-vst.so";
    if (access(path.c_str(), R_OK) == 0) peer = host::Module::open(path, error);
    peerName = path.substr(path.find_last_of('/') + 1);
    if (!peer) std::fprintf(stderr, "plinka_peer_bench: no peer (%s): Plinka alone\n", path.c_str());
  }
};
Modules& modules() {
  static Modules m;
  return m;
}

// One instance playing `notes` notes, re-struck once a second. Plinka gets
// one note per channel (a string each); a peer with one polyphonic voice
// bank gets them all on channel 0.
class Player {
 public:
  Player(const host::Module& module, int notes, int block, bool perChannel) : block_(block) {
    std::string error;
    host::HostSettings settings;
    settings.blockSize = block;
    instance_ = host::Instance::create(module, settings, error);
    if (!instance_) return;
    instance_->start();
    for (int n = 0; n < notes; ++n) {
      const unsigned char channel = perChannel ? static_cast<unsigned char>(n) : 0;
      const unsigned char note = static_cast<unsigned char>(notes == 1 ? 84 : 60 + 3 * n);
      strike_.addMidi(0, static_cast<unsigned char>(0x80 | channel), note, 0);
      strike_.addMidi(0, static_cast<unsigned char>(0x90 | channel), note, 100);
    }
    for (auto* v : {&in_, &out_}) v->assign(2, std::vector<float>(static_cast<std::size_t>(block)));
    inPtrs_ = {in_[0].data(), in_[1].data()};
    outPtrs_ = {out_[0].data(), out_[1].data()};
  }
  bool ok() const { return instance_ != nullptr; }

  // Renders `frames` frames and returns the thread CPU time they took.
  double play(std::int64_t frames) {
    const double t0 = threadCpuNs();
    for (std::int64_t done = 0; done < frames; done += block_) {
      if (sinceStrike_ >= kRepluckFrames || played_ == 0) {
        instance_->sendEvents(strike_);
        sinceStrike_ = 0;
      }
      instance_->processReplacing(inPtrs_.data(), outPtrs_.data(), block_);
      benchmark::DoNotOptimize(out_[0].data());
      sinceStrike_ += block_;
      played_ += block_;
    }
    return threadCpuNs() - t0;
  }

 private:
  int block_;
  std::unique_ptr<host::Instance> instance_;
  host::EventList strike_;
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> inPtrs_, outPtrs_;
  std::int64_t sinceStrike_ = 0, played_ = 0;
};

// Plinka and the peer on the same notes and blocks, a round of each in turn.
void BM_Peer(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  Modules& m = modules();
  if (!m.plinka) return state.SkipWithError("no module");
  Player plinka(*m.plinka, notes, block, true);
  std::unique_ptr<Player> peer;
  if (m.peer) peer = std::make_unique<Player>(*m.peer, notes, block, false);
  const std::int64_t round = std::max<std::int64_t>(8192, block) / block * block;
  double fastest = 1e300, peerFastest = 1e300;
  for (auto _ : state) {
    fastest = std::min(fastest, plinka.play(round));
    if (peer && peer->ok()) peerFastest = std::min(peerFastest, peer->play(round));
  }
  const double perFrame = fastest / static_cast<double>(round);
  state.counters["plinka_ns_per_frame"] = perFrame;
  if (const double ghz = cpuGhz(); ghz > 0) state.counters["plinka_cycles_per_frame"] = perFrame * ghz;
  if (peer && peer->ok()) {
    state.counters["peer_ns_per_frame"] = peerFastest / static_cast<double>(round);
    state.counters["peer_over_plinka"] = peerFastest / fastest;  // above 1: Plinka is faster
  }
}
BENCHMARK(BM_Peer)
    ->ArgNames({"notes", "block"})
    ->ArgsProduct({{1, 4, 16}, {32, 64, 512, 4096}})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// Resident pages of this process, in KiB.
long residentKib() {
  long size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Making an instance as a host does (entry, open, rate, block size, resume),
// each in a fresh child, so that neither the allocator's reuse nor pages
// left resident by the last one flatter the next.
void create(benchmark::State& state, bool peer) {
  Modules& m = modules();
  const host::Module* module = peer ? m.peer.get() : m.plinka.get();
  if (!module) return state.SkipWithError("module not found");
  double fastest = 1e300;
  long residentGrowth = 0;
  for (auto _ : state) {
    const host::ChildOutcome out = host::runInChild([module] {
      std::string error;
      const long before = residentKib();
      const double t0 = threadCpuNs();
      auto instance = host::Instance::create(*module, host::HostSettings{}, error);
      if (instance) instance->start();
      const double t1 = threadCpuNs();
      return std::to_string(t1 - t0) + " " + std::to_string(residentKib() - before);
    });
    if (!out.ok()) return state.SkipWithError(out.describe().c_str());
    double ns = 0;
    long kib = 0;
    std::sscanf(out.output.c_str(), "%lf %ld", &ns, &kib);
    fastest = std::min(fastest, ns);
    residentGrowth = std::max(residentGrowth, kib);
  }
  state.counters["create_us"] = fastest / 1000.0;
  state.counters["resident_kib"] = static_cast<double>(residentGrowth);
}
void BM_CreatePlinka(benchmark::State& state) { create(state, false); }
void BM_CreatePeer(benchmark::State& state) { create(state, true); }
BENCHMARK(BM_CreatePlinka)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePeer)->Iterations(15)->Unit(benchmark::kMillisecond);

// A long piece for sixteen strings: a note on some channel every 60 to 400
// ticks (of 960 a second) for ten minutes, the same every run.
std::vector<unsigned char> longPiece() {
  std::vector<unsigned char> track;
  auto vlq = [&](std::uint32_t n) {
    unsigned char bytes[5];
    int k = 0;
    do bytes[k++] = static_cast<unsigned char>(n & 0x7F);
    while ((n >>= 7) != 0);
    while (k-- > 0) track.push_back(static_cast<unsigned char>(bytes[k] | (k ? 0x80 : 0)));
  };
  std::uint32_t seed = 1;
  auto next = [&seed](std::uint32_t range) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % range; };
  for (std::uint32_t tick = 0; tick < 600 * 960;) {
    const std::uint32_t delta = 60 + next(341);
    tick += delta;
    vlq(delta);
    track.push_back(static_cast<unsigned char>(0x90 | next(16)));
    track.push_back(static_cast<unsigned char>(40 + next(61)));
    track.push_back(100);
  }
  for (unsigned char b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const std::uint32_t n = static_cast<std::uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<unsigned char>(n >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// plinka-render's CPU time (user and system, as a child) on the long piece,
// against the same module calls made bare in this thread: its share of the
// renderer's time is what reading, writing and the rest add.
void BM_RendererOverhead(benchmark::State& state) {
  Modules& m = modules();
  if (!m.plinka) return state.SkipWithError("no module");
  char folder[] = "/tmp/plinka-bench-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  const std::string midi = std::string(folder) + "/long.mid", wav = std::string(folder) + "/long.wav";
  const std::vector<unsigned char> piece = longPiece();
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(piece.data()),
                                              static_cast<std::streamsize>(piece.size()));
  render::Score score;
  std::vector<std::string> warnings;
  std::string error;
  if (!render::readScore(midi, kRate, score, warnings, error)) return state.SkipWithError(error.c_str());
  const std::int64_t total = score.lastFrame + 2 * kRate;  // the renderer's default two-second tail

  double renderFastest = 1e300, bareFastest = 1e300;
  for (auto _ : state) {
    const char* argv[] = {PLINKA_RENDER_PATH, "--quiet", "--plugin", PLINKA_MODULE_PATH, midi.c_str(), wav.c_str(),
                          nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return state.SkipWithError("cannot start plinka-render");
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("plinka-render failed");
    renderFastest = std::min(renderFastest, (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
                                                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3);

    auto instance = host::Instance::create(*m.plinka, host::HostSettings{}, error);
    if (!instance) return state.SkipWithError(error.c_str());
    instance->start();
    const double t0 = threadCpuNs();
    render::renderScore(*instance, score, total, [](const float* const*, int) { return true; }, {});
    bareFastest = std::min(bareFastest, threadCpuNs() - t0);
  }
  unlink(midi.c_str());
  unlink(wav.c_str());
  rmdir(folder);
  state.counters["render_s"] = renderFastest / 1e9;
  state.counters["bare_s"] = bareFastest / 1e9;
  state.counters["overhead_pct"] = 100.0 * (renderFastest - bareFastest) / renderFastest;
}
BENCHMARK(BM_RendererOverhead)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace plinka

BENCHMARK_MAIN();
