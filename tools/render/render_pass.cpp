#include "tools/render/render_pass.h"

#include <algorithm>
#include <cmath>

namespace plinka::render {

namespace {

// Counts the frames past the end in which every written channel is quiet,
// and says where the quiet second closes. A NaN is not quiet.
class QuietWatch {
 public:
  QuietWatch(std::int64_t from, std::int64_t needed) : from_(from), needed_(std::max<std::int64_t>(needed, 1)) {}

  // Frames [at, at + frames) of `channels`: how many of them the render
  // keeps, up to the frame that closes the quiet second.
  template <typename Sample>
  int keep(const Sample* const* channels, std::size_t count, std::int64_t at, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (at + i < from_) continue;
      bool quiet = true;
      for (std::size_t c = 0; c < count && quiet; ++c) quiet = std::fabs(channels[c][i]) <= kQuietLevel;
      run_ = quiet ? run_ + 1 : 0;
      if (run_ >= needed_) {
        done_ = true;
        return i + 1;
      }
    }
    return frames;
  }
  bool done() const { return done_; }

 private:
  std::int64_t from_;
  std::int64_t needed_;
  std::int64_t run_ = 0;
  bool done_ = false;
};

template <typename Sample, typename Play>
bool playAs(host::Player& player, const host::Score& score, const PassPlan& plan, const BlockWriter<Sample>& write,
            PassResult& result, const Play& play) {
  host::Plugin& plugin = player.plugin();
  result = PassResult{};
  const std::int64_t total = plan.end + plan.tail;  // written frames, at most
  std::vector<const Sample*> picked(plan.picked.size());
  QuietWatch watch(plan.end, plan.sampleRate);
  bool first = true, failed = false, finished = total <= 0;
  std::int64_t position = 0;  // frames the plug-in has processed

  const auto sink = [&](const Sample* const* outputs, int frames) {
    if (first) {
      result.latency = plan.compensate ? std::max(plugin.latency(), 0) : 0;
      first = false;
    }
    const std::int64_t start = position;
    position += frames;
    // The latency's frames go unwritten; `at` is the written frame the rest starts on.
    const int offset = static_cast<int>(std::clamp<std::int64_t>(result.latency - start, 0, frames));
    const std::int64_t at = start + offset - result.latency;
    int keep = static_cast<int>(std::min<std::int64_t>(frames - offset, total - at));
    for (std::size_t c = 0; c < picked.size(); ++c) picked[c] = outputs[plan.picked[c]] + offset;
    if (plan.untilQuiet) keep = watch.keep(picked.data(), picked.size(), at, keep);
    if (keep > 0 && !write(picked.data(), keep)) {
      failed = true;
      return false;
    }
    result.written += std::max(keep, 0);
    finished = watch.done() || result.written >= total;
    return !finished;
  };

  // A VST 2.4 module's latency is known before its first call, and played
  // in one go; an LV2 plug-in says it at its first run, and the render then
  // goes on for as much longer.
  std::int64_t to = total + (plan.compensate ? std::max(plugin.latency(), 0) : 0);
  while (!finished && !failed && position < to) {
    play(score, position, to, sink);
    if (!finished && !failed && position >= to) to = position + (total - result.written);
  }
  result.played = position;
  if (failed) return false;
  // Messages on the very last frame are still sent, though no audio follows.
  player.sendFrom(score, position);
  return true;
}

}  // namespace

bool playPass(host::Player& player, const host::Score& score, const PassPlan& plan, const BlockWriter<float>& write,
              PassResult& result) {
  return playAs(player, score, plan, write, result,
                [&](const host::Score& s, std::int64_t from, std::int64_t to, const host::Player::Sink& sink) {
                  return player.play(s, from, to, sink);
                });
}

bool playPass(host::Player& player, const host::Score& score, const PassPlan& plan, const BlockWriter<double>& write,
              PassResult& result) {
  return playAs(player, score, plan, write, result,
                [&](const host::Score& s, std::int64_t from, std::int64_t to, const host::Player::DoubleSink& sink) {
                  return player.playDouble(s, from, to, sink);
                });
}

}  // namespace plinka::render
