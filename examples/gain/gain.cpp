// A stereo gain effect on the Plinka framework: two parameters shown as text,
// three named programs, its state saved and restored as a chunk, and audio in
// single and double precision. Copy this file to start an effect of your own;
// docs/framework.md says how to build it.
#include <plinka/framework/audio_effect_x.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

enum Parameter : VstInt32 { kGain, kInvert, kNumParams };
constexpr VstInt32 kNumPrograms = 3;

// Hosts hand out buffers of at least this many characters plus a zero byte.
constexpr VstInt32 kParamTextChars = 8;     // parameter names, labels, displays
constexpr VstInt32 kProgramNameChars = 24;  // program names
constexpr VstInt32 kNameChars = 32;         // effect, vendor and product names

// Copies at most `chars` characters and always ends the text.
void copyText(char* to, const char* from, VstInt32 chars) {
  std::strncpy(to, from, static_cast<std::size_t>(chars));
  to[chars] = 0;
}

// A program is a set of parameter values (each 0 to 1, as hosts store them)
// with a name.
struct Program {
  float values[kNumParams];
  char name[kProgramNameChars + 1];
};

constexpr Program kFactoryPrograms[kNumPrograms] = {
    {{0.5f, 0.0f}, "Unity"},          // 0 dB
    {{0.25f, 0.0f}, "Quiet"},         // -12 dB
    {{0.5f, 1.0f}, "Phase flipped"},  // 0 dB, inverted
};

// The gain parameter is 4 * value^2 as a linear factor: 0.5 is 0 dB, 1 is about
// +12 dB and 0 is silence.
float linearGain(float value) { return 4.0f * value * value; }

// Chunks are little-endian 32-bit words, whatever the machine: a header (tag,
// format version, program count, current program), then per program its
// parameter values as float bits and its name in 24 zero-padded bytes.
constexpr std::uint32_t kChunkTag = 0x506B476E;  // P, k, G, n
constexpr std::uint32_t kChunkVersion = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kProgramBytes = 4 * kNumParams + kProgramNameChars;
constexpr std::size_t kBankBytes = kHeaderBytes + kNumPrograms * kProgramBytes;

void putWord(unsigned char*& p, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(w >> (8 * i));
}
std::uint32_t getWord(const unsigned char*& p) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return w;
}

}  // namespace

