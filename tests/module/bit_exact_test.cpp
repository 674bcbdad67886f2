// The built module against the plain rendition in tests/reference: a long
// seeded random session of event lists and blocks on two instances that share
// one module-wide state, every block compared bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/event_list.h"
#include "host/vst_host.h"
#include "common/bit_compare.h"
#include "reference/plain_plinka.h"
#include "tests/module/fresh_module.h"

namespace plinka::test {
namespace {

using host::EventList;
using host::HostSettings;
using host::Instance;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLINKA_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLINKA_SLOW_BUILD 1
#endif
#endif
// Unoptimised builds are slow too, and so are 32-bit ones: kernels without
// 32-bit support run them under an emulator.
#if !defined(PLINKA_SLOW_BUILD) && (!defined(__OPTIMIZE__) || defined(__i386__))
#define PLINKA_SLOW_BUILD 1
#endif

#ifdef PLINKA_SLOW_BUILD
constexpr std::int64_t kSessionFrames = 1500000;
#else
constexpr std::int64_t kSessionFrames = 4000000;
#endif
constexpr std::int32_t kMaxBlock = 4096;

std::uint32_t seedFromEnvironment() {
  const char* text = std::getenv("PLINKA_BIT_EXACT_SEED");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 0x5A5A3135u;
}

// Both channels of a block, bit for bit.
::testing::AssertionResult sameBlock(const std::vector<float>* module, const std::vector<float>* reference,
                                     std::int32_t frames) {
  for (int channel = 0; channel < 2; ++channel) {
    ::testing::AssertionResult same =
        sameSamples(module[channel].data(), reference[channel].data(), static_cast<std::size_t>(frames));
    if (!same) return same << " on channel " << channel << " (module against reference)";
  }
  return ::testing::AssertionSuccess();
}

// One module instance and its reference twin, with their own output buffers.
struct Twin {
  std::unique_ptr<Instance> module;
  std::unique_ptr<plain::Instrument> reference;
  std::vector<float> moduleOut[2];
  std::vector<float> referenceOut[2];
  std::vector<float> inputs[2];

  Twin(const host::Module& m, plain::Shared& shared) : reference(std::make_unique<plain::Instrument>(shared)) {
    std::string error;
    module = Instance::create(m, HostSettings{}, error);
    EXPECT_TRUE(module) << error;
    if (module) module->start();
    for (int c = 0; c < 2; ++c) {
      moduleOut[c].resize(kMaxBlock);
      referenceOut[c].resize(kMaxBlock);
      inputs[c].assign(kMaxBlock, 0.25f);  // never read; a module that did would be caught
    }
  }

  VstIntPtr sendBoth(VstEvents* list) {
    const VstIntPtr answer = module->dispatch(effProcessEvents, 0, 0, list);
    EXPECT_EQ(reference->processEvents(list), 1);
    return answer;
  }

  // Renders one block on both sides; the module's buffers start out as NaNs
  // so that a frame it fails to write cannot pass.
  ::testing::AssertionResult render(std::int32_t frames) {
    float* in[2] = {inputs[0].data(), inputs[1].data()};
    float* out[2] = {moduleOut[0].data(), moduleOut[1].data()};
    float* ref[2] = {referenceOut[0].data(), referenceOut[1].data()};
    const std::uint32_t nanBits = 0x7FC0DEADu;
    for (auto& channel : moduleOut) {
      for (float& sample : channel) std::memcpy(&sample, &nanBits, sizeof sample);
    }
    module->processReplacing(in, out, frames);
    reference->processReplacing(ref, frames);
    return sameBlock(moduleOut, referenceOut, frames);
  }
};

// Mostly note-ons, high notes above all, several on one channel now and then,
// among note-offs, any other status byte, and records of other types whose
// bytes would read as note-ons.
void addRandomEvent(std::mt19937& rng, EventList& list, int& lastChannel) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const int channel = pick(3) == 0 ? lastChannel : pick(16);
  lastChannel = channel;
  int note = pick(10) < 7 ? 84 + pick(44) : pick(128);
  if (pick(10) == 0) note |= 0x80;  // the top bit is not part of the note
  const int velocity = pick(6) == 0 ? 0 : 1 + pick(127);
  const int kind = pick(20);
  if (kind < 12) {
    list.addMidi(pick(kMaxBlock), static_cast<unsigned char>(0x90 | channel), static_cast<unsigned char>(note),
                 static_cast<unsigned char>(velocity));
  } else if (kind < 15) {
    list.addMidi(pick(64), static_cast<unsigned char>(0x80 | channel), static_cast<unsigned char>(note), 64);
  } else if (kind < 18) {
    list.addMidi(0, static_cast<unsigned char>(pick(256)), static_cast<unsigned char>(pick(256)),
                 static_cast<unsigned char>(pick(256)));
  } else {
    static const VstInt32 otherTypes[] = {0, 2, 3, 4, 5, 6, -1, 0x101};
    VstEvent e{};
    e.type = otherTypes[pick(8)];
    e.byteSize = sizeof(VstEvent);
    e.data[8] = static_cast<char>(0x90 | channel);  // byte 24, where a MIDI status would be
    e.data[9] = static_cast<char>(note);
    list.addRaw(e);
  }
}

// Block sizes spread evenly over their logarithm, with the extremes now and then.
std::int32_t randomBlock(std::mt19937& rng) {
  const std::uint32_t r = rng() % 16;
  if (r == 0) return 1;
  if (r == 1) return kMaxBlock;
  std::uniform_real_distribution<double> octave(0.0, 12.0);
  return std::clamp(static_cast<std::int32_t>(std::exp2(octave(rng))), 1, kMaxBlock);
}

TEST(BitExact, RandomSessionOfTwoInstancesMatchesReference) {
  const std::uint32_t seed = seedFromEnvironment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PLINKA_BIT_EXACT_SEED replays it)");
  FreshModule fresh;
  ASSERT_TRUE(fresh.get()) << fresh.error();

