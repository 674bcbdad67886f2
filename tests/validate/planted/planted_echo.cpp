// Planted faults for the validator's tests: a small stereo echo on
// AudioEffectX alone. The input comes out 32 frames late (a look-ahead's
// delay, reported as latency) and again every 441 frames, each echo a
// quarter of the one before; built once as it is and once per fault, chosen
// by a compile definition:
//   PLANTED_clean           reports its latency and a tail that covers the
//                           echoes; runs under the flush-to-zero guard
//   PLANTED_wrong_latency   reports half its delay
//   PLANTED_wrong_tail      reports a tail of one echo
//   PLANTED_subnormal_tail  runs without the guard: the echoes fade through
//                           subnormal numbers on their way to zero
#include <plinka/framework/audio_effect_x.h>
#include <plinka/framework/denormal_guard.h>

#include <cstring>
#include <new>

namespace {

constexpr int kDelay = 32;
constexpr int kEcho = 441;
constexpr float kFeedback = 0.25f;

#if defined(PLANTED_wrong_latency)
constexpr int kReportedDelay = kDelay / 2;
#else
constexpr int kReportedDelay = kDelay;
#endif

#if defined(PLANTED_wrong_tail)
constexpr int kTail = kEcho;
#else
constexpr int kTail = 8192;  // ten echoes: the eighth is below -100 dB already
#endif

void copy(char* to, const char* from, int max) {
  if (!to) return;
  std::strncpy(to, from, static_cast<std::size_t>(max));
  to[max] = 0;
}

}  // namespace

class PlantedEcho : public AudioEffectX {
 public:
  explicit PlantedEcho(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('P', 'l', 'E', 'c'));
    canProcessReplacing(true);
    setInitialDelay(kReportedDelay);
    clear();
  }

  void resume() override {
    clear();
    AudioEffectX::resume();
  }

  void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
#if !defined(PLANTED_subnormal_tail)
    plinka::DenormalGuard guard;
#endif
    for (VstInt32 i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float in = inputs[c][i];  // read before writing: in place works
        const float dry = delay_[c][delayAt_];
        const float wet = echo_[c][echoAt_];
        delay_[c][delayAt_] = in;
        echo_[c][echoAt_] = kFeedback * (dry + wet);
        outputs[c][i] = dry + wet;
      }
      delayAt_ = delayAt_ + 1 == kDelay ? 0 : delayAt_ + 1;
      echoAt_ = echoAt_ + 1 == kEcho ? 0 : echoAt_ + 1;
    }
  }

  VstInt32 getGetTailSize() override { return kTail; }
  VstInt32 getPlugCategory() override { return kPlugCategEffect; }
  bool getEffectName(char* name) override {
    copy(name, "Planted Echo", 32);
    return true;
  }
  bool getVendorString(char* text) override {
    copy(text, "The Plinka developers", 64);
    return true;
  }
  bool getProductString(char* text) override {
    copy(text, "Planted Echo", 64);
    return true;
  }

 private:
  void clear() {
    std::memset(delay_, 0, sizeof delay_);
    std::memset(echo_, 0, sizeof echo_);
    delayAt_ = 0;
    echoAt_ = 0;
  }

  float delay_[2][kDelay];
  float echo_[2][kEcho];
  int delayAt_ = 0;
  int echoAt_ = 0;
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  return new (std::nothrow) PlantedEcho(audioMaster);
}
