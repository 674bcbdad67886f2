// The schedule of the block renderer: each sub-block of a call gets one
// strategy, named below, that says which units run and what the tone filter
// runs beside. Part of the block renderer: included by render_kernel-inl.h
// into a vector target's namespace; no include guard.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

// How a sub-block is rendered.
enum class Strategy {
  // Every string and line has decayed to exact zero and the filter rests:
  // zeros in, zeros stored, +0.0 out. Only the counters move.
  kSilence,
  // No string sounds and the filter rests, but the lines still ring: the
  // banks on zero input, idle lines skipped.
  kEchoesOnly,
  // Many strings: the filter takes its steps amid the voices' links,
  // pipelined where the lane traits name a pipeline.
  kFilterAmidVoices,
  // Many strings in a sub-block of few blocks: the filter trails the voices
  // by a block, so it runs after each block of them, where it has little to
  // overlap within.
  kFilterAfterBlocks,
  // Few strings: less to hide the filter behind than the lines' work, so it
  // runs beside the comb lines (filterBesideBanks).
  kFilterBesideLines,
};

// From how many sounding voices on the filter runs with the voices, and in
// sub-blocks of how many blocks it still runs beside the lines. Measured:
// with eight lanes that is faster at two blocks (64 frames) and a little
// slower at one; with four or two lanes it is a little faster at one block,
// and at two the second block's voices hide the first one's filtering better.
constexpr int kManyVoices = 8;
constexpr std::int32_t kBesideBlocks = L >= 8 ? 2 : 1;

inline bool toneAtRest(const ToneFilter& tone) {
  for (int j = 0; j < ToneFilter::kSections; ++j)
    if (tone.state[j] != 0.0f) return false;
  return true;
}

inline Strategy chooseStrategy(const RenderView& view, int sounding, std::int32_t n) {
  if (sounding == 0 && toneAtRest(*view.tone))
    return bankIdle(*view.left, CombReverb::kLeftRow) && bankIdle(*view.right, CombReverb::kRightRow)
               ? Strategy::kSilence
               : Strategy::kEchoesOnly;
  if (sounding >= kManyVoices && n > 2 * kBlock) return Strategy::kFilterAmidVoices;
  if (sounding >= kManyVoices && (n <= (kBesideBlocks - 1) * kBlock || n > kBesideBlocks * kBlock))
    return Strategy::kFilterAfterBlocks;
  return Strategy::kFilterBesideLines;
}

// Zero in and zero states give zero out and leave the states at +0.0.
inline void settleTone(ToneFilter& tone) {
  for (int j = 0; j < ToneFilter::kSections; ++j) tone.state[j] = 0.0f;
}

inline void renderSilence(const RenderView& view, float* left, float* right, std::int32_t n) {
  for (int v = 0; v < kVoices; ++v) view.voices[v].advanceBy(n);
  for (int j = 0; j < CombReverb::kLines; ++j) {
    view.left->lines[j].advanceBy(static_cast<std::uint32_t>(n));
    view.right->lines[j].advanceBy(static_cast<std::uint32_t>(n));
  }
  std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(n));
}

// The tone filter over a sub-block, with the comb lines and the mix beside
// it, a chunk of frames behind. The filter is a chain of dependent
// operations; the lines' work on frames it has finished does not wait on it.
// But the core only overlaps what is close together in the program: the
// filter's waiting steps fill its scheduler within a few frames. So the
// filter takes a couple of frames between each line's share of the chunk
// before. (A line gives the same bits in any runs of frames.) Sound input
// only: no line is skipped as idle.
constexpr std::int32_t kChunk = 32;
constexpr int kBankLines = 2 * CombReverb::kLines;
constexpr std::int32_t kFilterStep = kChunk / kBankLines;
static_assert(kChunk % kBankLines == 0, "equal filter steps between the lines");

// Calls of a chunk or less take their own path (below).
constexpr std::int32_t kShortCall = kChunk;
inline bool filterBesideShortBanks(CombLine* const (&lines)[kBankLines], ToneFilter& tone, const float* sum, float* y,
                                   float* outLeft, float* outRight, float* left, float* right, std::int32_t n);

