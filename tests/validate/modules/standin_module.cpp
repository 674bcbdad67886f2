// Stand-in modules for the validator's tests: one small, well-behaved
// instrument (a decaying sine per note-on, the inputs passed through at the
// gain parameter's level, two programs, its state as a chunk, 32- and 64-bit
// processing, MIDI asked for on every resume), built once as
// it is and once per broken contract, chosen by a compile definition:
//   STANDIN_good                  keeps every contract
//   STANDIN_nan_output            a NaN in the output 100 frames after a note-on
//   STANDIN_unwritten_output      never writes its second output
//   STANDIN_accumulates           adds to the output buffers instead of replacing
//   STANDIN_writes_past_block     writes the whole announced block on shorter calls
//   STANDIN_subnormal_output      a subnormal sample in every call
//   STANDIN_crash_in_process      a segmentation fault once 1000 frames are played
//   STANDIN_hangs                 never returns from its first processing call
//   STANDIN_unterminated_text     parameter names without their zero byte
//   STANDIN_null_text_crash       a segmentation fault on a null text pointer
//   STANDIN_block_size_dependent  restarts its sine at every call
//   STANDIN_breaks_in_place       reads an input after writing the output it shares
//   STANDIN_forgets_state         ignores the chunk it is given
//   STANDIN_changes_fp_state      leaves flush-to-zero set after processing
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "framework/aeffect.h"

#if defined(STANDIN_changes_fp_state)
#include <xmmintrin.h>
#endif

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kParams = 2;  // 0: input gain, 1: decay
constexpr int kPrograms = 2;
const char* const kProgramNames[kPrograms] = {"First", "Second"};

struct Chunk {
  float params[kParams];
  VstInt32 program;
};

struct StandIn {
  AEffect effect{};
  audioMasterCallback host = nullptr;
  std::atomic<float> params[kParams] = {{0.5f}, {0.5f}};
  VstInt32 program = 0;
  Chunk chunk{};
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  double phase = 0.0, step = 0.0;
  float level = 0.0f;
  long long position = 0, noteAt = -1;
};

StandIn* self(AEffect* e) { return static_cast<StandIn*>(e->object); }

// The crashes are raised rather than made, so that sanitizers, which would
// report a null write and exit, let the signal through as a host sees it.
[[maybe_unused]] void crash() { std::raise(SIGSEGV); }

// Writes a text of at most `max` characters and its zero byte.
VstIntPtr text(void* ptr, int max, const char* s) {
#if defined(STANDIN_null_text_crash)
  if (!ptr) crash();
#endif
  if (!ptr) return 0;
  char* out = static_cast<char*>(ptr);
  int n = 0;
  for (; n < max && s[n]; ++n) out[n] = s[n];
  out[n] = 0;
  return 1;
}

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  StandIn* s = self(e);
  const bool paramIndex = index >= 0 && index < kParams;
  switch (opcode) {
    case effClose:
      delete s;
      return 1;
    case effSetProgram:
      if (value >= 0 && value < kPrograms) s->program = static_cast<VstInt32>(value);
      return 0;
    case effGetProgram:
      return s->program;
    case effGetProgramName:
      return text(ptr, 24, kProgramNames[s->program]), 0;
    case effGetProgramNameIndexed:
      return index >= 0 && index < kPrograms ? text(ptr, 24, kProgramNames[index]) : 0;
    case effGetParamName:
#if defined(STANDIN_unterminated_text)
      if (ptr) std::memcpy(ptr, index == 0 ? "Gain" : "Decay", index == 0 ? 4 : 5);
      return 0;
#else
      return text(ptr, 8, !paramIndex ? "" : index == 0 ? "Gain" : "Decay"), 0;
#endif
    case effGetParamLabel:
      return text(ptr, 8, paramIndex && index == 0 ? "x" : ""), 0;
    case effGetParamDisplay: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", paramIndex ? static_cast<double>(s->params[index].load()) : 0.0);
      return text(ptr, 8, buf), 0;
    }
    case effSetSampleRate:
      if (opt > 0.0f) s->sampleRate = opt;
      return 0;
    case effSetBlockSize:
      s->blockSize = static_cast<VstInt32>(value);
      return 0;
    case effMainsChanged:
      if (value != 0) s->host(e, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
      return 0;
    case effGetChunk:
      if (!ptr) return 0;
      s->chunk = Chunk{{s->params[0].load(), s->params[1].load()}, s->program};
      *static_cast<void**>(ptr) = &s->chunk;
      return sizeof(Chunk);
    case effSetChunk: {
#if !defined(STANDIN_forgets_state)
      if (!ptr || value != static_cast<VstIntPtr>(sizeof(Chunk))) return 0;
      Chunk c;
      std::memcpy(&c, ptr, sizeof c);
      for (int i = 0; i < kParams; ++i) s->params[i] = c.params[i];
      if (c.program >= 0 && c.program < kPrograms) s->program = c.program;
#endif
      return 1;
    }
    case effProcessEvents: {
      const VstEvents* list = static_cast<const VstEvents*>(ptr);
      for (VstInt32 i = 0; list && i < list->numEvents; ++i) {
        const VstEvent* ev = list->events[i];
        if (!ev || ev->type != kVstMidiType) continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
        const int status = static_cast<unsigned char>(m->midiData[0]);
        const int key = static_cast<unsigned char>(m->midiData[1]) & 0x7F;
        const int velocity = static_cast<unsigned char>(m->midiData[2]) & 0x7F;
        if ((status & 0xF0) == 0x90 && velocity > 0) {
          // From the start of the next call, like the instrument it stands in for.
          s->step = 440.0 * std::pow(2.0, (key - 69) / 12.0) / static_cast<double>(s->sampleRate);
          s->level = 0.25f;
          s->noteAt = s->position;
        }
      }
      return 1;
    }
    case effCanBeAutomated:
      return paramIndex ? 1 : 0;
    case effGetPlugCategory:
      return kPlugCategSynth;
    case effGetEffectName:
      return text(ptr, 32, "Stand-in");
    case effGetVendorString:
      return text(ptr, 64, "Plinka");
    case effGetProductString:
      return text(ptr, 64, "stand-in");
    case effCanDo:
      return ptr && (std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ||
                     std::strcmp(static_cast<const char*>(ptr), "receiveVstEvents") == 0)
                 ? 1
                 : 0;
    case effGetVstVersion:
      return 2400;
    default:
      return 0;
  }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float value) {
  if (index >= 0 && index < kParams && value >= 0.0f && value <= 1.0f) self(e)->params[index] = value;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index) {
  return index >= 0 && index < kParams ? self(e)->params[index].load() : 0.0f;
}

