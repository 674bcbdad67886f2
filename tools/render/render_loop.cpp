#include "tools/render/render_loop.h"

#include <algorithm>
#include <vector>

namespace plinka::render {

bool renderScore(host::Instance& instance, const Score& score, std::int64_t totalFrames,
                 const BlockSink& sink, const ProgressSink& progress) {
  const AEffect* effect = instance.effect();
  const int block = std::max(instance.settings().blockSize, 1);
  // At least one input, for modules that look at inputs[0] whatever they declare.
  const std::size_t numIn = static_cast<std::size_t>(std::max(effect->numInputs, 1));
  const std::size_t numOut = static_cast<std::size_t>(std::max(effect->numOutputs, 1));

  std::vector<std::vector<float>> in(numIn, std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<std::vector<float>> out(numOut, std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<float*> inPtrs(numIn), outPtrs(numOut);
  for (std::size_t c = 0; c < numIn; ++c) inPtrs[c] = in[c].data();
  for (std::size_t c = 0; c < numOut; ++c) outPtrs[c] = out[c].data();

  host::EventList events;
  const std::vector<TimedMessage>& messages = score.messages;
  std::size_t next = 0;
  // Messages on the very last frame are still sent, though no audio follows.
  for (std::int64_t pos = 0;;) {
    events.clear();
    for (; next < messages.size() && messages[next].frame <= pos; ++next) {
      const TimedMessage& m = messages[next];
      events.addMidi(0, m.bytes[0], m.bytes[1], m.bytes[2]);
    }
    if (events.size() > 0) instance.sendEvents(events);
    if (pos >= totalFrames) break;

    std::int64_t end = std::min(pos + block, totalFrames);
    if (next < messages.size()) end = std::min(end, messages[next].frame);
    const int n = static_cast<int>(end - pos);
    // Modules may process in place or leave channels untouched: start clean.
    for (auto& c : in) std::fill(c.begin(), c.begin() + n, 0.0f);
    for (auto& c : out) std::fill(c.begin(), c.begin() + n, 0.0f);
    instance.processReplacing(inPtrs.data(), outPtrs.data(), n);
    if (!sink(outPtrs.data(), n)) return false;
    pos = end;
    if (progress) progress(pos);
  }
  return true;
}

}  // namespace plinka::render