inline void filterBesideBanks(const RenderView& view, const float* sum, float* y, float* outLeft, float* outRight,
                              float* left, float* right, std::int32_t n) {
  CombLine* lines[kBankLines];
  for (int j = 0; j < CombReverb::kLines; ++j) {
    lines[j] = &view.left->lines[j];
    lines[j + CombReverb::kLines] = &view.right->lines[j];
    lines[j]->setLength(CombReverb::combLengths[CombReverb::kLeftRow][j]);
    lines[j + CombReverb::kLines]->setLength(CombReverb::combLengths[CombReverb::kRightRow][j]);
  }
  ToneFilter& tone = *view.tone;
  if (n <= kShortCall && filterBesideShortBanks(lines, tone, sum, y, outLeft, outRight, left, right, n)) return;
  std::memset(outLeft, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(outRight, 0, sizeof(float) * static_cast<std::size_t>(n));
  ToneFilter local = tone;  // in registers: see FilterFeed::run
  std::int32_t filtered = minimum(kChunk, n);
  for (std::int32_t f = 0; f < filtered; ++f) y[f] = local.tick(sum[f]);
  for (std::int32_t p = 0; p < n; p += kChunk) {
    const std::int32_t m = minimum(kChunk, n - p);
    const bool inputLoud = loudInput(y + p, m);
    const bool flush[2] = {linesFlush(lines, inputLoud), linesFlush(lines + CombReverb::kLines, inputLoud)};
    for (int j = 0; j < kBankLines; ++j) {
      const std::int32_t end = minimum(filtered + kFilterStep, n);
      for (; filtered < end; ++filtered) y[filtered] = local.tick(sum[filtered]);
      float* out = j < CombReverb::kLines ? outLeft : outRight;
      if (flush[j / CombReverb::kLines])
        renderLine<true>(*lines[j], j % CombReverb::kLines, y + p, out + p, m);
      else
        renderLine<false>(*lines[j], j % CombReverb::kLines, y + p, out + p, m);
    }
    bankOutput(outLeft + p, y + p, outLeft + p, m);
    bankOutput(outRight + p, y + p, outRight + p, m);
    mixDry(outLeft + p, y + p, left + p, m);
    mixDry(outRight + p, y + p, right + p, m);
  }
  tone = local;
}

// A short call's comb lines in two halves. The mean of a frame's taps reads
// only entries stored before the call (the taps lie at and after the entry
// the frame stores, and a line is far longer than a call), so every line's
// means for the whole call can be taken between the tone filter's steps,
// without waiting on it; once the filter is done, each frame's input is
// added, the feedback stored and v summed (lineMeans, lineFinish). Without
// this, in a call of a chunk or less the lines' work all comes after the
// filter's, with nothing beside either. False, with nothing done, where a
// line's counter is near its limit (see renderLine).
inline bool filterBesideShortBanks(CombLine* const (&lines)[kBankLines], ToneFilter& tone, const float* sum, float* y,
                                   float* outLeft, float* outRight, float* left, float* right, std::int32_t n) {
  using W = typename Lanes::Wide;
  for (const CombLine* line : lines)
    if (line->writeCount > UINT32_MAX - static_cast<std::uint32_t>(n - 1 + kTapReach)) return false;
  alignas(64) float means[kBankLines][kShortCall + W::kLanes];
  const std::int32_t step = (n + kBankLines - 1) / kBankLines;
  const bool meansFlush[2] = {linesFlush(lines, true), linesFlush(lines + CombReverb::kLines, true)};
  ToneFilter local = tone;  // in registers: see FilterFeed::run
  std::int32_t filtered = 0;
  for (int j = 0; j < kBankLines; ++j) {
    const std::int32_t end = minimum(filtered + step, n);
    for (; filtered < end; ++filtered) y[filtered] = local.tick(sum[filtered]);
    if (meansFlush[j / CombReverb::kLines])
      lineMeans<true>(*lines[j], means[j], n);
    else
      lineMeans<false>(*lines[j], means[j], n);
  }
  for (; filtered < n; ++filtered) y[filtered] = local.tick(sum[filtered]);
  std::memset(outLeft, 0, sizeof(float) * static_cast<std::size_t>(n));
  std::memset(outRight, 0, sizeof(float) * static_cast<std::size_t>(n));
  const bool inputLoud = loudInput(y, n);
  for (int j = 0; j < kBankLines; ++j) {
    float* out = j < CombReverb::kLines ? outLeft : outRight;
    if (meansFlush[j / CombReverb::kLines] || !inputLoud)
      lineFinish<true>(*lines[j], j % CombReverb::kLines, means[j], y, out, n);
    else
      lineFinish<false>(*lines[j], j % CombReverb::kLines, means[j], y, out, n);
  }
  bankOutput(outLeft, y, outLeft, n);
  bankOutput(outRight, y, outRight, n);
  mixDry(outLeft, y, left, n);
  mixDry(outRight, y, right, n);
  tone = local;
  return true;
}

// The whole call, sub-block by sub-block.
inline void renderBlock(const RenderView& view, float* left, float* right, std::int32_t frames) {
  alignas(64) float sum[kSubBlock];
  alignas(64) float y[kSubBlock + 4];  // room for a feed's last vector stores
  alignas(64) float bankLeft[kSubBlock];
  alignas(64) float bankRight[kSubBlock];
  ToneFilter& tone = *view.tone;
  for (std::int32_t base = 0, n = 0; base < frames; base += n) {
    n = minimum(kSubBlock, frames - base);
    const int sounding = countSounding(view.voices, n);
    bool silentInput = false;
    switch (chooseStrategy(view, sounding, n)) {
      case Strategy::kSilence:
        settleTone(tone);
        renderSilence(view, left + base, right + base, n);
        continue;
      case Strategy::kEchoesOnly: {
        NoFeed none;
        renderVoices(view.voices, sum, n, none);  // moves the counters of voices near their limits
        std::memset(y, 0, sizeof(float) * static_cast<std::size_t>(n));
        settleTone(tone);
        silentInput = true;
        break;
      }
      case Strategy::kFilterAmidVoices: {
        using Pipeline = typename Lanes::FilterPipeline;
        using Feed = std::conditional_t<std::is_void_v<Pipeline>, FilterFeed<true>, Pipeline>;
        Feed feed(&tone, sum, y, n);
        renderVoices(view.voices, sum, n, feed);
        break;
      }
      case Strategy::kFilterAfterBlocks: {
        FilterFeed<false> feed(&tone, sum, y, n);
        renderVoices(view.voices, sum, n, feed);
        break;
      }
      case Strategy::kFilterBesideLines: {
        NoFeed none;
        renderVoices(view.voices, sum, n, none);
        filterBesideBanks(view, sum, y, bankLeft, bankRight, left + base, right + base, n);
        continue;
      }
    }
    renderBank(*view.left, CombReverb::kLeftRow, y, silentInput, bankLeft, n);
    renderBank(*view.right, CombReverb::kRightRow, y, silentInput, bankRight, n);
    mixDry(bankLeft, y, left + base, n);
    mixDry(bankRight, y, right + base, n);
  }
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