template <typename Sample>
void process(AEffect* e, Sample** inputs, Sample** outputs, VstInt32 frames) {
  StandIn* s = self(e);
#if defined(STANDIN_hangs)
  for (volatile bool forever = true; forever;) {
  }
#endif
#if defined(STANDIN_crash_in_process)
  if (s->position + frames >= 1000) crash();
#endif
#if defined(STANDIN_block_size_dependent)
  s->phase = 0.0;
#endif
#if defined(STANDIN_writes_past_block)
  if (frames > 0) frames = s->blockSize > frames ? s->blockSize : frames;
#endif
  const float gain = s->params[0].load();
  // The level falls by half in 0.05 s to 1 s, whatever the rate.
  const double halfLife = (0.05 + 0.95 * s->params[1].load()) * s->sampleRate;
  const float decay = static_cast<float>(std::pow(0.5, 1.0 / halfLife));
  for (VstInt32 i = 0; i < frames; ++i) {
    const float tone = s->level * static_cast<float>(std::sin(6.283185307179586 * s->phase));
    s->phase += s->step;
    s->phase -= std::floor(s->phase);
    s->level *= decay;
    if (s->level < 1e-20f) s->level = 0.0f;
    for (int c = 0; c < 2; ++c) {
      Sample out = static_cast<Sample>(static_cast<float>(inputs[c][i]) * gain + tone);
      if (std::fabs(out) < 1e-30f) out = 0.0f;  // no subnormal ever leaves
#if defined(STANDIN_nan_output)
      if (s->noteAt >= 0 && s->position + i == s->noteAt + 100) out = static_cast<Sample>(std::nanf(""));
#endif
#if defined(STANDIN_subnormal_output)
      if (i == 0) out = static_cast<Sample>(1e-40f);
#endif
#if defined(STANDIN_unwritten_output)
      if (c == 1) continue;
#endif
#if defined(STANDIN_breaks_in_place)
      // Channel 1 reads input 0 after output 0 (the same memory in place) was written.
      if (c == 1) out = static_cast<Sample>(static_cast<float>(inputs[0][i]) * gain + tone);
#endif
#if defined(STANDIN_accumulates)
      outputs[c][i] += out;
#else
      outputs[c][i] = out;
#endif
    }
  }
  s->position += frames;
#if defined(STANDIN_changes_fp_state)
  _mm_setcsr(_mm_getcsr() | 0x8000);
#endif
}

void VSTCALLBACK processReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  process(e, inputs, outputs, frames);
}

void VSTCALLBACK processDoubleReplacing(AEffect* e, double** inputs, double** outputs, VstInt32 frames) {
  process(e, inputs, outputs, frames);
}

}  // namespace

STANDIN_EXPORT AEffect* VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  StandIn* s = new StandIn;
  s->host = host;
  AEffect& e = s->effect;
  e.magic = kEffectMagic;
  e.dispatcher = dispatch;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.processReplacing = processReplacing;
  e.processDoubleReplacing = processDoubleReplacing;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsIsSynth | effFlagsProgramChunks;
  e.ioRatio = 1.0f;
  e.object = s;
  e.uniqueID = fourCharCode('S', 't', 'I', 'n');
  e.version = 1;
  return &e;
}
