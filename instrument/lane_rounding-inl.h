// The audio path's roundings on a target's vectors, as x86 does them under
// the control word (audio_float.h): plain operations on every target whose
// control word flushes, and on the others the lanes' own flushing, asked for
// only where a result can come out tiny. Part of the block renderer:
// included by render_kernel-inl.h into a vector target's namespace; no
// include guard.
//
// Only the float results need care: the doubles in between are products and
// sums of floats, never near double's own subnormals. A sum of floats that
// is tiny is exact, so its own size tells; for products and quotients by a
// constant the operand's size does (FlushByHandFloat::productFloor,
// quotientFloor), since the result may round up to the smallest normal on
// the subnormal grid where x86 flushes it.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

constexpr bool kByHand = AudioFloat::kByHand;
constexpr float kSmallestNormal = FlushByHandFloat::kSmallestNormal;

// Flush (where kByHand): the lanes flush by hand; without it, plain
// operations, for work whose results cannot be tiny (see StringVoice::loud).
// (Templates on the lanes, X = Lanes, so that targets whose control word
// flushes need not have the flushing operations.)
template <bool Flush = true, class X = Lanes>
inline typename X::F narrowed(typename X::D x) {
  if constexpr (kByHand && Flush)
    return X::toFFlushed(x, FlushByHandFloat::kTinyBelow);
  else
    return X::toF(x);
}

template <bool Flush = true, class X = Lanes>
inline typename X::F summed(typename X::F a, typename X::F b) {
  const typename X::F r = X::addF(a, b);
  if constexpr (kByHand && Flush) return X::flushBelow(r, r, kSmallestNormal);
  return r;
}

// a / d for a constant d >= 1 in every lane, whose quotientFloor is `floor`.
template <bool Flush = true, class X = Lanes>
inline typename X::F divided(typename X::F a, typename X::F d, float floor) {
  const typename X::F r = X::divF(a, d);
  if constexpr (kByHand && Flush) return X::flushBelow(r, a, floor);
  (void)floor;
  return r;
}

// c * a for a constant c in every lane, whose productFloor is `floor`.
template <class X = Lanes>
inline typename X::F multiplied(typename X::F c, typename X::F a, float floor) {
  const typename X::F r = X::mulF(c, a);
  if constexpr (kByHand) return X::flushBelow(r, a, floor);
  (void)floor;
  return r;
}

// The same on the widest float vectors, for the comb lines.
template <bool Flush = true, class W = typename Lanes::Wide>
inline typename W::V summedWide(typename W::V a, typename W::V b) {
  const typename W::V r = W::add(a, b);
  if constexpr (kByHand && Flush) return W::flushBelow(r, r, kSmallestNormal);
  return r;
}

template <bool Flush = true, class W = typename Lanes::Wide>
inline typename W::V dividedWide(typename W::V a, typename W::V d, float floor) {
  const typename W::V r = W::div(a, d);
  if constexpr (kByHand && Flush) return W::flushBelow(r, a, floor);
  (void)floor;
  return r;
}

// The floors of the kernel's constants.
constexpr float kTapsFloor = FlushByHandFloat::quotientFloor(static_cast<float>(CombReverb::kTaps));
constexpr float kWidthFloor = FlushByHandFloat::quotientFloor(static_cast<float>(StringVoice::kWidth));
constexpr float kShareFloor = FlushByHandFloat::productFloor(CombReverb::kInputShare);
constexpr float kFeedbackFloors[CombReverb::kLines] = {
    FlushByHandFloat::productFloor(CombReverb::combFeedback[0]), FlushByHandFloat::productFloor(CombReverb::combFeedback[1]),
    FlushByHandFloat::productFloor(CombReverb::combFeedback[2]), FlushByHandFloat::productFloor(CombReverb::combFeedback[3])};

template <bool Flush = true, class W = typename Lanes::Wide>
inline typename W::V multipliedWide(typename W::V c, typename W::V a, float floor) {
  const typename W::V r = W::mul(c, a);
  if constexpr (kByHand && Flush) return W::flushBelow(r, a, floor);
  (void)floor;
  return r;
}

// Where rounding is by hand: the lanes of v that are faint.
template <class W = typename Lanes::Wide>
inline typename W::V faintWide(typename W::V v) {
  return W::faint(v, FlushByHandFloat::kLoudFloor);
}

template <class W = typename Lanes::Wide>
inline bool anyFaintWide(typename W::V v) {
  return W::any(faintWide<W>(v));
}

// Where rounding is by hand: whether every value of in[0, n) is loud.
template <class W = typename Lanes::Wide>
inline bool allLoud(const float* in, std::int32_t n) {
  typename W::V faint = W::set(0.0f);
  std::int32_t f = 0;
  for (; f + W::kLanes <= n; f += W::kLanes) faint = W::either(faint, faintWide(W::load(in + f)));
  bool any = W::any(faint);
  for (; f < n; ++f) any = any || FlushByHandFloat::faint(in[f]);
  return !any;
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
