// The strings' block forms: a sub-block of each sounding voice computed a
// block of frames at a time, several voices together, and summed in channel
// order. Part of the block renderer: included by render_kernel-inl.h into a
// vector target's namespace; no include guard.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

// The products of entries G*L + T .. G*L + T + L - 1 of a block's window,
// taken from the registers q[] that hold all of them L at a time.
template <int G, int T>
inline typename Lanes::D window(const typename Lanes::D* q) {
  if constexpr (T % L == 0)
    return q[G + T / L];
  else
    return Lanes::template shift<T % L>(q[G + T / L], q[G + T / L + 1]);
}

// A block reads the kBlock + width - 1 entries from its first one, L at a time.
constexpr std::int32_t kProducts = (kBlock + StringVoice::kWidth - 1 + L - 1) / L * L;

// One link of the sums of V voices' blocks, four groups each: + p[T],
// widened, added in double and rounded to float, as in the one-frame order.
// The 4V chains advance link by link, so that each link's independent work
// is in flight together: one voice's four chains alone leave the core
// waiting on their conversions.
template <int T, int V, bool Flush>
inline void link(typename Lanes::F (&a)[V][4], const typename Lanes::D (&q)[V][kProducts / L]) {
  for (int v = 0; v < V; ++v) {
    a[v][0] = narrowed<Flush>(Lanes::addD(Lanes::toD(a[v][0]), window<0, T>(q[v])));
    a[v][1] = narrowed<Flush>(Lanes::addD(Lanes::toD(a[v][1]), window<1, T>(q[v])));
    a[v][2] = narrowed<Flush>(Lanes::addD(Lanes::toD(a[v][2]), window<2, T>(q[v])));
    a[v][3] = narrowed<Flush>(Lanes::addD(Lanes::toD(a[v][3]), window<3, T>(q[v])));
  }
}

constexpr int kFeedsPerBlock = (StringVoice::kWidth - 1 + 1) / 2;

// Links 1 .. width - 1, in that order, with the tone filter fed a step
// after every other one (see FilterFeed).
template <int V, bool Flush, class Feed, int... T>
inline void links(typename Lanes::F (&a)[V][4], const typename Lanes::D (&q)[V][kProducts / L], Feed& feed,
                  std::integer_sequence<int, T...>) {
  ((link<T + 1, V, Flush>(a, q), (Feed::kWithinBlocks && T % 2 == 0 ? feed.advance() : void())), ...);
}

// The four groups of values of the blocks of V voices, each starting at its
// ring's `entries` (ring + next). Without Flush, for voices whose rings are
// loud (StringVoice::loud), where rounding by hand has nothing to flush.
template <int V, bool Flush, class Feed>
[[gnu::always_inline]] inline void blockValues(const float* const (&entries)[V], typename Lanes::F (&values)[V][4],
                                               Feed& feed) {
  const typename Lanes::D decay = Lanes::setD(StringVoice::kDecay);
  const typename Lanes::F width = Lanes::setF(static_cast<float>(StringVoice::kWidth));

  // products[k] = ring[(next + k) mod period] * decay.
  typename Lanes::D q[V][kProducts / L];
  for (int v = 0; v < V; ++v)
    for (std::int32_t k = 0; k < kProducts / L; ++k)
      q[v][k] = Lanes::mulD(Lanes::toD(Lanes::loadF(entries[v] + k * L)), decay);
  // 0.0 + p0 first, as the one-frame order does: it turns a product of -0.0
  // into +0.0.
  const typename Lanes::D zero = Lanes::setD(0.0);
  typename Lanes::F a[V][4];
  for (int v = 0; v < V; ++v) {
    a[v][0] = narrowed<Flush>(Lanes::addD(zero, window<0, 0>(q[v])));
    a[v][1] = narrowed<Flush>(Lanes::addD(zero, window<1, 0>(q[v])));
    a[v][2] = narrowed<Flush>(Lanes::addD(zero, window<2, 0>(q[v])));
    a[v][3] = narrowed<Flush>(Lanes::addD(zero, window<3, 0>(q[v])));
  }
  links<V, Flush>(a, q, feed, std::make_integer_sequence<int, StringVoice::kWidth - 1>());
  for (int v = 0; v < V; ++v)
    for (int g = 0; g < 4; ++g) values[v][g] = divided<Flush>(a[v][g], width, kWidthFloor);
}

// Where rounding is by hand: whether a voice's block holds a faint value,
// nonzero and below StringVoice::kLoudFloor.
template <class X = Lanes>
inline bool anyFaint(const typename X::F (&v)[4]) {
  return X::anyFaint(v[0], v[1], v[2], v[3], StringVoice::kLoudFloor);
}

