// The ways to render a block of the instrument's audio path: the plain
// per-sample path and one build of the block renderer per vector width. All
// give the same bits; the widest one this CPU runs is picked when an
// instrument is created, and the tests and the benchmark go through them all.
#pragma once

#include <cstdint>

namespace plinka {

class PluckedStrings;
class ToneFilter;

enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

using BlockRenderer = void (*)(PluckedStrings& strings, ToneFilter& tone, float* left, float* right,
                               std::int32_t frames);

struct RenderLevel {
  SimdLevel level;
  const char* name;
  BlockRenderer renderer;
  bool (*supported)();  // whether this CPU can run it
};

// Every level this build has, from the plain path to the widest vectors.
struct RenderLevels {
  const RenderLevel* first;
  const RenderLevel* last;
  const RenderLevel* begin() const { return first; }
  const RenderLevel* end() const { return last; }
};
RenderLevels renderLevels();

// The level's entry, or null when this build does not have it.
const RenderLevel* findLevel(SimdLevel level);
// The widest level this CPU runs.
const RenderLevel& bestLevel();

// The plain per-sample path: every voice stepped, every comb call made.
void renderScalar(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames);

}  // namespace plinka
