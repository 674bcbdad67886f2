// The ways to render a block of the instrument's audio path: the plain
// per-sample path and the block renderer built once per vector target (the
// list is vector_targets.cmake). All give the same bits; the widest target
// this CPU runs is picked when an instrument is created, and the tests and the
// benchmark go through them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "instrument/render_view.h"

namespace plinka {

using BlockRenderer = void (*)(const RenderView& view, float* left, float* right, std::int32_t frames);

struct RenderTarget {
  const char* name;  // "scalar", or the vector target's name in vector_targets.cmake
  BlockRenderer renderer;
  bool (*supported)();  // whether this CPU can run it
};

// Every target this build has, from the plain path to the widest vectors.
struct RenderTargets {
  const RenderTarget* first;
  const RenderTarget* last;
  const RenderTarget* begin() const { return first; }
  const RenderTarget* end() const { return last; }
  std::size_t size() const { return static_cast<std::size_t>(last - first); }
};
RenderTargets renderTargets();

// The target of that name, or null when this build does not have it.
const RenderTarget* findTarget(std::string_view name);
// The widest target this CPU runs.
const RenderTarget& bestTarget();
// The target named `requested` when this CPU runs it, else the widest it
// runs: how a name given from outside (PLINKA_TARGET) picks one.
const RenderTarget& chosenTarget(const char* requested);

// The plain per-sample path: every voice stepped, every comb call made.
void renderScalar(const RenderView& view, float* left, float* right, std::int32_t frames);

}  // namespace plinka