// Frames of a voice go in blocks of four groups (4L <= 32 frames). Each entry
// a block reads is widened and multiplied by the decay once, in registers,
// instead of once for each frame that reads it; the four groups' chains of
// dependent conversions are independent and overlap, and so do those of the
// other voices rendered in the same call.
//
// The reads of a block are one contiguous run from ring + next, through the
// copy of the first kProducts entries after the ring's end (StringVoice::Run).
// A block's writes are whole vectors too, stored once more where they
// overlap either copy: at ring + next + period while they touch the first
// entries, and at ring + next - period (into the lead room) when they run
// past the end. No loop or copy splits a block at the wrap, and nothing is
// read right after being written in pieces, which would stall the loads.
static_assert(kBlock <= StringVoice::kLead && kProducts + kBlock <= StringVoice::kTail,
              "a block's extra writes must stay in the storage around the ring");

// How a voice takes part in a sub-block: not at all (silent or decayed), one
// exact step at a time (its counter is near the limit, or a state nothing but
// a test sets), or in blocks. Blocks need a period of at least kProducts: a
// block reads kBlock + width - 1 entries, none of which it may write, and the
// copy of the first kProducts entries must not overlap them.
enum class VoiceMode { kSkip, kStep, kBlocks };

inline VoiceMode modeFor(const StringVoice& voice, std::int32_t n) {
  if (voice.period < 1) return VoiceMode::kSkip;
  if (voice.position > INT32_MAX - n) return VoiceMode::kStep;
  if (voice.idle()) return VoiceMode::kSkip;
  if (voice.width != StringVoice::kWidth || voice.period < kProducts) return VoiceMode::kStep;
  return VoiceMode::kBlocks;
}

inline void storeBlock(float* out, const typename Lanes::F (&v)[4]) {
  Lanes::storeF(out, v[0]);
  Lanes::storeF(out + L, v[1]);
  Lanes::storeF(out + 2 * L, v[2]);
  Lanes::storeF(out + 3 * L, v[3]);
}

// The last `count` < kBlock frames of a voice's sub-block, one at a time.
// Both this and renderVoiceBlocks stay out of line: inlined, they make the
// loop over the voices, or the whole block's path, use more registers and a
// stack frame, which measurably slows some targets.
[[gnu::noinline]] inline void renderVoiceTail(StringVoice& voice, StringVoice::Run& run, float* sums,
                                              std::int32_t count) {
  const float* const entries[1] = {voice.ring() + run.next};
  typename Lanes::F b[1][4];
  NoFeed none;
  if (kByHand && !run.loud)
    blockValues<1, true>(entries, b, none);
  else
    blockValues<1, false>(entries, b, none);
  alignas(64) float values[kBlock];
  storeBlock(values, b[0]);
  for (std::int32_t j = 0; j < count; ++j) {
    voice.put(run, values[j]);
    sums[j] = AudioFloat::add(sums[j], values[j]);
  }
}

// The blocks' values added into sums[], voice after voice.
template <int V, bool Flush>
inline void addBlocks(const typename Lanes::F (&b)[V][4], float* sums) {
  for (int g = 0; g < 4; ++g) {
    typename Lanes::F s = Lanes::loadF(sums + g * L);
    for (int v = 0; v < V; ++v) s = summed<Flush>(s, b[v][g]);
    Lanes::storeF(sums + g * L, s);
  }
}

// One whole block of V voices, added into sums[] in their order. Flush (by
// hand): some voice's ring is not loud. A loud ring gives values that need
// no flushing; if one of them is faint, the sums flush, and so does all the
// voice's work until its next pluck.
template <int V, class Feed, bool Flush>
[[gnu::noinline]] void renderVoiceBlocks(StringVoice* const* voices, StringVoice::Run* runs, float* sums, Feed& feed) {
  const float* entries[V];
  for (int v = 0; v < V; ++v) entries[v] = voices[v]->ring() + runs[v].next;
  typename Lanes::F b[V][4];
  blockValues<V, Flush>(entries, b, feed);
  if constexpr (kByHand) {
    bool faint = false;
    for (int v = 0; v < V; ++v) {
      if (!anyFaint(b[v])) continue;
      runs[v].loud = false;
      faint = true;
    }
    if (Flush || faint)
      addBlocks<V, true>(b, sums);
    else
      addBlocks<V, false>(b, sums);
  } else {
    addBlocks<V, false>(b, sums);
  }
  for (int v = 0; v < V; ++v) {
    StringVoice::Run& run = runs[v];
    const std::int32_t period = voices[v]->period;
    float* ring = voices[v]->ring();
    std::int32_t next = run.next;
    const bool allZero = !Lanes::anyNonzero(Lanes::orF(Lanes::orF(b[v][0], b[v][1]), Lanes::orF(b[v][2], b[v][3])));
    run.zeroRun = StringVoice::zeroRunAfter(run.zeroRun, kBlock, allZero);
    // StringVoice::put for a whole block: the entries, their copy, the wrap.
    storeBlock(ring + next, b[v]);
    if (next < kProducts) storeBlock(ring + next + period, b[v]);
    next += kBlock;
    if (next >= period) {
      next -= period;
      storeBlock(ring + next - kBlock, b[v]);
    }
    run.next = next;
  }
}

