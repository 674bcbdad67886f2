// Renders a block of the instrument's audio path: sixteen voices, the tone
// filter and both comb banks. Several builds of the same code exist, one per
// vector width; all give the same bits, and the widest one this CPU runs is
// picked when an instrument is created.
#pragma once

#include <cstdint>

#include "instrument/comb_reverb.h"
#include "instrument/string_voice.h"
#include "instrument/tone_filter.h"

struct BlockState {
  StringVoice* voices;  // 16
  CombReverb* left;
  CombReverb* right;
  ToneFilter* tone;
};

enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

using BlockRenderer = void (*)(BlockState& state, float* left, float* right, std::int32_t frames);

// The plain per-sample path: every voice stepped, every comb call made.
void renderScalar(BlockState& state, float* left, float* right, std::int32_t frames);

bool simdLevelSupported(SimdLevel level);
SimdLevel bestSimdLevel();
BlockRenderer rendererFor(SimdLevel level);  // null when the CPU cannot run it
