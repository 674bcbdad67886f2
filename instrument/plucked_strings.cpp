#include "instrument/plucked_strings.h"

#include <atomic>

#include "framework/denormal_guard.h"

namespace plinka {

namespace {

// Shared by every instance in the process. Relaxed atomics cost nothing on
// x86 and keep two instances on two threads free of data races; within one
// thread the words and states evolve exactly as if they were plain variables.
std::atomic<std::uint32_t> noiseWords[3] = {{NoiseSource::kSeedA}, {NoiseSource::kSeedB}, {NoiseSource::kSeedC}};
std::atomic<float> toneStates[ToneFilter::kSections] = {{0.0f}, {0.0f}, {0.0f}};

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

void loadToneStates(float states[ToneFilter::kSections]) {
  for (int j = 0; j < ToneFilter::kSections; ++j) states[j] = toneStates[j].load(std::memory_order_relaxed);
}

void storeToneStates(const float states[ToneFilter::kSections]) {
  for (int j = 0; j < ToneFilter::kSections; ++j) toneStates[j].store(states[j], std::memory_order_relaxed);
}

PluckedStrings::PluckedStrings() : target_(&bestTarget()) {}

bool PluckedStrings::setTarget(const RenderTarget& target) {
  if (!target.supported()) return false;
  target_ = &target;
  return true;
}

// Audio thread, between processing calls. A pluck's period comes from
// floating-point arithmetic (a quotient and pow), so it runs under the same
// control word as the rendering.
void PluckedStrings::pluck(int channel, int note) {
  if (channel < 0 || channel >= kNumVoices) return;
  DenormalGuard guard;
  NoiseSource noise = loadNoiseSource();
  voices[channel].pluck(note, noise);
  storeNoiseSource(noise);
}

// Audio thread, once per block.
void PluckedStrings::render(float* left, float* right, std::int32_t frames) {
  if (frames <= 0) return;
  DenormalGuard guard;
  ToneFilter tone;
  loadToneStates(tone.state);
  target_->renderer(RenderView{voices, &reverbLeft, &reverbRight, &tone}, left, right, frames);
  storeToneStates(tone.state);
}

}  // namespace plinka
