// Stand-in modules for the renderer's tests, one per behaviour, chosen by a
// compile definition:
//   FAKE_MODULE_recorder    a synth with one silent output that writes every
//                           event it gets, and the frame it gets it at, to
//                           the file named by PLINKA_RECORDER_LOG
//   FAKE_MODULE_null_entry  an entry that returns null
//   FAKE_MODULE_no_outputs  a valid record with no outputs
//   FAKE_MODULE_no_entry    a library that exports no entry at all
//   FAKE_MODULE_effect      an effect (no synth flag, two inputs) that passes
//                           its inputs through; its tail size is the number in
//                           PLINKA_FAKE_TAIL (0, "don't know", without it)
//   FAKE_MODULE_quad        a synth with four outputs, output c holding the
//                           constant (c + 1) / 8
//   FAKE_MODULE_slow        a synth with two outputs that takes 2 ms per
//                           processing call, to be caught mid-render
//   FAKE_MODULE_nan         a synth with two outputs that writes, frame by
//                           frame, NaN, +inf, -inf, 1e10, -1e10 and three
//                           frames of 0.25 (see fakeNanSample)
//   FAKE_MODULE_aborts      a synth with two outputs that aborts in its
//                           processing call number PLINKA_FAKE_ABORT_AFTER (100
//                           without it), once it has written 0.5 in the others
//   FAKE_MODULE_double      a synth with two outputs that processes 64-bit
//                           samples too: 0.25 in 32 bits, 0.5 in 64
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "framework/aeffect.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FAKE_MODULE_no_entry)

FAKE_EXPORT int fakeModuleWithoutEntry() { return 0; }

#elif defined(FAKE_MODULE_null_entry)

FAKE_EXPORT AEffect* VSTPluginMain(audioMasterCallback) { return nullptr; }

#else

namespace {

struct Fake {
  AEffect effect{};
  std::FILE* log = nullptr;
  long long frames = 0;  // frames processed so far
  int largestBlock = 0;
  long long calls = 0;
};

[[maybe_unused]] int numberFrom(const char* variable, int otherwise) {
  const char* text = std::getenv(variable);
  return text ? std::atoi(text) : otherwise;
}

// The nan module's output at a frame, the same on both channels.
[[maybe_unused]] float fakeNanSample(long long frame) {
  switch (frame % 8) {
    case 0:
      return std::nanf("");
    case 1:
      return HUGE_VALF;
    case 2:
      return -HUGE_VALF;
    case 3:
      return 1e10f;
    case 4:
      return -1e10f;
    default:
      return 0.25f;
  }
}

Fake* self(AEffect* e) { return static_cast<Fake*>(e->object); }

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
  Fake* f = self(e);
  switch (opcode) {
    case effClose:
      if (f->log) {
        std::fprintf(f->log, "end %lld largest-block %d\n", f->frames, f->largestBlock);
        std::fclose(f->log);
      }
      delete f;
      return 1;
#if defined(FAKE_MODULE_effect)
    case effGetTailSize:
      return numberFrom("PLINKA_FAKE_TAIL", 0);
#endif
    case effProcessEvents: {
      const VstEvents* list = static_cast<const VstEvents*>(ptr);
      for (VstInt32 i = 0; f->log && i < list->numEvents; ++i) {
        const VstEvent* ev = list->events[i];
        if (ev->type != kVstMidiType) continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
        std::fprintf(f->log, "%lld %d %02x %02x %02x\n", f->frames + m->deltaFrames, m->deltaFrames,
                     static_cast<unsigned char>(m->midiData[0]), static_cast<unsigned char>(m->midiData[1]),
                     static_cast<unsigned char>(m->midiData[2]));
      }
      return 1;
    }
    default:
      return 0;
  }
}

void VSTCALLBACK processReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  Fake* f = self(e);
#if defined(FAKE_MODULE_aborts)
  if (++f->calls >= numberFrom("PLINKA_FAKE_ABORT_AFTER", 100)) std::abort();
#endif
  for (VstInt32 c = 0; c < e->numOutputs; ++c) {
    for (VstInt32 i = 0; i < frames; ++i) {
#if defined(FAKE_MODULE_effect)
      outputs[c][i] = inputs[c][i];
#elif defined(FAKE_MODULE_recorder)
      (void)inputs;
      outputs[c][i] = 0.0f;
#elif defined(FAKE_MODULE_nan)
      (void)inputs;
      outputs[c][i] = fakeNanSample(f->frames + i);
#elif defined(FAKE_MODULE_aborts)
      (void)inputs;
      outputs[c][i] = 0.5f;
#elif defined(FAKE_MODULE_double)
      (void)inputs;
      outputs[c][i] = 0.25f;
#else
      (void)inputs;
      outputs[c][i] = 0.125f * static_cast<float>(c + 1);
#endif
    }
  }
#if defined(FAKE_MODULE_slow)
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
  f->frames += frames;
  if (frames > f->largestBlock) f->largestBlock = frames;
}

#if defined(FAKE_MODULE_double)
void VSTCALLBACK processDoubleReplacing(AEffect* e, double**, double** outputs, VstInt32 frames) {
  for (VstInt32 c = 0; c < e->numOutputs; ++c) {
    for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = 0.5;
  }
  self(e)->frames += frames;
}
#endif

}  // namespace

FAKE_EXPORT AEffect* VSTPluginMain(audioMasterCallback) {
  Fake* f = new Fake;
  f->effect.magic = kEffectMagic;
  f->effect.dispatcher = dispatch;
  f->effect.processReplacing = processReplacing;
  f->effect.object = f;
  f->effect.flags = effFlagsIsSynth | effFlagsCanReplacing;
#if defined(FAKE_MODULE_recorder)
  f->effect.numOutputs = 1;
  if (const char* path = std::getenv("PLINKA_RECORDER_LOG")) f->log = std::fopen(path, "w");
#elif defined(FAKE_MODULE_effect)
  f->effect.flags = effFlagsCanReplacing;
  f->effect.numInputs = 2;
  f->effect.numOutputs = 2;
#elif defined(FAKE_MODULE_quad)
  f->effect.numOutputs = 4;
#elif defined(FAKE_MODULE_slow) || defined(FAKE_MODULE_nan) || defined(FAKE_MODULE_aborts)
  f->effect.numOutputs = 2;
#elif defined(FAKE_MODULE_double)
  f->effect.numOutputs = 2;
  f->effect.flags |= effFlagsCanDoubleReplacing;
  f->effect.processDoubleReplacing = processDoubleReplacing;
#endif
  return &f->effect;
}

#endif
