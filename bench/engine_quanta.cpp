/*
 * Implements the exported quanta entry points over one PluckedStrings engine. create checks the
 * target index, builds the engine, sets its render target and plucks every string. run renders
 * whole quanta into the two member buffers, replucking first whenever sincePluck has reached
 * kRepluckFrames. free deletes the work with its engine.
 */
#include "bench/engine_quanta.h"

#include <memory>
#include <new>

#include "instrument/plucked_strings.h"

using plinka::quanta::kQuantum;
using plinka::quanta::kRepluckFrames;
static_assert(plinka::quanta::kStrings == plinka::PluckedStrings::kNumVoices, "every string rings");

struct PlinkaQuanta {
  std::unique_ptr<plinka::PluckedStrings> strings;
  float left[kQuantum];
  float right[kQuantum];
  int sincePluck = 0;

  void pluck() {
    for (int c = 0; c < plinka::quanta::kStrings; ++c) strings->pluck(c, plinka::quanta::note(c));
    sincePluck = 0;
  }
};

int plinka_quanta_targets() { return static_cast<int>(plinka::renderTargets().size()); }

const char* plinka_quanta_target_name(int target) {
  if (target < 0 || target >= plinka_quanta_targets()) return "";
  return plinka::renderTargets().begin()[target].name;
}

PlinkaQuanta* plinka_quanta_create(int target) {
  if (target < 0 || target >= plinka_quanta_targets()) return nullptr;
  auto* work = new (std::nothrow) PlinkaQuanta;
  if (!work) return nullptr;
  work->strings.reset(new (std::nothrow) plinka::PluckedStrings);
  // A target this machine cannot run fails setTarget; the partly built work is deleted and null
  // returned.
  if (!work->strings || !work->strings->setTarget(plinka::renderTargets().begin()[target])) {
    delete work;
    return nullptr;
  }
  work->pluck();
  return work;
}

void plinka_quanta_run(PlinkaQuanta* work, int quanta) {
  for (int q = 0; q < quanta; ++q) {
    // With 128-frame quanta the count reaches 48,000 after 375 quanta, so the 376th plucks first.
    if (work->sincePluck >= kRepluckFrames) work->pluck();
    work->strings->render(work->left, work->right, kQuantum);
    work->sincePluck += kQuantum;
  }
}

void plinka_quanta_free(PlinkaQuanta* work) { delete work; }
