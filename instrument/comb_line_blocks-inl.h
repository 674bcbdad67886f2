// The comb lines' block forms: a line over many frames at a time, in float
// vectors of the target's widest kind, and a bank's output from its lines.
// Part of the block renderer: included by render_kernel-inl.h into a vector
// target's namespace; no include guard.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

// How far past its write position a comb line's last tap reads.
constexpr std::int32_t kTapReach = static_cast<std::int32_t>((CombReverb::kTaps - 1) * CombLine::kTapSpacing);

// The N entries of a line from `next` on, for the taps of a group of frames:
// in place, or gathered into `room` where they run past the ring's end,
// wrapping to its start.
template <std::int32_t N>
inline const float* tapsFrom(const CombLine& line, std::int32_t next, float (&room)[N]) {
  const std::int32_t len = static_cast<std::int32_t>(line.length);
  if (next <= len - N) return line.samples + next;
  std::int32_t index = next;
  for (std::int32_t k = 0; k < N; ++k) {
    room[k] = line.samples[index];
    if (++index == len) index = 0;
  }
  return room;
}

// Where rounding is by hand, whether the four lines of a bank flush in a
// call: unless the call's input and every line are loud (CombLine::loud).
// The v of a loud line on loud input is never tiny, nor is a sum of them;
// the loud counts a call moves on only tell for the calls after it, since
// nothing a line stores is read within the call (lines are longer).
inline bool linesFlush(CombLine* const* lines, bool inputLoud) {
  if (!kByHand) return false;
  if (!inputLoud) return true;
  for (int j = 0; j < CombReverb::kLines; ++j)
    if (!lines[j]->loud()) return true;
  return false;
}

// Whether in[0, n) lets the lines skip the flushing (always, where the
// control word flushes).
inline bool loudInput(const float* in, std::int32_t n) {
  if constexpr (kByHand) return allLoud(in, n);
  (void)in;
  (void)n;
  return true;
}

// The loud count after a group of stored values (see CombLine::loud).
template <class V>
inline std::uint32_t loudRunAfter(std::uint32_t loudRun, std::int32_t count, V stored) {
  if constexpr (kByHand) return CombLine::zeroRunAfter(loudRun, static_cast<std::uint32_t>(count), !anyFaintWide(stored));
  (void)count;
  (void)stored;
  return loudRun;
}

// Comb line j of a bank (0 to 3, its feedback) over n frames at its current
// length: its v values added into out[]. Flush: see linesFlush.
template <bool Flush>
inline void renderLine(CombLine& line, int j, const float* input, float* out, std::int32_t n) {
  const float feedback = CombReverb::combFeedback[j];
  // Lines are all float: they take the widest float vectors there are.
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::uint32_t length = line.length;
  float* ring = line.samples;
  const std::uint32_t w0 = line.writeCount;
  if (w0 > UINT32_MAX - static_cast<std::uint32_t>(n - 1 + kTapReach)) {
    // A tap position passes 2^32 - 1 within this block, and the positions
    // jump with the wrapped counter: take each call as the per-sample path does.
    for (std::int32_t f = 0; f < n; ++f) out[f] = AudioFloat::add(out[f], line.tick(input[f], CombReverb::kTaps, feedback));
    return;
  }
  const std::int32_t len = static_cast<std::int32_t>(length);
  std::int32_t next = static_cast<std::int32_t>(w0 % length);
  const typename W::V taps = W::set(static_cast<float>(CombReverb::kTaps));
  const typename W::V gain = W::set(feedback);
  float gathered[LW + kTapReach];
  float gatheredInput[LW];
  float stored[LW];
  std::uint32_t zeroRun = line.zeroRun;
  std::uint32_t loudRun = line.loudRun;
  std::int32_t f = 0;
  while (f < n) {
    std::int32_t count = LW;
    const float* src = ring + next;
    const float* in = input + f;
    if (next > len - LW - kTapReach || n - f < LW) {
      // The group's taps run past the ring's end, or the block ends: stop
      // the group at either edge. A short group must not read input beyond
      // the block's last frame.
      count = minimum(minimum(LW, len - next), n - f);
      src = tapsFrom(line, next, gathered);
      for (std::int32_t k = 0; k < LW; ++k) gatheredInput[k] = k < count ? input[f + k] : 0.0f;
      in = gatheredInput;
    }
    typename W::V acc = W::add(W::set(0.0f), W::load(src));
    for (std::uint32_t t = 1; t < CombReverb::kTaps; ++t)
      acc = summedWide<Flush>(acc, W::load(src + t * CombLine::kTapSpacing));
    const typename W::V v = summedWide<Flush>(dividedWide<Flush>(acc, taps, kTapsFloor), W::load(in));
    const typename W::V s = multipliedWide<Flush>(gain, v, kFeedbackFloors[j]);
    if (count == LW) {
      W::store(ring + next, s);
      W::store(out + f, summedWide<Flush>(W::load(out + f), v));
      zeroRun = CombLine::zeroRunAfter(zeroRun, LW, !W::anyNonzero(s));
      loudRun = loudRunAfter(loudRun, LW, s);
    } else {
      float vs[LW];
      W::store(stored, s);
      W::store(vs, v);
      for (std::int32_t k = 0; k < count; ++k) {
        ring[next + k] = stored[k];
        out[f + k] = AudioFloat::add(out[f + k], vs[k]);
        zeroRun = CombLine::zeroRunAfter(zeroRun, 1, stored[k] == 0.0f);
        loudRun = CombLine::zeroRunAfter(loudRun, 1, !FlushByHandFloat::faint(stored[k]));
      }
    }
    next += count;
    if (next == len) next = 0;
    f += count;
  }
  line.zeroRun = zeroRun;
  line.loudRun = loudRun;
  line.writeCount = w0 + static_cast<std::uint32_t>(n);
}

