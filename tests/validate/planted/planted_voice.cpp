// Planted faults for the validator's tests: a one-voice instrument on the
// helper layer (sample-accurate notes, two parameters, two programs saved as
// chunks, both precisions), built once as it is and once per fault, chosen
// by a compile definition. Each fault is one a plug-in of this kind is known
// to ship with:
//   PLANTED_clean                 keeps every contract
//   PLANTED_ignores_delta_frames  takes every note at the start of its call
//   PLANTED_double_differs        its 64-bit path forgets the level
//   PLANTED_preset_chunk_ignored  says it took a program chunk, takes nothing
//   PLANTED_text_to_value         reads a typed value as the host's 0 to 1
//   PLANTED_never_asks_for_midi   its resume skips the base's, which asks for MIDI
//   PLANTED_long_empty_text       blanks Decay's empty label with 24 bytes
//   PLANTED_padded_empty_text     blanks it with 4, which only a one-byte buffer cannot hold
//   PLANTED_writes_past_buffer    shows Level in 40 characters
//   PLANTED_one_too_long          shows Level with six decimals: 9 characters
//   PLANTED_nan_after_blocks      NaN in every sample from its 2000th render on
//   PLANTED_crash_at_192k         a buffer sized for 96 kHz, overrun above
//   PLANTED_shared_voice          one voice for every instance in the process
//   PLANTED_rings_after_resume    reset() leaves the voice sounding
#include <plinka/helpers/effect.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

enum ParameterIndex : int { kLevel, kDecay, kNumParams };

const plinka::Parameter kParameters[kNumParams] = {
    plinka::Parameter("Level", "%").range(0.0f, 100.0f).byDefault(50.0f).decimals(1),
    plinka::Parameter("Decay").range(0.01f, 2.0f).byDefault(0.3f).skewed(2.0f),  // seconds, shown without a unit
};

const plinka::Program<kNumParams> kPrograms[] = {
    {"Plucked", {0.5f, 0.3f}},
    {"Held", {0.8f, 0.9f}},
};

const plinka::EffectInfo kInfo = plinka::EffectInfo("Planted Voice", fourCharCode('P', 'l', 'V', 'c'))
                                     .vendor("The Plinka developers", 1000)
                                     .io(0, 2)
                                     .parameters(kParameters)
                                     .programs(kPrograms)
                                     .doublePrecision()
                                     .instrument();

constexpr double kTwoPi = 6.283185307179586;
constexpr double kReleaseSeconds = 0.01;  // half-life once released

// The one voice: a sine whose level halves every Decay seconds while held,
// every 10 ms once released, and stops below a millionth.
struct Voice {
  int note = -1;
  double phase = 0.0, step = 0.0;
  double envelope = 0.0;
  double fall = 1.0;  // factor per frame

  template <typename Sample>
  void render(Sample* left, Sample* right, int frames, double level) {
    for (int i = 0; i < frames; ++i) {
      const double out = note < 0 ? 0.0 : level * envelope * std::sin(phase);
      left[i] = static_cast<Sample>(out);
      right[i] = static_cast<Sample>(out);
      if (note < 0) continue;
      phase += step;
      if (phase >= kTwoPi) phase -= kTwoPi;
      envelope *= fall;
      if (envelope < 1e-6) note = -1;
    }
  }
};

#if defined(PLANTED_shared_voice)
Voice sharedVoice;
#endif

// Raised rather than made, so that sanitizers let the signal through as a
// host sees it.
[[maybe_unused]] void crash() { std::raise(SIGSEGV); }

double halving(double seconds, double rate) { return std::pow(0.5, 1.0 / (seconds * rate)); }

}  // namespace

class PlantedVoice : public plinka::Effect {
 public:
  explicit PlantedVoice(audioMasterCallback audioMaster) : plinka::Effect(audioMaster, kInfo) {}