class Gain : public AudioEffectX {
 public:
  explicit Gain(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('P', 'k', 'G', 'n'));
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    std::memcpy(programs, kFactoryPrograms, sizeof(programs));
    loadProgram(0);
  }

  // Audio thread, once per block. In place (outputs == inputs) works too.
  void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
    const float g = factor();
    for (int c = 0; c < 2; ++c)
      for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * g;
  }
  void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {
    const double g = factor();
    for (int c = 0; c < 2; ++c)
      for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * g;
  }

  // Any thread: the host automates and reads parameters while audio runs and
  // while its main thread saves or switches programs, so these two touch the
  // atomics alone. The current program takes the values when it is left or
  // saved (keepProgram), as hosts expect edits to belong to it.
  void setParameter(VstInt32 index, float value) override {
    if (index < 0 || index >= kNumParams) return;
    if (!(value >= 0.0f)) value = 0.0f;  // NaN too
    if (value > 1.0f) value = 1.0f;
    params[index].store(value, std::memory_order_relaxed);
  }
  float getParameter(VstInt32 index) override {
    return index >= 0 && index < kNumParams ? params[index].load(std::memory_order_relaxed) : 0.0f;
  }

  // Main thread: the texts a host shows for a parameter.
  void getParameterName(VstInt32 index, char* text) override {
    copyText(text, index == kGain ? "Gain" : index == kInvert ? "Invert" : "", kParamTextChars);
  }
  void getParameterLabel(VstInt32 index, char* text) override {
    copyText(text, index == kGain ? "dB" : "", kParamTextChars);
  }
  void getParameterDisplay(VstInt32 index, char* text) override {
    if (index == kGain)
      dB2string(linearGain(getParameter(kGain)), text, kParamTextChars);
    else
      copyText(text, index == kInvert ? (getParameter(kInvert) >= 0.5f ? "On" : "Off") : "", kParamTextChars);
  }

  // Main thread: programs. The base dispatcher passes any number below
  // numPrograms, negative ones included; those are ignored here.
  void setProgram(VstInt32 program) override {
    if (program < 0 || program >= kNumPrograms) return;
    keepProgram();
    loadProgram(program);
  }
  void setProgramName(char* name) override {
    if (name) copyText(programs[curProgram].name, name, kProgramNameChars);
  }
  void getProgramName(char* name) override { copyText(name, programs[curProgram].name, kProgramNameChars); }
  bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) override {
    if (index < 0 || index >= kNumPrograms || !text) return false;
    copyText(text, programs[index].name, kProgramNameChars);
    return true;
  }

  // Main thread: the whole bank (isPreset false) or the current program as
  // bytes. The data stays valid until the next call or until the effect is
  // closed.
  VstInt32 getChunk(void** data, bool isPreset) override {
    if (!data) return 0;
    keepProgram();
    const VstInt32 first = isPreset ? curProgram : 0;
    const VstInt32 count = isPreset ? 1 : kNumPrograms;
    unsigned char* p = chunk;
    putWord(p, kChunkTag);
    putWord(p, kChunkVersion);
    putWord(p, static_cast<std::uint32_t>(count));
    putWord(p, static_cast<std::uint32_t>(isPreset ? 0 : curProgram));
    for (VstInt32 i = first; i < first + count; ++i) {
      for (float v : programs[i].values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putWord(p, bits);
      }
      std::memset(p, 0, kProgramNameChars);
      std::memcpy(p, programs[i].name, std::strlen(programs[i].name));
      p += kProgramNameChars;
    }
    *data = chunk;
    return static_cast<VstInt32>(p - chunk);
  }

  // Takes only what getChunk makes, whole and in range; anything else
  // answers 0 and leaves every program as it was.
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
    const VstInt32 count = isPreset ? 1 : kNumPrograms;
    if (!data || byteSize != static_cast<VstInt32>(kHeaderBytes + count * kProgramBytes)) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (getWord(p) != kChunkTag || getWord(p) != kChunkVersion || getWord(p) != static_cast<std::uint32_t>(count))
      return 0;
    const std::uint32_t current = getWord(p);
    if (!isPreset && current >= static_cast<std::uint32_t>(kNumPrograms)) return 0;

    Program loaded[kNumPrograms];
    for (VstInt32 i = 0; i < count; ++i) {
      for (float& v : loaded[i].values) {
        const std::uint32_t bits = getWord(p);
        std::memcpy(&v, &bits, 4);
        if (!(v >= 0.0f && v <= 1.0f)) return 0;  // NaN fails this too
      }
      std::memcpy(loaded[i].name, p, kProgramNameChars);
      loaded[i].name[kProgramNameChars] = 0;
      p += kProgramNameChars;
    }
    if (isPreset) {
      programs[curProgram] = loaded[0];
      loadProgram(curProgram);
    } else {
      std::memcpy(programs, loaded, sizeof(programs));
      loadProgram(static_cast<VstInt32>(current));
    }
    return 1;
  }

  // Main thread: what the host asks to know about us.
  VstInt32 canDo(char* text) override {
    if (!text) return 0;
    if (std::strcmp(text, "bypass") == 0) return 1;
    for (const char* no : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
      if (std::strcmp(text, no) == 0) return -1;
    return 0;  // unknown word: "don't know"
  }
  // Hosts that see canDo("bypass") answer 1 send effSetBypass instead of
  // skipping the effect; a gain's bypass is unity gain.
  bool setBypass(bool on) override {
    bypassed.store(on, std::memory_order_relaxed);
    return true;
  }
  VstInt32 getPlugCategory() override { return kPlugCategEffect; }
  bool getEffectName(char* name) override { return copyName(name, "Plinka Gain"); }
  bool getProductString(char* text) override { return copyName(text, "Plinka Gain"); }
  bool getVendorString(char* text) override { return copyName(text, "The Plinka developers"); }
  VstInt32 getVendorVersion() override { return 1000; }

 private:
  static bool copyName(char* to, const char* from) {
    if (!to) return false;
    copyText(to, from, kNameChars);
    return true;
  }

  void keepProgram() {
    for (VstInt32 i = 0; i < kNumParams; ++i)
      programs[curProgram].values[i] = params[i].load(std::memory_order_relaxed);
  }
  void loadProgram(VstInt32 program) {
    curProgram = program;
    for (VstInt32 i = 0; i < kNumParams; ++i)
      params[i].store(programs[program].values[i], std::memory_order_relaxed);
  }

  // What the audio path multiplies by: the gain, its sign flipped by the
  // switch, or exactly 1 when bypassed.
  float factor() const {
    if (bypassed.load(std::memory_order_relaxed)) return 1.0f;
    const float g = linearGain(params[kGain].load(std::memory_order_relaxed));
    return params[kInvert].load(std::memory_order_relaxed) >= 0.5f ? -g : g;
  }

  Program programs[kNumPrograms];
  std::atomic<float> params[kNumParams] = {};
  std::atomic<bool> bypassed{false};
  unsigned char chunk[kBankBytes];
};

// The factory the module entry calls: one new effect, or null without memory.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new (std::nothrow) Gain(audioMaster); }
