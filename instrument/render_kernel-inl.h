// The block renderer, written once over a vector type of L double lanes and
// compiled once per vector target (render_kernel.cpp, vector_targets.cmake),
// each copy in its own namespace so that no inline code is shared between
// differently built objects. It is meant to be included exactly once into
// each of those builds, which is why it has no include guard.
//
// Why frames can be computed L at a time without changing a bit:
// - A voice writes entry p and reads p .. p + width - 1, entries written at
//   least period - width + 1 steps earlier. Voices run in blocks only when that
//   is more than a block of frames (see modeFor), so a block that reads all
//   its entries before writing any sees exactly what the one-frame-at-a-time
//   order sees.
// - A comb line reads taps written at least length - 4 (>= 1059) calls
//   earlier; the same argument holds for its groups of frames.
// - Every lane does the scalar arithmetic in the scalar order: widen, multiply
//   by the decay in double, add in double, round to float, once per tap.
//   sum / width is divided in float: rounding the double quotient to float
//   gives the same bits, because double carries more than twice float's
//   precision.
// - Voices that are skipped add nothing to the frames' sums, where the
//   one-frame order adds their +0.0. Adding +0.0 changes nothing but a -0.0
//   (a tiny negative sum flushed to zero), so the sums can differ only in the
//   sign of a zero, and the tone filter gives the same bits and states for
//   either zero (its first section's coefficient is positive; a test holds
//   it to that).
// The tone filter is a recurrence and runs in frame order (see FilterFeed).
//
// Each unit's block form sits in a file of its own, beside the unit's
// per-sample form: string_voice_blocks-inl.h, comb_line_blocks-inl.h,
// tone_filter_blocks-inl.h (and pipelined_filter-inl.h), output_mix_blocks-inl.h.
// render_schedule-inl.h picks, per sub-block, how they run together. A
// renderer works on what a RenderView lends it, nothing else.
//
// Requires: PLINKA_KERNEL_NAMESPACE defined, and the lane traits `Lanes`
// (lanes_<target>.h) defined in plinka::PLINKA_KERNEL_NAMESPACE before this
// file is included.
// Lanes::FilterPipeline names a faster tone filter feed for many voices
// (pipelined_filter-inl.h, AVX2 targets), or is void.

#if !defined(PLINKA_KERNEL_NAMESPACE)
#error "render_kernel-inl.h: define PLINKA_KERNEL_NAMESPACE (the vector target's namespace) first"
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "instrument/audio_float.h"
#include "instrument/comb_reverb.h"
#include "instrument/output_mix.h"
#include "instrument/render_view.h"
#include "instrument/string_voice.h"
#include "instrument/tone_filter.h"

namespace plinka::PLINKA_KERNEL_NAMESPACE {

constexpr int L = Lanes::kLanes;
constexpr std::int32_t kSubBlock = 512;  // frames kept in the scratch buffers at a time (14 KB of stack)
constexpr std::int32_t kBlock = 4 * L;   // frames of a voice computed together
constexpr int kVoices = RenderView::kVoices;

inline std::int32_t minimum(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE

#include "instrument/lane_rounding-inl.h"
#include "instrument/tone_filter_blocks-inl.h"
#if defined(__AVX2__)
#include "instrument/pipelined_filter-inl.h"
#endif
#include "instrument/string_voice_blocks-inl.h"
#include "instrument/comb_line_blocks-inl.h"
#include "instrument/output_mix_blocks-inl.h"
#include "instrument/render_schedule-inl.h"
