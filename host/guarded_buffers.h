// Channel buffers for a host that checks what a module does with them. Each
// channel lies between two guard zones, and every sample, guards included,
// starts out holding a sentinel: a signalling NaN with a payload that no
// arithmetic produces. After a call, a sample that still holds the sentinel
// was not written, a sentinel changed into another NaN was read and added to
// (accumulated instead of replaced), and a guard or a frame beyond the call's
// length that lost its sentinel was written out of bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace plinka::host {

class GuardedBuffers {
 public:
  static constexpr std::uint32_t kSentinelBits = 0x7FA00BADu;
  static constexpr int kGuardFrames = 256;

  static float sentinel();
  static bool isSentinel(float sample);

  // `channels` buffers of `capacity` frames each, and one spare channel
  // behind them (see pointers()). All filled with the sentinel.
  GuardedBuffers(int channels, int capacity);

  int channels() const { return channels_; }
  int capacity() const { return capacity_; }

  // channels() pointers, then one to the spare channel: a module that takes
  // more channels than it declares writes there instead of into memory of
  // the host's.
  float** pointers() { return pointers_.data(); }
  float* channel(int c) { return pointers_[static_cast<std::size_t>(c)]; }
  const float* channel(int c) const { return pointers_[static_cast<std::size_t>(c)]; }

  void fillSentinel();                   // everything, guards and spare included
  void fill(int channel, float value);   // frames [0, capacity) of one channel

  struct Stray {
    int channel;      // channels() for the spare channel
    long long frame;  // relative to the channel's first frame; negative in the front guard
  };
  // The first sample outside frames [0, frames) of the channels, or anywhere
  // in the spare channel, that no longer holds the sentinel.
  std::optional<Stray> firstWriteOutside(int frames) const;

 private:
  int channels_;
  int capacity_;
  std::size_t stride_;
  std::vector<float> storage_;
  std::vector<float*> pointers_;
};

}  // namespace plinka::host
