// Plinka's module beside a peer, both loaded and driven the way a host does:
// the same notes at the same block sizes, the cost of making an instance,
// and what plinka-render adds to the processing on a long file. Times are
// the thread's CPU time (a child's, for the renderer); compared cases run in
// alternation, round after round, and the fastest round of each counts.
//
// Run: build/release/bench/plinka_peer_bench. The peer is Kars, Debian's
// dpf-plugins-vst plucked string (PLINKA_PEER picks another plug-in: a VST
// 2.4 module, an LV2 bundle or URI); without it only Plinka's own figures
// are printed. Everything plays through the host library's one Player.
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
#include "host/player.h"
#include "host/plugin.h"
#include "tools/render/midi_input.h"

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

struct Libraries {
  std::unique_ptr<host::PluginLibrary> plinka, peer;
  std::string peerName;
  Libraries() {
    std::string error;
    plinka = host::PluginLibrary::open(PLINKA_MODULE_PATH, error);
    if (!plinka) std::fprintf(stderr, "plinka_peer_bench: %s\n", error.c_str());
    const char* chosen = std::getenv("PLINKA_PEER");
    const std::string path = chosen ? chosen : "/usr/lib/vst/Kars-vst.so";
    if (chosen || access(path.c_str(), R_OK) == 0) peer = host::PluginLibrary::open(path, error);
    peerName = path.substr(path.find_last_of('/') + 1);
    if (!peer) std::fprintf(stderr, "plinka_peer_bench: no peer (%s): Plinka alone\n", path.c_str());
  }
};
Libraries& libraries() {
  static Libraries l;
  return l;
}

// One instance playing `notes` notes, struck again once a second, on a
// workstation's block grid. Plinka gets one note per channel (a string
// each); a peer with one polyphonic voice bank gets them all on channel 0.
class Contender {
 public:
  Contender(host::PluginLibrary& library, int notes, int block, bool perChannel) {
    std::string error;
    host::Settings settings;
    settings.blockSize = block;
    plugin_ = library.instantiate(settings, error);
    if (!plugin_) return;
    plugin_->start();
    player_ = std::make_unique<host::Player>(*plugin_);
    player_->setTiming(host::Timing::kBlock);
    for (int n = 0; n < notes; ++n) {
      const unsigned char channel = perChannel ? static_cast<unsigned char>(n) : 0;
      const unsigned char note = static_cast<unsigned char>(notes == 1 ? 84 : 60 + 3 * n);
      strike_.push_back({0, {static_cast<unsigned char>(0x80 | channel), note, 0}});
      strike_.push_back({0, {static_cast<unsigned char>(0x90 | channel), note, 100}});
    }
  }
  bool ok() const { return plugin_ != nullptr; }

  // Renders the next `frames` frames and returns the thread CPU time they took.
  double play(std::int64_t frames) {
    while (scoreEnd_ < played_ + frames) {  // strikes written ahead, outside the timing
      for (TimedMidi m : strike_) {
        m.frame = scoreEnd_;
        score_.push_back(m);
      }
      scoreEnd_ += kRepluckFrames;
    }
    const double t0 = threadCpuNs();
    player_->play(score_, played_, played_ + frames, [](const float* const* out, int) {
      benchmark::DoNotOptimize(out[0][0]);
      return true;
    });
    played_ += frames;
    return threadCpuNs() - t0;
  }

 private:
  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Player> player_;
  host::Score strike_, score_;
  std::int64_t played_ = 0, scoreEnd_ = 0;
};

