#include "instrument/plinka.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "instrument/denormal_guard.h"
#include "instrument/tone_filter.h"

namespace {

// Shared by every instance in the process. Relaxed atomics cost nothing on
// x86 and keep two instances on two threads free of data races; within one
// thread the words and states evolve exactly as if they were plain variables.
std::atomic<std::uint32_t> noiseWords[3] = {{NoiseSource::kSeedA}, {NoiseSource::kSeedB}, {NoiseSource::kSeedC}};
std::atomic<float> toneStates[3] = {{0.0f}, {0.0f}, {0.0f}};

}  // namespace

NoiseSource loadNoiseSource() {
  return NoiseSource(noiseWords[0].load(std::memory_order_relaxed), noiseWords[1].load(std::memory_order_relaxed),
                     noiseWords[2].load(std::memory_order_relaxed));
}

void storeNoiseSource(const NoiseSource& noise) {
  noiseWords[0].store(noise.a, std::memory_order_relaxed);
  noiseWords[1].store(noise.b, std::memory_order_relaxed);
  noiseWords[2].store(noise.c, std::memory_order_relaxed);
}

void loadToneStates(float states[3]) {
  for (int j = 0; j < 3; ++j) states[j] = toneStates[j].load(std::memory_order_relaxed);
}

void storeToneStates(const float states[3]) {
  for (int j = 0; j < 3; ++j) toneStates[j].store(states[j], std::memory_order_relaxed);
}

Plinka::Plinka(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(kUniqueId);
  isSynth(true);
  canProcessReplacing(true);
  renderer = rendererFor(bestSimdLevel());
}

bool Plinka::setSimdLevel(SimdLevel level) {
  BlockRenderer chosen = rendererFor(level);
  if (!chosen) return false;
  renderer = chosen;
  return true;
}

AudioEffect* createInstrument(audioMasterCallback audioMaster) { return new (std::nothrow) Plinka(audioMaster); }

// Audio thread, between processing calls. Note-ons pluck the channel's string
// at once; the event's frame offset is not used. Anything else is skipped.
// A pluck's period comes from floating-point arithmetic (a quotient and pow),
// so it runs under the same control word as the rendering.
VstInt32 Plinka::processEvents(VstEvents* events) {
  if (!events || events->numEvents <= 0) return 1;
  DenormalGuard guard;
  NoiseSource noise = loadNoiseSource();
  // The host allocates room for numEvents pointers behind the list's header;
  // the two entries the record declares only stand in for them, so the
  // pointers are read from the list's storage, not through that array.
  VstEvent* const* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const unsigned char*>(events) +
                                                              offsetof(VstEvents, events));
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* e = slots[i];
    if (!e || e->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
    const unsigned char status = static_cast<unsigned char>(midi->midiData[0]);
    if ((status & 0xF0) != 0x90) continue;
    const int note = static_cast<unsigned char>(midi->midiData[1]) & 0x7F;
    voices[status & 0x0F].pluck(note, noise);
  }
  storeNoiseSource(noise);
  return 1;
}

// Audio thread, once per block.
void Plinka::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  if (sampleFrames <= 0 || !outputs || !outputs[0] || !outputs[1]) return;
  DenormalGuard guard;
  ToneFilter tone;
  loadToneStates(tone.state);
  BlockState state{voices, &reverbLeft, &reverbRight, &tone};
  renderer(state, outputs[0], outputs[1], sampleFrames);
  storeToneStates(tone.state);
}
