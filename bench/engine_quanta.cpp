#include "bench/engine_quanta.h"

#include <memory>
#include <new>

#include "instrument/plucked_strings.h"

namespace {

constexpr int kQuantum = 128;
constexpr int kRepluckFrames = 48000;

}  // namespace

struct PlinkaQuanta {
  std::unique_ptr<plinka::PluckedStrings> strings;
  float left[kQuantum];
  float right[kQuantum];
  int sincePluck = 0;

  // The spread of the native benchmark (bench/plinka_bench.cpp): notes 96 to 126.
  void pluck() {
    for (int c = 0; c < plinka::PluckedStrings::kNumVoices; ++c) strings->pluck(c, 96 + 2 * c);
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
  if (!work->strings || !work->strings->setTarget(plinka::renderTargets().begin()[target])) {
    delete work;
    return nullptr;
  }
  work->pluck();
  return work;
}

void plinka_quanta_run(PlinkaQuanta* work, int quanta) {
  for (int q = 0; q < quanta; ++q) {
    if (work->sincePluck >= kRepluckFrames) work->pluck();
    work->strings->render(work->left, work->right, kQuantum);
    work->sincePluck += kQuantum;
  }
}

void plinka_quanta_free(PlinkaQuanta* work) { delete work; }
