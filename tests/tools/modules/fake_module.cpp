// Stand-in modules for the renderer's tests, one per behaviour, chosen by a
// compile definition:
//   FAKE_MODULE_recorder    a synth with one silent output that writes every
//                           event it gets, and the frame it gets it at, to
//                           the file named by PLINKA_RECORDER_LOG
//   FAKE_MODULE_null_entry  an entry that returns null
//   FAKE_MODULE_no_outputs  a valid record with no outputs
//   FAKE_MODULE_no_entry    a library that exports no entry at all
//   FAKE_MODULE_effect      an effect (no synth flag, two inputs) that passes
//                           its inputs through
//   FAKE_MODULE_quad        a synth with four outputs, output c holding the
//                           constant (c + 1) / 8
//   FAKE_MODULE_slow        a synth with two outputs that takes 2 ms per
//                           processing call, to be caught mid-render
#include <chrono>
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
};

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
  for (VstInt32 c = 0; c < e->numOutputs; ++c) {
    for (VstInt32 i = 0; i < frames; ++i) {
#if defined(FAKE_MODULE_effect)
      outputs[c][i] = inputs[c][i];
#elif defined(FAKE_MODULE_recorder)
      (void)inputs;
      outputs[c][i] = 0.0f;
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
#elif defined(FAKE_MODULE_slow)
  f->effect.numOutputs = 2;
#endif
  return &f->effect;
}

#endif
