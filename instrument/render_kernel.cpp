// The block renderer of one vector target. Built once for every entry of
// vector_targets.cmake, with that entry's options and two definitions: its
// name, PLINKA_TARGET, and the header of its lane traits, PLINKA_TARGET_LANES.
// Each build lives in a namespace of its own, so that no inline code is
// shared between differently built objects.
#include <cstdint>

#if !defined(PLINKA_TARGET) || !defined(PLINKA_TARGET_LANES)
#error "render_kernel.cpp is built once per vector target: see vector_targets.cmake"
#endif

#define PLINKA_PASTE_(a, b) a##b
#define PLINKA_PASTE(a, b) PLINKA_PASTE_(a, b)
#define PLINKA_KERNEL_NAMESPACE PLINKA_PASTE(kernel_, PLINKA_TARGET)

#include PLINKA_TARGET_LANES
#include "instrument/render_kernel-inl.h"
#include "instrument/render_targets.h"

namespace plinka {

void PLINKA_PASTE(renderBlock_, PLINKA_TARGET)(const RenderView& view, float* left, float* right,
                                               std::int32_t frames) {
  PLINKA_KERNEL_NAMESPACE::renderBlock(view, left, right, frames);
}

}  // namespace plinka
