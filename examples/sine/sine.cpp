// A small polyphonic synthesizer on the Plinka framework: eight sine voices
// that start and stop at the exact frame of their MIDI event inside the
// block, follow velocity, and fade out over a short release after note-off.
// Copy this file to start an instrument of your own; docs/framework.md says
// how to build it.
#include <plinka/framework/audio_effect_x.h>
#include <plinka/framework/midi_events.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kNumVoices = 8;
constexpr int kMaxEvents = 1024;        // per block; hosts send far fewer
constexpr double kReleaseSeconds = 0.02;
constexpr float kVoiceLevel = 0.125f;   // eight voices at full velocity stay within full scale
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

}  // namespace

class Sine : public AudioEffectX {
 public:
  explicit Sine(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
    setNumInputs(0);
    setNumOutputs(2);
    setUniqueID(fourCharCode('P', 'k', 'S', 'n'));
    isSynth();  // hosts send it MIDI; resume asks for it
    canProcessReplacing(true);
  }

  // Audio thread, before the processing call its events belong to. Events
  // are only queued here, in frame order: they act in processReplacing at
  // their own frame. A stable insertion keeps messages of one frame in the
  // order the host sent them.
  VstInt32 processEvents(VstEvents* events) override {
    if (!events) return 0;
    plinka::forEachMidi(events, [this](plinka::TimedMidi m) {
      if (numPending == kMaxEvents) return;
      if (m.frame < 0) m.frame = 0;
      int i = numPending++;
      for (; i > 0 && pending[i - 1].frame > m.frame; --i) pending[i] = pending[i - 1];
      pending[i] = m;
    });
    return 1;
  }

  // Audio thread, once per block: render up to each event's frame, apply the
  // event, go on. Events at or past the block's end act after its last frame.
  void processReplacing(float** /*inputs*/, float** outputs, VstInt32 frames) override {
    float* left = outputs[0];
    float* right = outputs[1];
    for (VstInt32 i = 0; i < frames; ++i) left[i] = 0.0f;
    int done = 0;
    for (int e = 0; e < numPending; ++e) {
      const int at = pending[e].frame < frames ? static_cast<int>(pending[e].frame) : frames;
      renderVoices(left + done, at - done);
      done = at;
      apply(pending[e]);
    }
    renderVoices(left + done, frames - done);
    numPending = 0;
    for (VstInt32 i = 0; i < frames; ++i) right[i] = left[i];
  }

  // Host's thread, audio stopped: a restart begins in silence.
  void resume() override {
    for (Voice& v : voices) v.note = -1;
    numPending = 0;
    AudioEffectX::resume();  // asks the host for MIDI
  }

  VstInt32 canDo(char* text) override {
    if (!text) return 0;
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
    return 0;
  }
  // Host's thread: names. Hosts give at least 24 characters for a program
  // name and 32 for the others.
  void getProgramName(char* name) override { std::strcpy(name, "Sine"); }
  bool getEffectName(char* name) override { return copyName(name, "Plinka Sine"); }
  bool getProductString(char* text) override { return copyName(text, "Plinka Sine"); }
  bool getVendorString(char* text) override { return copyName(text, "The Plinka developers"); }
  VstInt32 getVendorVersion() override { return 1000; }

 private:
  static bool copyName(char* to, const char* from) {
    if (!to) return false;
    std::strcpy(to, from);
    return true;
  }

  void renderVoices(float* out, int frames) {
    if (frames <= 0) return;
    for (Voice& v : voices) v.render(out, frames);
  }

  void apply(const plinka::TimedMidi& m) {
    const int status = m.bytes[0] & 0xF0;
    const int channel = m.bytes[0] & 0x0F;
    if (status == 0x90 && m.bytes[2] > 0) {
      noteOn(channel, m.bytes[1] & 0x7F, m.bytes[2] & 0x7F);
    } else if (status == 0x80 || status == 0x90) {  // a note-on of velocity 0 is a note-off
      for (Voice& v : voices)
        if (!v.free() && v.fade == 0.0f && v.channel == channel && v.note == (m.bytes[1] & 0x7F)) release(v);
    } else if (status == 0xB0 && m.bytes[1] == 123) {  // all notes off
      for (Voice& v : voices)
        if (!v.free() && v.fade == 0.0f && v.channel == channel) release(v);
    } else if (status == 0xB0 && m.bytes[1] == 120) {  // all sound off
      for (Voice& v : voices)
        if (v.channel == channel) v.note = -1;
    }
  }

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
  plinka::TimedMidi pending[kMaxEvents];
  int numPending = 0;
};

// The factory the module entry calls: one new instrument, or null without memory.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Sine(audioMaster); }