// Plinka and the peer on the same notes and blocks, a round of each in turn.
void BM_Peer(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  Libraries& l = libraries();
  if (!l.plinka) return state.SkipWithError("no module");
  Contender plinka(*l.plinka, notes, block, true);
  std::unique_ptr<Contender> peer;
  if (l.peer) peer = std::make_unique<Contender>(*l.peer, notes, block, false);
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

// What the Player adds to each call: Plinka's module played 16 notes through
// the Player, and the same notes and calls made by hand (messages of each
// block sent at their offsets, then one process call), in turn, round after
// round. Both instances come from one loaded module, so they share its
// module-wide state; that changes what they play, not what it costs.
class BareCalls {
 public:
  BareCalls(host::PluginLibrary& library, int block) : block_(block) {
    std::string error;
    host::Settings settings;
    settings.blockSize = block;
    plugin_ = library.instantiate(settings, error);
    if (!plugin_) return;
    plugin_->start();
    for (auto* v : {&in_, &out_}) v->assign(2, std::vector<float>(static_cast<std::size_t>(block)));
    inPtrs_ = {in_[0].data(), in_[1].data()};
    outPtrs_ = {out_[0].data(), out_[1].data()};
  }
  bool ok() const { return plugin_ != nullptr; }

  double play(const host::Score& score, std::int64_t frames) {
    const double t0 = threadCpuNs();
    for (std::int64_t end = played_ + frames; played_ < end; played_ += block_) {
      messages_.clear();
      for (; next_ < score.size() && score[next_].frame < played_ + block_; ++next_) {
        messages_.push_back(score[next_]);
        messages_.back().frame -= played_;
      }
      plugin_->send(messages_.data(), messages_.size());
      plugin_->process(inPtrs_.data(), outPtrs_.data(), block_);
      benchmark::DoNotOptimize(out_[0][0]);
    }
    return threadCpuNs() - t0;
  }

 private:
  int block_;
  std::unique_ptr<host::Plugin> plugin_;
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> inPtrs_, outPtrs_;
  std::vector<TimedMidi> messages_;
  std::size_t next_ = 0;
  std::int64_t played_ = 0;
};

void BM_PlayerOverhead(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  Libraries& l = libraries();
  if (!l.plinka) return state.SkipWithError("no module");
  Contender player(*l.plinka, 16, block, true);
  BareCalls bare(*l.plinka, block);
  if (!player.ok() || !bare.ok()) return state.SkipWithError("no instance");
  const std::int64_t round = std::max<std::int64_t>(8192, block) / block * block;
  host::Score strikes;  // as the Contender plays them
  for (std::int64_t at = 0; at < round * static_cast<std::int64_t>(state.max_iterations); at += kRepluckFrames) {
    for (int n = 0; n < 16; ++n) {
      const auto note = static_cast<unsigned char>(60 + 3 * n);
      strikes.push_back({at, {static_cast<unsigned char>(0x80 | n), note, 0}});
      strikes.push_back({at, {static_cast<unsigned char>(0x90 | n), note, 100}});
    }
  }
  double fastest = 1e300, bareFastest = 1e300;
  for (auto _ : state) {
    fastest = std::min(fastest, player.play(round));
    bareFastest = std::min(bareFastest, bare.play(strikes, round));
  }
  state.counters["player_ns_per_frame"] = fastest / static_cast<double>(round);
  state.counters["bare_ns_per_frame"] = bareFastest / static_cast<double>(round);
  state.counters["player_over_bare_pct"] = 100.0 * (fastest - bareFastest) / bareFastest;
}
BENCHMARK(BM_PlayerOverhead)->ArgName("block")->Arg(32)->Arg(512)->Iterations(60)->Unit(benchmark::kMillisecond);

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
  Libraries& l = libraries();
  host::PluginLibrary* library = peer ? l.peer.get() : l.plinka.get();
  if (!library) return state.SkipWithError("plug-in not found");
  double fastest = 1e300;
  long residentGrowth = 0;
  for (auto _ : state) {
    const host::ChildOutcome out = host::runInChild([library] {
      std::string error;
      const long before = residentKib();
      const double t0 = threadCpuNs();
      auto instance = library->instantiate(host::Settings{}, error);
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
  Libraries& l = libraries();
  if (!l.plinka) return state.SkipWithError("no module");
  char folder[] = "/tmp/plinka-bench-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  const std::string midi = std::string(folder) + "/long.mid", wav = std::string(folder) + "/long.wav";
  const std::vector<unsigned char> piece = longPiece();
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(piece.data()),
                                              static_cast<std::streamsize>(piece.size()));
  host::Score score;
  std::vector<std::string> warnings;
  std::string error;
  if (!render::readScore(midi, kRate, score, warnings, error)) return state.SkipWithError(error.c_str());
  const std::int64_t total = score.back().frame + 2 * kRate;  // the renderer's default two-second tail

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

    auto instance = l.plinka->instantiate(host::Settings{}, error);
    if (!instance) return state.SkipWithError(error.c_str());
    instance->start();
    host::Player player(*instance);
    const double t0 = threadCpuNs();
    player.play(score, 0, total, [](const float* const*, int) { return true; });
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
