// The tone filter's block forms: a sub-block's filter run a few frames at a
// time between other work (the feeds). Part of the block renderer: included
// by render_kernel-inl.h into a vector target's namespace; no include guard.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

// What every feed shares: its buffers, and how far and in how big steps it
// may run.
class FeedBase {
 public:
  FeedBase(ToneFilter* tone, const float* in, float* out, std::int32_t frames)
      : tone_(tone), in_(in), out_(out), frames_(frames) {}

  // Whether the feed takes its steps between the links of the voices' blocks
  // (see links) rather than after each block.
  static constexpr bool kWithinBlocks = false;

  // Before the first step: how many voices the filter runs alongside.
  inline void plan(int working) { step_ = working > 0 ? (kBlock + working - 1) / working : kBlock; }

 protected:
  ToneFilter* tone_;
  const float* in_;
  float* out_;
  std::int32_t frames_;
  std::int32_t step_ = 1;
  std::int32_t ready_ = 0;
};

// The tone filter of one sub-block, run a few frames at a time. It is a
// recurrence, bound by the latency of its chain of dependent operations; run
// in small steps between the voices' independent work, it costs little more
// than that work alone. It trails the voices by one block of frames:
// setReady() tells how far their sum is complete. It is fed between their
// blocks' links too, or only after each block where it has little to
// overlap there (see Strategy).
template <bool WithinBlocks>
class FilterFeed : public FeedBase {
 public:
  using FeedBase::FeedBase;
  static constexpr bool kWithinBlocks = WithinBlocks;

  // Frames [0, ready) of the input are final.
  inline void setReady(std::int32_t ready) { ready_ = minimum(ready, frames_); }
  inline void advance() { run(minimum(done_ + step_, ready_)); }
  inline void finish() { run(frames_); }

 private:
  // The states live in registers for the run: through the pointer, every
  // store to out[] could alias them and would force a reload per frame.
  inline void run(std::int32_t end) {
    ToneFilter local = *tone_;
    for (; done_ < end; ++done_) out_[done_] = local.tick(in_[done_]);
    *tone_ = local;
  }

  std::int32_t done_ = 0;
};

// For voices rendered with no tone filter to feed.
struct NoFeed {
  static constexpr bool kWithinBlocks = false;
  void plan(int) {}
  void setReady(std::int32_t) {}
  void advance() {}
  void finish() {}
};

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
