/*
 * Collects the selectable renderers: a scalar one that runs voices, tone filter and both comb
 * banks frame by frame, then each vector target's block renderer from the target list. Callers
 * look a target up by name or take the best supported one; list order decides which is best.
 */
#include "instrument/render_targets.h"

#include "instrument/output_mix.h"

namespace plinka {

// Per frame: sum the voices, filter, then mix each side's comb output with the filtered dry
// signal.
void renderScalar(const RenderView& view, float* left, float* right, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int v = 0; v < RenderView::kVoices; ++v) sum = AudioFloat::add(sum, view.voices[v].step());
    const float y = view.tone->tick(sum);
    left[i] = OutputMix::mix(
        view.left->processSample(y, CombReverb::kSizeIndex, CombReverb::kLeftSide, CombReverb::kExtraTaps), y);
    right[i] = OutputMix::mix(
        view.right->processSample(y, CombReverb::kSizeIndex, CombReverb::kRightSide, CombReverb::kExtraTaps), y);
  }
}

// Each vector target's renderer (render_kernel.cpp, built once per target).
#define PLINKA_VECTOR_TARGET(name, runs) \
  void renderBlock_##name(const RenderView& view, float* left, float* right, std::int32_t frames);
#include "instrument/vector_target_list.h"
#undef PLINKA_VECTOR_TARGET

namespace {

// Scalar comes first and always reports supported, so bestTarget never lacks a result.
const RenderTarget kTargets[] = {
    {"scalar", renderScalar, [] { return true; }},
#define PLINKA_VECTOR_TARGET(name, runs) {#name, renderBlock_##name, [] { return static_cast<bool>(runs); }},
#include "instrument/vector_target_list.h"
#undef PLINKA_VECTOR_TARGET
};

}  // namespace

RenderTargets renderTargets() { return {kTargets, kTargets + sizeof kTargets / sizeof kTargets[0]}; }

const RenderTarget* findTarget(std::string_view name) {
  for (const RenderTarget& entry : renderTargets())
    if (name == entry.name) return &entry;
  return nullptr;
}

// The last supported entry wins.
const RenderTarget& bestTarget() {
  const RenderTarget* best = kTargets;
  for (const RenderTarget& entry : renderTargets())
    if (entry.supported()) best = &entry;
  return *best;
}

// A null, unknown or unsupported name falls back to bestTarget.
const RenderTarget& chosenTarget(const char* requested) {
  const RenderTarget* named = requested ? findTarget(requested) : nullptr;
  return named && named->supported() ? *named : bestTarget();
}

}  // namespace plinka
