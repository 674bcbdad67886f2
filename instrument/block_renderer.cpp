#include "instrument/block_renderer.h"

#include <initializer_list>

void renderBlockSse2(BlockState& state, float* left, float* right, std::int32_t frames);
void renderBlockAvx2(BlockState& state, float* left, float* right, std::int32_t frames);
void renderBlockAvx512(BlockState& state, float* left, float* right, std::int32_t frames);

void renderScalar(BlockState& state, float* left, float* right, std::int32_t frames) {
  ToneFilter& tone = *state.tone;
  for (std::int32_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int v = 0; v < 16; ++v) sum += state.voices[v].step();
    const float y = tone.tick(sum);
    const double dry = 0.005 * static_cast<double>(y);
    left[i] = static_cast<float>(static_cast<double>(state.left->processSample(y, 0, 0, 2)) + dry);
    right[i] = static_cast<float>(static_cast<double>(state.right->processSample(y, 0, 1, 2)) + dry);
  }
}

#if defined(PLINKA_HAVE_X86_KERNELS)
bool simdLevelSupported(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
    case SimdLevel::kSse2: return true;
    case SimdLevel::kAvx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::kAvx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
}

BlockRenderer rendererFor(SimdLevel level) {
  if (!simdLevelSupported(level)) return nullptr;
  switch (level) {
    case SimdLevel::kScalar: return renderScalar;
    case SimdLevel::kSse2: return renderBlockSse2;
    case SimdLevel::kAvx2: return renderBlockAvx2;
    case SimdLevel::kAvx512: return renderBlockAvx512;
  }
  return nullptr;
}
#else
bool simdLevelSupported(SimdLevel level) { return level == SimdLevel::kScalar; }
BlockRenderer rendererFor(SimdLevel level) { return level == SimdLevel::kScalar ? renderScalar : nullptr; }
#endif

SimdLevel bestSimdLevel() {
  for (SimdLevel level : {SimdLevel::kAvx512, SimdLevel::kAvx2, SimdLevel::kSse2})
    if (simdLevelSupported(level)) return level;
  return SimdLevel::kScalar;
}
