/*
 * Keeps a fixed table of the block renderers this build has, narrowest first; callers look one up
 * by level or take the widest one the CPU supports.
 */
#include "instrument/block_renderer.h"

#include "instrument/plucked_strings.h"

namespace plinka {

void renderScalar(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    // Every voice is stepped and summed, filtered once, and that one value feeds both reverb
    // banks, each mixed with the dry signal.
    for (StringVoice& voice : strings.voices) sum += voice.step();
    const float y = tone.tick(sum);
    left[i] = PluckedStrings::mixDry(
        strings.reverbLeft.processSample(y, CombReverb::kSizeIndex, CombReverb::kLeftSide, CombReverb::kExtraTaps), y);
    right[i] = PluckedStrings::mixDry(
        strings.reverbRight.processSample(y, CombReverb::kSizeIndex, CombReverb::kRightSide, CombReverb::kExtraTaps),
        y);
  }
}

namespace {

bool always() { return true; }

#if defined(PLINKA_HAVE_X86_KERNELS)
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
bool hasAvx512() { return __builtin_cpu_supports("avx512f"); }
#endif

}  // namespace

#if defined(PLINKA_HAVE_X86_KERNELS)
void renderBlockSse2(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames);
void renderBlockAvx2(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames);
void renderBlockAvx512(PluckedStrings& strings, ToneFilter& tone, float* left, float* right, std::int32_t frames);
#endif

namespace {

// Entries run narrowest to widest, since bestLevel keeps the last supported one; the scalar
// entry's check always passes.
const RenderLevel kLevels[] = {
    {SimdLevel::kScalar, "scalar", renderScalar, always},
#if defined(PLINKA_HAVE_X86_KERNELS)
    {SimdLevel::kSse2, "sse2", renderBlockSse2, always},
    {SimdLevel::kAvx2, "avx2", renderBlockAvx2, hasAvx2},
    {SimdLevel::kAvx512, "avx512", renderBlockAvx512, hasAvx512},
#endif
};

}  // namespace

// The end is one past the table's last entry.
RenderLevels renderLevels() { return {kLevels, kLevels + sizeof kLevels / sizeof kLevels[0]}; }

const RenderLevel* findLevel(SimdLevel level) {
  for (const RenderLevel& entry : renderLevels())
    if (entry.level == level) return &entry;
  return nullptr;
}

const RenderLevel& bestLevel() {
  // Starting at the scalar entry gives a fallback; with AVX2 but no AVX-512, the loop ends on the
  // avx2 entry.
  const RenderLevel* best = kLevels;
  for (const RenderLevel& entry : renderLevels())
    if (entry.supported()) best = &entry;
  return *best;
}

}  // namespace plinka
