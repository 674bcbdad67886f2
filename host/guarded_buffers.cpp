/*
 * Lays out channels + 1 rows of stride_ floats, each being a front guard, capacity frames and a
 * back guard. pointers_ point past each front guard, so negative indices reach into the guard.
 * Every float starts as the sentinel, and the host checks its bits afterwards with
 * firstWriteOutside.
 */
#include "host/guarded_buffers.h"

#include <algorithm>
#include <cstring>

namespace plinka::host {

// memcpy yields a float with exactly these bits, leaving the signalling NaN's payload untouched.
float GuardedBuffers::sentinel() {
  float f;
  std::memcpy(&f, &kSentinelBits, sizeof f);
  return f;
}

// Compares bits, because NaN never compares equal to anything with ==.
bool GuardedBuffers::isSentinel(float sample) {
  std::uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits == kSentinelBits;
}

GuardedBuffers::GuardedBuffers(int channels, int capacity)
    : channels_(std::max(channels, 0)),
      capacity_(std::max(capacity, 0)),
      stride_(static_cast<std::size_t>(capacity_) + 2 * kGuardFrames) {
  // For example, 2 channels of 512 frames give a stride of 1024 and 3 rows, 3072 floats in all.
  storage_.resize(stride_ * static_cast<std::size_t>(channels_ + 1));
  pointers_.resize(static_cast<std::size_t>(channels_ + 1));
  for (std::size_t c = 0; c < pointers_.size(); ++c) pointers_[c] = storage_.data() + c * stride_ + kGuardFrames;
  fillSentinel();
}

void GuardedBuffers::fillSentinel() { std::fill(storage_.begin(), storage_.end(), sentinel()); }

void GuardedBuffers::fill(int c, float value) {
  float* p = channel(c);
  std::fill(p, p + capacity_, value);
}

std::optional<GuardedBuffers::Stray> GuardedBuffers::firstWriteOutside(int frames) const {
  // Clamped so that a count beyond capacity cannot skip the back guard.
  frames = std::clamp(frames, 0, capacity_);
  for (int c = 0; c <= channels_; ++c) {
    const float* p = channel(c);
    // With frames 100 and capacity 512, a channel is scanned over frames -256..-1 and 100..767;
    // the spare channel also from frame 0.
    const long long from = c == channels_ ? 0 : frames;
    for (long long i = -kGuardFrames; i < 0; ++i) {
      if (!isSentinel(p[i])) return Stray{c, i};
    }
    for (long long i = from; i < capacity_ + kGuardFrames; ++i) {
      if (!isSentinel(p[i])) return Stray{c, i};
    }
  }
  return std::nullopt;
}

}  // namespace plinka::host
