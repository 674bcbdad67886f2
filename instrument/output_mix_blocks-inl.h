// The output mix's block form. Part of the block renderer: included by
// render_kernel-inl.h into a vector target's namespace; no include guard.

namespace plinka::PLINKA_KERNEL_NAMESPACE {

// output = bank + dry share of y, added in double and rounded once.
inline void mixDry(const float* bank, const float* y, float* output, std::int32_t n) {
  const typename Lanes::D dryLevel = Lanes::setD(OutputMix::kDryLevel);
  std::int32_t f = 0;
  for (; f + L <= n; f += L) {
    const typename Lanes::D dry = Lanes::mulD(dryLevel, Lanes::toD(Lanes::loadF(y + f)));
    Lanes::storeF(output + f, narrowed(Lanes::addD(Lanes::toD(Lanes::loadF(bank + f)), dry)));
  }
  for (; f < n; ++f) output[f] = OutputMix::mix(bank[f], y[f]);
}

}  // namespace plinka::PLINKA_KERNEL_NAMESPACE