// A bank's output from its lines' sum: result[f] = (out + input / 2) * 0.3.
inline void bankOutput(const float* out, const float* input, float* result, std::int32_t n) {
  const typename Lanes::D gain = Lanes::setD(CombReverb::kOutputGain);
  const typename Lanes::F share = Lanes::setF(CombReverb::kInputShare);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::F h = multiplied(share, Lanes::loadF(input + f), kShareFloor);
    const typename Lanes::D r = Lanes::mulD(Lanes::addD(Lanes::toD(Lanes::loadF(out + f)), Lanes::toD(h)), gain);
    Lanes::storeF(result + f, narrowed(r));
  }
  for (; f < n; ++f) result[f] = CombReverb::output(out[f], input[f]);
}

// A bank on the instrument's taps.
inline void renderBank(CombReverb& bank, int row, const float* input, bool silentInput, float* result,
                       std::int32_t n) {
  float out[kSubBlock];
  std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(n));
  CombLine* lines[CombReverb::kLines];
  for (int j = 0; j < CombReverb::kLines; ++j) {
    lines[j] = &bank.lines[j];
    lines[j]->setLength(CombReverb::combLengths[row][j]);
  }
  const bool flush = linesFlush(lines, silentInput || loudInput(input, n));
  bool allIdle = true;
  for (int j = 0; j < CombReverb::kLines; ++j) {
    CombLine& line = *lines[j];
    if (silentInput && line.idle()) {
      // All zeros in, all zeros stored: v is +0.0 and adds nothing to out.
      line.advanceBy(static_cast<std::uint32_t>(n));
      continue;
    }
    allIdle = false;
    if (flush)
      renderLine<true>(line, j, input, out, n);
    else
      renderLine<false>(line, j, input, out, n);
  }
  if (allIdle) {
    std::memset(result, 0, sizeof(float) * static_cast<std::size_t>(n));
    return;
  }
  bankOutput(out, input, result, n);
}

// The line's mean of taps for frames [0, n), into means[] (room for a whole
// vector past n), where n + kTapReach is below the line's length. Flush:
// see linesFlush; a mean reads no input.
template <bool Flush>
inline void lineMeans(const CombLine& line, float* means, std::int32_t n) {
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::int32_t len = static_cast<std::int32_t>(line.length);
  std::int32_t next = static_cast<std::int32_t>(line.writeCount % line.length);
  const typename W::V taps = W::set(static_cast<float>(CombReverb::kTaps));
  float gathered[LW + kTapReach];
  for (std::int32_t f = 0; f < n; f += LW) {
    const float* src = tapsFrom(line, next, gathered);
    typename W::V acc = W::add(W::set(0.0f), W::load(src));
    for (std::uint32_t t = 1; t < CombReverb::kTaps; ++t)
      acc = summedWide<Flush>(acc, W::load(src + t * CombLine::kTapSpacing));
    W::store(means + f, dividedWide<Flush>(acc, taps, kTapsFloor));
    next += LW;
    if (next >= len) next -= len;
  }
}

// The rest of the n calls of comb line j of a bank: v = mean + input,
// feedback times v stored, v added into out[]. Flush: see linesFlush.
template <bool Flush>
inline void lineFinish(CombLine& line, int j, const float* means, const float* input, float* out, std::int32_t n) {
  const float feedback = CombReverb::combFeedback[j];
  using W = typename Lanes::Wide;
  constexpr std::int32_t LW = W::kLanes;
  const std::uint32_t w0 = line.writeCount;
  const std::int32_t len = static_cast<std::int32_t>(line.length);
  float* ring = line.samples;
  std::int32_t next = static_cast<std::int32_t>(w0 % line.length);
  const typename W::V gain = W::set(feedback);
  std::uint32_t zeroRun = line.zeroRun;
  std::uint32_t loudRun = line.loudRun;
  std::int32_t f = 0;
  for (; f + LW <= n && next + LW <= len; f += LW) {
    const typename W::V v = summedWide<Flush>(W::load(means + f), W::load(input + f));
    const typename W::V s = multipliedWide<Flush>(gain, v, kFeedbackFloors[j]);
    W::store(ring + next, s);
    W::store(out + f, summedWide<Flush>(W::load(out + f), v));
    zeroRun = CombLine::zeroRunAfter(zeroRun, LW, !W::anyNonzero(s));
    loudRun = loudRunAfter(loudRun, LW, s);
    next += LW;
    if (next == len) next = 0;
  }
  for (; f < n; ++f) {
    const float v = AudioFloat::add(means[f], input[f]);
    const float stored = AudioFloat::mul(feedback, v);
    ring[next] = stored;
    if (++next == len) next = 0;
    out[f] = AudioFloat::add(out[f], v);
    zeroRun = CombLine::zeroRunAfter(zeroRun, 1, stored == 0.0f);
    loudRun = CombLine::zeroRunAfter(loudRun, 1, !FlushByHandFloat::faint(stored));
  }
  line.zeroRun = zeroRun;
  line.loudRun = loudRun;
  line.writeCount = w0 + static_cast<std::uint32_t>(n);
}

// Every line of the bank holds only zeros at the length it runs at. (A line
// counted idle at another length says nothing about the entries in between.)
inline bool bankIdle(const CombReverb& bank, int row) {
  for (int j = 0; j < CombReverb::kLines; ++j) {
    const CombLine& line = bank.lines[j];
    if (line.length != CombReverb::combLengths[row][j] || !line.idle()) return false;
  }
  return true;
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
