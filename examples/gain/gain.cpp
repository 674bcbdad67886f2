// A stereo gain effect on Plinka's helper layer: two parameters described as
// data, three named programs saved and restored as chunks, bypass, and audio
// in single and double precision. Everything but the sound comes from
// plinka::Effect. Copy this file to start an effect of your own;
// docs/framework.md says how to build it.
#include <plinka/helpers/effect.h>

#include <new>

namespace {

enum ParameterIndex : int { kGain, kInvert, kNumParams };

constexpr const char* kOffOn[] = {"Off", "On"};

// The gain is a linear factor from 0 to 4 (+12 dB), shown in decibels. With a
// skew of 2 it is 4 * value^2 of the host's 0 to 1: 0.5 is 0 dB.
const plinka::Parameter kParameters[kNumParams] = {
    plinka::Parameter("Gain", "dB").range(0.0f, 4.0f).byDefault(1.0f).skewed(2.0f).inDecibels(),
    plinka::Parameter("Invert").choices(kOffOn),
};

// Values as hosts store them, 0 to 1 in the parameters' order.
const plinka::Program<kNumParams> kPrograms[] = {
    {"Unity", {0.5f, 0.0f}},          // 0 dB
    {"Quiet", {0.25f, 0.0f}},         // -12 dB
    {"Phase flipped", {0.5f, 1.0f}},  // 0 dB, inverted
};

const plinka::EffectInfo kInfo = plinka::EffectInfo("Plinka Gain", fourCharCode('P', 'k', 'G', 'n'))
                                     .vendor("The Plinka developers", 1000)
                                     .parameters(kParameters)
                                     .programs(kPrograms)
                                     .bypass()
                                     .doublePrecision();

}  // namespace

class Gain : public plinka::Effect {
 public:
  explicit Gain(audioMasterCallback audioMaster) : plinka::Effect(audioMaster, kInfo) {}

  // Audio thread, between MIDI messages (this effect takes none, so once per
  // block). In place (outputs == inputs) works too.
  void render(const float* const* inputs, float* const* outputs, int frames) override {
    const float g = factor();
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * g;
  }
  void renderDouble(const double* const* inputs, double* const* outputs, int frames) override {
    const double g = factor();
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * g;
  }

 private:
  // The gain, its sign flipped by the switch, or exactly 1 when bypassed.
  float factor() const {
    if (bypassed()) return 1.0f;
    const float g = value(kGain);
    return choice(kInvert) == 1 ? -g : g;
  }
};

// The factory the module entry calls: one new effect, or null without memory.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Gain(audioMaster); }