  std::mt19937 rng(seed);
  plain::Shared shared;
  std::unique_ptr<Twin> twins[2];
  twins[0] = std::make_unique<Twin>(*fresh.get(), shared);
  ASSERT_TRUE(twins[0]->module);

  EventList list;
  int lastChannel = 0;
  std::int64_t rendered = 0;
  std::int64_t sounding = 0;  // frames with sound on the left, so that silence cannot pass for a match
  for (int action = 0; rendered < kSessionFrames; ++action) {
    // The second instance arrives once the first has sound and moved the
    // shared noise and filter states away from their load values.
    if (!twins[1] && rendered > kSessionFrames / 20) {
      twins[1] = std::make_unique<Twin>(*fresh.get(), shared);
      ASSERT_TRUE(twins[1]->module);
    }
    Twin& twin = *twins[twins[1] && rng() % 2 ? 1 : 0];
    SCOPED_TRACE("action " + std::to_string(action) + " on instance " + (&twin == twins[0].get() ? "1" : "2"));
    const std::uint32_t what = rng() % 100;
    if (what < 40) {
      list.clear();
      const int count = static_cast<int>(rng() % 9);
      for (int i = 0; i < count; ++i) addRandomEvent(rng, list, lastChannel);
      ASSERT_EQ(twin.sendBoth(list.get()), 1);
    } else if (what < 42) {
      VstEvents negative{};
      negative.numEvents = -static_cast<VstInt32>(rng() % 3);
      ASSERT_EQ(twin.sendBoth(&negative), 1);
    } else if (what < 44) {
      twin.module->stop();  // suspend and resume reset nothing
      twin.module->start();
    } else {
      const std::int32_t frames = randomBlock(rng);
      ASSERT_TRUE(twin.render(frames)) << "block of " << frames << " frames after " << rendered << " in all";
      rendered += frames;
      sounding += std::count_if(twin.moduleOut[0].begin(), twin.moduleOut[0].begin() + frames,
                                [](float s) { return s != 0.0f; });
    }
  }
  EXPECT_GT(sounding, rendered * 9 / 10);
}

// Strings and combs die away into exact zeros under the module's flushing of
// tiny values; this follows the output all the way down, in uneven blocks.
TEST(BitExact, DecayIntoSilenceMatchesReference) {
  FreshModule fresh;
  ASSERT_TRUE(fresh.get()) << fresh.error();
  plain::Shared shared;
  Twin twin(*fresh.get(), shared);
  ASSERT_TRUE(twin.module);

  EventList list;
  list.addMidi(0, 0x90, 127, 100);
  list.addMidi(0, 0x9B, 126, 100);
  ASSERT_EQ(twin.sendBoth(list.get()), 1);

  std::mt19937 rng(7);
  constexpr std::int64_t kFrames = 1700000;  // the last tiny value goes near 1.63 million
  for (std::int64_t rendered = 0; rendered < kFrames;) {
    const std::int32_t frames = randomBlock(rng);
    ASSERT_TRUE(twin.render(frames)) << "block of " << frames << " frames after " << rendered;
    rendered += frames;
  }
  ASSERT_TRUE(twin.render(kMaxBlock));
  for (int c = 0; c < 2; ++c) {
    EXPECT_TRUE(std::all_of(twin.moduleOut[c].begin(), twin.moduleOut[c].end(), [](float s) { return s == 0.0f; }))
        << "channel " << c << " still sounds";
  }

  // Waking up again: a string that had died away, and one never plucked.
  list.clear();
  list.addMidi(0, 0x9B, 90, 100);
  list.addMidi(0, 0x94, 127, 100);
  ASSERT_EQ(twin.sendBoth(list.get()), 1);
  for (std::int64_t rendered = 0; rendered < 100000;) {
    const std::int32_t frames = randomBlock(rng);
    ASSERT_TRUE(twin.render(frames)) << "block of " << frames << " frames after waking";
    rendered += frames;
  }
}

}  // namespace
}  // namespace plinka::test
