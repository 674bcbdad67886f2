// Plays a score into a started instance, block by block.
#pragma once

#include <cstdint>
#include <functional>

#include "host/vst_host.h"
#include "tools/render/midi_input.h"

namespace plinka::render {

// Receives every rendered block, one pointer per output channel. Returning
// false stops the render.
using BlockSink = std::function<bool(const float* const* channels, int frames)>;
using ProgressSink = std::function<void(std::int64_t framesDone)>;

// Renders frames [0, totalFrames); messages after that are not sent. A block never spans a message: blocks are
// cut at each message's frame and the message is sent just before the block
// that starts there, with deltaFrames 0. Modules that read only the start of
// a list (or ignore deltaFrames) therefore still play on the exact frame, and
// the result does not depend on the block size. Blocks are at most the
// instance's blockSize. Returns false when the sink stopped it.
bool renderScore(host::Instance& instance, const Score& score, std::int64_t totalFrames,
                 const BlockSink& sink, const ProgressSink& progress);

}  // namespace plinka::render