  void render(const float* const* /*inputs*/, float* const* outputs, int frames) override {
#if defined(PLANTED_crash_at_192k)
    if (getSampleRate() > 96000.0f) crash();
#endif
    voice_.render(outputs[0], outputs[1], frames, level());
#if defined(PLANTED_nan_after_blocks)
    if (++renders_ >= 2000) {
      for (int i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = std::numeric_limits<float>::quiet_NaN();
    }
#endif
  }

  void renderDouble(const double* const* /*inputs*/, double* const* outputs, int frames) override {
#if defined(PLANTED_double_differs)
    voice_.render(outputs[0], outputs[1], frames, 0.5);
#else
    voice_.render(outputs[0], outputs[1], frames, level());
#endif
  }

  void midi(const plinka::TimedMidi& m) override {
    const int status = m.bytes[0] & 0xF0;
    const int note = m.bytes[1] & 0x7F;
    const double rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0;
    if (status == 0x90 && m.bytes[2] > 0) {
      voice_ = Voice{};
      voice_.note = note;
      voice_.step = kTwoPi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / rate;
      voice_.envelope = (m.bytes[2] & 0x7F) / 127.0;
      voice_.fall = halving(value(kDecay), rate);
    } else if ((status == 0x80 || status == 0x90) && note == voice_.note) {
      voice_.fall = halving(kReleaseSeconds, rate);
    }
  }

  void reset() override {
#if !defined(PLANTED_rings_after_resume)
    voice_ = Voice{};
#endif
  }

#if defined(PLANTED_never_asks_for_midi)
  // Its own resume without the base's, and the base's is what asks for MIDI.
  void resume() override { reset(); }
#endif

#if defined(PLANTED_ignores_delta_frames)
  // Every message from the start of the call: deltaFrames thrown away.
  VstInt32 processEvents(VstEvents* events) override {
    for (VstInt32 i = 0; events && i < events->numEvents; ++i) {
      if (events->events[i]) events->events[i]->deltaFrames = 0;
    }
    return plinka::Effect::processEvents(events);
  }
#endif

#if defined(PLANTED_preset_chunk_ignored)
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
    if (isPreset) return 1;
    return plinka::Effect::setChunk(data, byteSize, isPreset);
  }
#endif

#if defined(PLANTED_text_to_value)
  // The typed text taken as the host's 0 to 1, not as what the display shows.
  bool string2parameter(VstInt32 index, char* text) override {
    if (!text || index < 0 || index >= kNumParams) return false;
    setParameter(index, static_cast<float>(std::atof(text)));
    return true;
  }
#endif

#if defined(PLANTED_long_empty_text) || defined(PLANTED_padded_empty_text)
  void getParameterLabel(VstInt32 index, char* text) override {
    if (index == kDecay && text) {
#if defined(PLANTED_long_empty_text)
      std::memset(text, 0, 24);
#else
      std::memset(text, 0, 4);
#endif
      return;
    }
    plinka::Effect::getParameterLabel(index, text);
  }
#endif

#if defined(PLANTED_writes_past_buffer)
  void getParameterDisplay(VstInt32 index, char* text) override {
    if (index == kLevel && text) {
      std::strcpy(text, "Level: 50.0 % of the loudest it can play");
      return;
    }
    plinka::Effect::getParameterDisplay(index, text);
  }
#endif

#if defined(PLANTED_one_too_long)
  void getParameterDisplay(VstInt32 index, char* text) override {
    if (index == kLevel && text) {
      std::snprintf(text, 16, "%f", static_cast<double>(value(kLevel)));
      return;
    }
    plinka::Effect::getParameterDisplay(index, text);
  }
#endif

 private:
  double level() const { return 0.5 * value(kLevel) / 100.0; }

#if defined(PLANTED_shared_voice)
  Voice& voice_ = sharedVoice;
#else
  Voice voice_;
#endif
#if defined(PLANTED_nan_after_blocks)
  long renders_ = 0;
#endif
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  return new (std::nothrow) PlantedVoice(audioMaster);
}
