// A small polyphonic synthesizer on Plinka's helper layer: eight sine voices
// that start and stop at the exact frame of their MIDI event inside the
// block, follow velocity, and fade out over a short release after note-off.
// plinka::Effect queues the host's events and calls render between them;
// this file is only the voices. Copy it to start an instrument of your own;
// docs/framework.md says how to build it.
#include <plinka/helpers/effect.h>

#include <cmath>
#include <new>

namespace {

constexpr int kNumVoices = 8;
constexpr double kReleaseSeconds = 0.02;
constexpr float kVoiceLevel = 0.125f;  // eight voices at full velocity stay within full scale
constexpr double kTwoPi = 6.283185307179586;

// One sine voice. It starts on the zero crossing and fades out linearly, so
// neither edge clicks.
struct Voice {
  int note = -1;  // -1: free
  int channel = 0;
  unsigned age = 0;  // order of note-ons, for stealing the oldest voice
  double phase = 0.0;
  double step = 0.0;  // phase advance per frame
  float level = 0.0f;
  float fade = 0.0f;  // level taken off per frame once released; 0 while held

  bool free() const { return note < 0; }

  // Adds `frames` frames of this voice to out.
  void render(float* out, int frames) {
    for (int i = 0; i < frames && !free(); ++i) {
      phase += step;
      if (phase >= kTwoPi) phase -= kTwoPi;
      out[i] += level * static_cast<float>(std::sin(phase));
      if (fade > 0.0f && (level -= fade) <= 0.0f) note = -1;
    }
  }
};

const plinka::Program<0> kPrograms[] = {{"Sine", {}}};

const plinka::EffectInfo kInfo = plinka::EffectInfo("Plinka Sine", fourCharCode('P', 'k', 'S', 'n'))
                                     .vendor("The Plinka developers", 1000)
                                     .io(0, 2)
                                     .programs(kPrograms)
                                     .instrument();

}  // namespace

class Sine : public plinka::Effect {
 public:
  explicit Sine(audioMasterCallback audioMaster) : plinka::Effect(audioMaster, kInfo) {}

  // Audio thread: the stretch of the block up to the next MIDI message (or
  // to the block's end). The right channel copies the left.
  void render(const float* const* /*inputs*/, float* const* outputs, int frames) override {
    float* left = outputs[0];
    float* right = outputs[1];
    for (int i = 0; i < frames; ++i) left[i] = 0.0f;
    for (Voice& v : voices) v.render(left, frames);
    for (int i = 0; i < frames; ++i) right[i] = left[i];
  }

  // Audio thread: one message, at its own frame.
  void midi(const plinka::TimedMidi& m) override {
    const int status = m.bytes[0] & 0xF0;
    const int channel = m.bytes[0] & 0x0F;
    const int note = m.bytes[1] & 0x7F;
    if (status == 0x90 && m.bytes[2] > 0) {
      noteOn(channel, note, m.bytes[2] & 0x7F);
    } else if (status == 0x80 || status == 0x90) {  // a note-on of velocity 0 is a note-off
      for (Voice& v : voices)
        if (!v.free() && v.fade == 0.0f && v.channel == channel && v.note == note) release(v);
    } else if (status == 0xB0 && m.bytes[1] == 123) {  // all notes off
      for (Voice& v : voices)
        if (!v.free() && v.fade == 0.0f && v.channel == channel) release(v);
    } else if (status == 0xB0 && m.bytes[1] == 120) {  // all sound off
      for (Voice& v : voices)
        if (v.channel == channel) v.note = -1;
    }
  }

  // Host's thread, audio stopped: a restart begins in silence.
  void reset() override {
    for (Voice& v : voices) v.note = -1;
  }

 private:
  void noteOn(int channel, int note, int velocity) {
    Voice* voice = &voices[0];
    for (Voice& v : voices) {  // a free voice, else the oldest
      if (v.free()) {
        voice = &v;
        break;
      }
      if (v.age < voice->age) voice = &v;
    }
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const double rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0;
    *voice = Voice{};
    voice->note = note;
    voice->channel = channel;
    voice->age = ++noteOns;
    voice->step = std::fmod(kTwoPi * hz / rate, kTwoPi);  // one wrap per frame is then enough
    voice->level = kVoiceLevel * static_cast<float>(velocity) / 127.0f;
  }

  void release(Voice& v) {
    const float frames = static_cast<float>(kReleaseSeconds * getSampleRate());  // 882 at 44.1 kHz
    v.fade = v.level / (frames > 1.0f ? frames : 1.0f);
  }

  Voice voices[kNumVoices];
  unsigned noteOns = 0;
};

// The factory the module entry calls: one new instrument, or null without memory.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Sine(audioMaster); }
