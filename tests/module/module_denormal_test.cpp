// Subnormal tails: rendering flushes them inside the call but hands the host
// its floating-point control word back exactly, and a decayed instrument ends
// in exact silence instead of crawling through subnormal values for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/module/module_fixture.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace plinka::test {
namespace {

#if defined(__SSE2__)
TEST(Denormals, CallersControlWordComesBackExactly) {
  FreshModule m;
  ASSERT_NE(m.get(), nullptr) << m.error();
  Session p(m.get());
  ASSERT_TRUE(p.ok());
  p.send({{0x90, 100}, {0x91, 30}});
  std::vector<float> l(256), r(256);
  float* out[2] = {l.data(), r.data()};

  // All exceptions stay masked, so none of these can trap. Sticky flags
  // cleared (rendering raises "inexact", which must not leak out), all set,
  // flush modes already on, and the three directed rounding modes.
  const unsigned int words[] = {0x1F80, 0x1FBF, 0x9FC0, 0x3F80, 0x5F80, 0x7F80};
  const unsigned int own = _mm_getcsr();
  for (unsigned int word : words) {
    _mm_setcsr(word);
    p.effect()->processReplacing(p.effect(), nullptr, out, 256);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(own);
    EXPECT_EQ(after, word) << std::hex << "control word 0x" << word;
  }
}
#endif

// Sixteen short high strings decay fastest; with subnormals flushed, every
// voice, the tone filter and both comb banks must reach exact zero.
TEST(Denormals, LongDecayEndsInExactSilence) {
  FreshModule m;
  ASSERT_NE(m.get(), nullptr) << m.error();
  Session p(m.get());
  ASSERT_TRUE(p.ok());
  host::EventList notes;
  for (int c = 0; c < 16; ++c) notes.addMidi(0, static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(112 + c), 100);
  ASSERT_EQ(p.instance().sendEvents(notes), 1);

  constexpr int kBlock = 4096;
  constexpr long kLimit = 200L * 44100;  // frames
  std::vector<float> l(kBlock), r(kBlock);
  float* out[2] = {l.data(), r.data()};
  long rendered = 0;
  bool silentBlock = false;
  bool heard = false;
  while (!silentBlock && rendered < kLimit) {
    p.effect()->processReplacing(p.effect(), nullptr, out, kBlock);
    rendered += kBlock;
    silentBlock = true;
    for (int i = 0; i < kBlock; ++i) {
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "frame " << rendered - kBlock + i;
      if (l[i] != 0.0f || r[i] != 0.0f) silentBlock = false;
    }
    heard = heard || !silentBlock;
  }
  EXPECT_TRUE(heard);
  ASSERT_TRUE(silentBlock) << "still sounding after " << rendered / 44100.0 << " s at 44.1 kHz";
  RecordProperty("silent_block_ends_at_frame", std::to_string(rendered));

  // Silence stays silence.
  p.effect()->processReplacing(p.effect(), nullptr, out, kBlock);
  for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << "frame " << i;
}

}  // namespace
}  // namespace plinka::test
