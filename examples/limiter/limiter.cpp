// A stereo look-ahead limiter on Plinka's helper layer: an effect with
// latency, a tail and bypass. It delays the signal by 64 frames and uses
// them to see peaks coming: the gain starts falling 64 frames ahead of a
// peak and reaches what the peak needs as it goes out, so no sample leaves
// above the ceiling and the gain never jumps. It tells the host the delay
// (initialDelay, in frames) so that the host can delay every other track to
// match, and its bypass passes the dry signal through the same delay, so
// switching it keeps the timing. Copy this file to start an effect of your
// own; docs/framework.md says how to build it.
#include <plinka/helpers/effect.h>

#include <cmath>
#include <new>

namespace {

enum ParameterIndex : int { kCeiling, kRelease, kNumParams };

constexpr int kLookahead = 64;           // frames: the latency, whatever the sample rate
constexpr int kWindow = kLookahead + 1;  // frames whose peaks the gain on the way out covers

// The ceiling glides over 20 ms when it is moved, so that automating it does
// not step the gain.
const plinka::Parameter kParameters[kNumParams] = {
    plinka::Parameter("Ceiling", "dB")
        .range(-24.0f, 0.0f)
        .byDefault(-1.0f)
        .decimals(1)
        .smoothed(plinka::Smoothing::kLinear, 20.0f),
    plinka::Parameter("Release", "ms").range(1.0f, 1000.0f).byDefault(100.0f).skewed(3.0f).decimals(1),
};

// The latency and the tail are both the look-ahead: after the last input
// the delayed frames still come out, and then nothing does.
const plinka::EffectInfo kInfo = plinka::EffectInfo("Plinka Limiter", fourCharCode('P', 'k', 'L', 'm'))
                                     .vendor("The Plinka developers", 1000)
                                     .parameters(kParameters)
                                     .bypass()
                                     .latency(kLookahead)
                                     .tail(kLookahead);

float decibelsToGain(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

class Limiter : public plinka::Effect {
 public:
  explicit Limiter(audioMasterCallback audioMaster) : plinka::Effect(audioMaster, kInfo) { clear(); }

  // Host's thread, audio stopped: a restart begins with nothing in the delay.
  void reset() override { clear(); }

  // Audio thread, once per block. For every frame: the gain this frame's
  // peak needs; the least of the needs in the window (held for as long as
  // the frame is in the delay); a gain that drops to that at once or
  // recovers towards it at the release rate; and the mean of the last
  // kWindow such gains, applied to the frame leaving the delay. Each gain in
  // that mean is at most what the leaving frame needs, so the mean is too,
  // and it moves by at most a kWindow-th of a step per frame.
  void render(const float* const* inputs, float* const* outputs, int frames) override {
    const bool bypass = bypassed();
    const float release = releaseCoefficient(value(kRelease));
    float gain = gain_;
    int slot = slot_, delaySlot = delaySlot_;
    for (int i = 0; i < frames; ++i) {
      const float ceiling = ceilingGain(smoothed(kCeiling));
      const float left = inputs[0][i], right = inputs[1][i];  // read before writing: in place works
      const float peak = std::fmax(std::fabs(left), std::fabs(right));
      slot = slot == kWindow - 1 ? 0 : slot + 1;
      needs_[slot] = peak > ceiling ? ceiling / peak : 1.0f;

      float held = 1.0f;
      for (float need : needs_) held = std::fmin(held, need);
      gain = held < gain ? held : gain + (held - gain) * release;
      gains_[slot] = gain;
      double sum = 0.0;  // oldest first, so every build sums in one order
      for (int k = 1; k <= kWindow; ++k) sum += gains_[(slot + k) % kWindow];
      const float applied = static_cast<float>(sum / kWindow);

      const float outLeft = delay_[0][delaySlot], outRight = delay_[1][delaySlot];
      delay_[0][delaySlot] = left;
      delay_[1][delaySlot] = right;
      delaySlot = delaySlot == kLookahead - 1 ? 0 : delaySlot + 1;
      outputs[0][i] = bypass ? outLeft : outLeft * applied;
      outputs[1][i] = bypass ? outRight : outRight * applied;
    }
    gain_ = gain;
    slot_ = slot;
    delaySlot_ = delaySlot;
  }

 private:
  void clear() {
    for (float& need : needs_) need = 1.0f;
    for (float& g : gains_) g = 1.0f;
    for (auto& channel : delay_)
      for (float& sample : channel) sample = 0.0f;
    gain_ = 1.0f;
    slot_ = 0;
    delaySlot_ = 0;
    ceilingDb_ = value(kCeiling);
    ceiling_ = decibelsToGain(ceilingDb_);
  }

  // The ceiling as a factor, worked out again only when it moves.
  float ceilingGain(float db) {
    if (db != ceilingDb_) {
      ceilingDb_ = db;
      ceiling_ = decibelsToGain(db);
    }
    return ceiling_;
  }

  // What the gain covers of its distance to the held need per frame: 63% in
  // `ms` milliseconds.
  float releaseCoefficient(float ms) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(ms) * 0.001 * getSampleRate())));
  }

  float needs_[kWindow];
  float gains_[kWindow];
  float delay_[2][kLookahead];
  float gain_;
  int slot_;
  int delaySlot_;
  float ceilingDb_;
  float ceiling_;
};

// The factory the module entry calls: one new effect, or null without memory.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Limiter(audioMaster); }
