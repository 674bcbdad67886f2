// Block-size independence and threads.
#include <algorithm>
#include <atomic>
#include <thread>

#include "tools/validate/checks.h"
#include "tools/validate/player.h"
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
  const Score score = noteScore(ctx, kFrames, true);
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
  std::unique_ptr<host::Instance> instance;
  std::unique_ptr<Player> player;
  Score score;
};

}  // namespace

void checkThreads(Context& ctx) {
  Report& report = ctx.report();
  const int rounds = ctx.level() >= 4 ? 8 : ctx.level() == 3 ? 4 : 2;
  constexpr std::int64_t kFrames = 22050;
  AudioTally tally;

  // Two instances made here, played at the same time on two threads.
  for (int round = 0; round < rounds; ++round) {
    report.stage("two instances on two threads, round " + std::to_string(round + 1));
    Voice voices[2];
    for (int v = 0; v < 2; ++v) {
      voices[v].instance = ctx.create(host::HostSettings{44100.0f, 256});
      voices[v].instance->start();
      voices[v].player = std::make_unique<Player>(*voices[v].instance, 256);
      voices[v].player->setLabel("instance " + std::to_string(v + 1) + " on its own thread");
      voices[v].score = noteScore(ctx, kFrames, true);
    }
    std::thread a([&] { voices[0].player->play(voices[0].score, kFrames, 256); });
    std::thread b([&] { voices[1].player->play(voices[1].score, kFrames, 256); });
    a.join();
    b.join();
    for (Voice& v : voices) {
      tally.merge(v.player->tally());
      v.player.reset();
      v.instance->close();
    }
    report.count(2);
  }

  // Two whole lives at once: entry, start, play, stop and close on each thread.
  const ModuleInfo& info = ctx.info();
  for (int round = 0; round < rounds; ++round) {
    report.stage("two lives on two threads, round " + std::to_string(round + 1));
    AudioTally tallies[2];
    std::string errors[2];
    Score scores[2] = {noteScore(ctx, 4096, false), noteScore(ctx, 4096, false)};
    host::Module& module = ctx.module();
    auto life = [&](int v) {
      std::string error;
      auto instance = host::Instance::create(module, host::HostSettings{44100.0f, 512}, error);
      if (!instance) {
        errors[v] = error;
        return;
      }
      instance->start();
      Player player(*instance, 512);
      player.setLabel("a life on its own thread");
      player.play(scores[v], 4096, 512);
      tallies[v] = player.tally();
      instance->close();
    };
    std::thread a(life, 0);
    std::thread b(life, 1);
    a.join();
    b.join();
    for (int v = 0; v < 2; ++v) {
      if (!errors[v].empty()) throw Failure("an instance made on a second thread: " + errors[v]);
      tally.merge(tallies[v]);
    }
    report.count(2);
  }

  // The audio thread plays while another thread reads, as an editor or a
  // host's parameter list does, and automates.
  if (ctx.level() >= 3 && info.numParams > 0) {
    report.stage("reading and automating from a second thread while playing");
    auto instance = ctx.create(host::HostSettings{44100.0f, 64});
    instance->start();
    Player player(*instance, 64);
    player.setLabel("parameters read and set from a second thread");
    const Score score = noteScore(ctx, kFrames, true);
    std::atomic<bool> done{false};
    std::uint32_t seed = static_cast<std::uint32_t>(ctx.rng()());
    std::thread editor([&] {
      std::minstd_rand r(seed);
      char text[1024];
      AEffect* e = instance->effect();
      while (!done.load(std::memory_order_relaxed)) {
        const VstInt32 p = static_cast<VstInt32>(r() % static_cast<unsigned>(info.numParams));
        e->getParameter(e, p);
        e->setParameter(e, p, static_cast<float>(r() % 1001) / 1000.0f);
        instance->dispatch(effGetParamDisplay, p, 0, text);
        instance->dispatch(effGetParamName, p, 0, text);
      }
    });
    player.play(score, kFrames, 64);
    done = true;
    editor.join();
    tally.merge(player.tally());
    report.count();
  }
  tally.reportTo(report);
  report.note(std::to_string(rounds) + " rounds of two instances played at once, " + std::to_string(rounds) +
              " of two whole lives at once" + (ctx.level() >= 3 && info.numParams > 0 ? ", parameters from a second thread" : ""));
}

}  // namespace plinka::validate
