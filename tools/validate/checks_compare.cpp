// Block-size independence and threads.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "tools/validate/checks.h"
#include "tools/validate/checked_player.h"
#include "tools/validate/texts.h"

namespace plinka::validate {

void checkBlockSizeIndependence(Context& ctx) {
  Report& report = ctx.report();
  if (!ctx.options().blockIndependent) {
    report.skip("the module's own claim: run with --block-independent to check it");
    return;
  }
  // Every event falls on the first frame of a call, whatever the block size
  // (calls are cut there), so even a module that takes events only at the
  // start of a block must give the same audio.
  constexpr std::int64_t kFrames = 3 * 44100 / 2;
  constexpr int kReference = 512;
  const host::Score score = noteScore(ctx, kFrames, true);
  report.stage("block " + std::to_string(kReference));
  const std::string reference = renderIsolated(ctx, "block 512", score, kFrames, kReference, false);
  const std::string again = renderIsolated(ctx, "block 512 again", score, kFrames, kReference, false);
  report.count(2);
  const std::string noise = firstDifference(reference, again);
  if (!noise.empty()) {
    report.fault("two renders at block 512 in fresh processes differ (" + noise +
                 "): a module that claims block-size independence must render the same input the same way");
    return;
  }
  int same = 0;
  for (int block : kBlockSizes) {
    if (block == kReference) continue;
    report.stage("block " + std::to_string(block));
    const std::string other = renderIsolated(ctx, "block " + std::to_string(block), score, kFrames, block, false);
    report.count();
    const std::string diff = firstDifference(reference, other);
    if (diff.empty()) {
      ++same;
    } else {
      report.fault("block " + std::to_string(block) + " differs from block 512 at " + diff +
                   ": the module claims the same audio whatever the block size");
    }
  }
  report.note(std::to_string(same + 1) + " block sizes from 1 to 8192 give the same " + std::to_string(kFrames) +
              " frames to the bit, each in a fresh process");
}

namespace {

// One instance played on a thread of its own.
struct Voice {
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<CheckedPlayer> player;
  host::Score score;
};

// Two instances made here, played at the same time on two threads.
void twoInstances(Context& ctx, int round, std::int64_t frames, AudioTally& tally) {
  ctx.report().stage("two instances on two threads, round " + std::to_string(round + 1));
  Voice voices[2];
  for (int v = 0; v < 2; ++v) {
    voices[v].plugin = ctx.create(host::Settings{44100.0, 256});
    voices[v].plugin->start();
    voices[v].player = std::make_unique<CheckedPlayer>(*voices[v].plugin, 256, ctx.info().synth);
    voices[v].player->setLabel("instance " + std::to_string(v + 1) + " on its own thread");
    voices[v].score = noteScore(ctx, frames, true);
  }
  std::thread a([&] { voices[0].player->play(voices[0].score, frames, 256); });
  std::thread b([&] { voices[1].player->play(voices[1].score, frames, 256); });
  a.join();
  b.join();
  for (Voice& v : voices) {
    tally.merge(v.player->tally());
    v.player.reset();
    v.plugin.reset();
  }
  ctx.report().count(2);
}

// Two whole lives at once: entry, start, play, stop and close on each
// thread. LV2 lets no two of instantiate(), activate(), deactivate() and
// cleanup() run at once, even for two instances: those take turns, and only
// the run() calls overlap.
void twoLives(Context& ctx, int round, AudioTally& tally) {
  ctx.report().stage("two lives on two threads, round " + std::to_string(round + 1));
  AudioTally tallies[2];
  std::string errors[2];
  const host::Score scores[2] = {noteScore(ctx, 4096, false), noteScore(ctx, 4096, false)};
  host::PluginLibrary& library = ctx.library();
  const bool lv2 = ctx.lv2();
  const bool synth = ctx.info().synth;
  std::mutex instantiation;
  auto turn = [&] { return lv2 ? std::unique_lock<std::mutex>(instantiation) : std::unique_lock<std::mutex>(); };
  auto life = [&](int v) {
    std::unique_ptr<host::Plugin> plugin;
    {
      auto lock = turn();
      plugin = library.instantiate(host::Settings{44100.0, 512}, errors[v]);
      if (!plugin) return;
      errors[v].clear();
      plugin->start();
    }
    CheckedPlayer player(*plugin, 512, synth);
    player.setLabel("a life on its own thread");
    player.play(scores[v], 4096, 512);
    tallies[v] = player.tally();
    auto lock = turn();
    plugin->stop();
    plugin.reset();
  };
  std::thread a(life, 0);
  std::thread b(life, 1);
  a.join();
  b.join();
  for (int v = 0; v < 2; ++v) {
    if (!errors[v].empty()) throw Failure("an instance made on a second thread: " + errors[v]);
    tally.merge(tallies[v]);
  }
  ctx.report().count(2);
}

// The audio thread plays while another thread reads, as an editor or a
// host's parameter list does, and automates. VST 2.4 only: an LV2 host
// writes its control ports between run() calls, on the audio thread.
void parametersFromAnotherThread(Context& ctx, std::int64_t frames, AudioTally& tally) {
  const ModuleInfo& info = ctx.info();
  ctx.report().stage("reading and automating from a second thread while playing");
  auto plugin = ctx.create(host::Settings{44100.0, 64});
  host::Instance& instance = record(*plugin);
  instance.start();
  CheckedPlayer player(*plugin, 64, info.synth);
  player.setLabel("parameters read and set from a second thread");
  const host::Score score = noteScore(ctx, frames, true);
  std::atomic<bool> done{false};
  std::uint32_t seed = static_cast<std::uint32_t>(ctx.rng()());
  std::thread editor([&] {
    std::minstd_rand r(seed);
    char text[1024];
    AEffect* e = instance.effect();
    while (!done.load(std::memory_order_relaxed)) {
      const VstInt32 p = static_cast<VstInt32>(r() % static_cast<unsigned>(info.numParams));
      e->getParameter(e, p);
      e->setParameter(e, p, static_cast<float>(r() % 1001) / 1000.0f);
      instance.dispatch(effGetParamDisplay, p, 0, text);
      instance.dispatch(effGetParamName, p, 0, text);
    }
  });
  player.play(score, frames, 64);
  done = true;
  editor.join();
  tally.merge(player.tally());
  ctx.report().count();
}

}  // namespace

void checkThreads(Context& ctx) {
  Report& report = ctx.report();
  const int rounds = ctx.level() >= 4 ? 8 : ctx.level() == 3 ? 4 : 2;
  constexpr std::int64_t kFrames = 22050;
  AudioTally tally;
  for (int round = 0; round < rounds; ++round) twoInstances(ctx, round, kFrames, tally);
  for (int round = 0; round < rounds; ++round) twoLives(ctx, round, tally);
  const bool editor = ctx.level() >= 3 && ctx.info().numParams > 0 && !ctx.lv2();
  if (editor) parametersFromAnotherThread(ctx, kFrames, tally);
  tally.reportTo(report, ctx.info().format);
  std::string lv2;
  if (ctx.lv2()) {
    lv2 = " (instantiate() to cleanup() taking turns, as LV2 asks";
    if (ctx.level() >= 3 && ctx.info().numParams > 0) {
      lv2 += "; no second thread on the controls, which an LV2 host sets between runs";
    }
    lv2 += ")";
  }
  report.note(std::to_string(rounds) + " rounds of two instances played at once, " + std::to_string(rounds) +
              " of two whole lives at once" + (editor ? ", parameters from a second thread" : "") + lv2);
}

}  // namespace plinka::validate