// Up to this many voices' blocks are rendered in one call (see link).
constexpr int kGroup = Lanes::kGroup;

// One voice stepped one frame at a time, or a run of voices in blocks that
// are rendered together; each sub-block's voices go in such units, in
// channel order.
struct VoiceUnit {
  int first;  // into the sub-block's list of working voices
  int count;  // 0: the voice at `first` steps one frame at a time
};

template <int V, class Feed>
inline void renderUnitBlocks(StringVoice* const* voices, StringVoice::Run* runs, int count, float* sums, Feed& feed) {
  if constexpr (V > 1) {
    if (count < V) return renderUnitBlocks<V - 1>(voices, runs, count, sums, feed);
  }
  if constexpr (kByHand) {
    for (int v = 0; v < V; ++v)
      if (!runs[v].loud) return renderVoiceBlocks<V, Feed, true>(voices, runs, sums, feed);
  }
  renderVoiceBlocks<V, Feed, false>(voices, runs, sums, feed);
}

// Voices of one sub-block, summed in channel order, one block of frames at a
// time across all of them, so that each block's sum is complete early and
// the tone filter can follow it one block behind, fed in small steps between
// the voices' work (see FilterFeed); it is finished here.
template <class Feed>
inline void renderVoices(StringVoice* voices, float* sum, std::int32_t n, Feed& feed) {
  std::memset(sum, 0, sizeof(float) * static_cast<std::size_t>(n));
  StringVoice* working[kVoices];
  StringVoice::Run runs[kVoices];
  VoiceUnit units[kVoices];
  int count = 0, unitCount = 0;
  // Runs of voices in blocks are split evenly into as few units as kGroup allows.
  auto closeRun = [&](int first) {
    const int length = count - first;
    if (length == 0) return;
    const int parts = (length + kGroup - 1) / kGroup;
    for (int p = 0, at = first; p < parts; ++p) {
      const int size = (length - (at - first)) / (parts - p);
      units[unitCount++] = VoiceUnit{at, size};
      at += size;
    }
  };
  int runStart = 0;
  for (int v = 0; v < kVoices; ++v) {
    StringVoice& voice = voices[v];
    switch (modeFor(voice, n)) {
      case VoiceMode::kSkip:
        voice.advanceBy(n);
        break;
      case VoiceMode::kStep:
        closeRun(runStart);
        units[unitCount++] = VoiceUnit{count, 0};
        working[count++] = &voice;
        runStart = count;
        break;
      case VoiceMode::kBlocks:
        runs[count] = voice.beginRun(kProducts);
        working[count++] = &voice;
        break;
    }
  }
  closeRun(runStart);
  int feeds = 0;
  for (int u = 0; u < unitCount; ++u) feeds += units[u].count != 0 && Feed::kWithinBlocks ? kFeedsPerBlock : 1;
  feed.plan(feeds);
  for (std::int32_t f = 0; f < n; f += kBlock) {
    const std::int32_t frames = minimum(kBlock, n - f);
    float* sums = sum + f;
    for (int u = 0; u < unitCount; ++u) {
      const VoiceUnit unit = units[u];
      if (unit.count == 0) {
        StringVoice& voice = *working[unit.first];
        for (std::int32_t j = 0; j < frames; ++j) sums[j] = AudioFloat::add(sums[j], voice.step());
      } else if (frames == kBlock) {
        renderUnitBlocks<kGroup>(working + unit.first, runs + unit.first, unit.count, sums, feed);
        if (Feed::kWithinBlocks) continue;
      } else {
        for (int v = unit.first; v < unit.first + unit.count; ++v) renderVoiceTail(*working[v], runs[v], sums, frames);
      }
      feed.advance();
    }
    feed.setReady(f + frames);
  }
  for (int u = 0; u < unitCount; ++u)
    for (int v = units[u].first; v < units[u].first + units[u].count; ++v) working[v]->endRun(runs[v], n);
  feed.finish();
}

inline int countSounding(const StringVoice* voices, std::int32_t n) {
  int count = 0;
  for (int v = 0; v < kVoices; ++v) count += modeFor(voices[v], n) != VoiceMode::kSkip;
  return count;
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
