// The host's floating-point control word: whatever rounding mode, exception
// masks or x87 precision a host leaves set when it calls in, the module plays
// the same bits as under the default word, and the host gets its own word
// back unchanged from every call.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/module/module_fixture.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace plinka::test {
namespace {

#if defined(__SSE2__)

// What a host might leave set: SSE control and status word, and on 32-bit
// x86 the x87 control word (zero leaves the x87 unit alone).
struct HostWord {
  const char* name;
  unsigned int mxcsr;
  unsigned short x87;
};

#if defined(__i386__)
unsigned short x87Word() {
  unsigned short w;
  __asm__ volatile("fnstcw %0" : "=m"(w));
  return w;
}
// Pending flags are cleared first: a word that unmasks one of them would
// trap at the next x87 instruction, which no host leaves behind.
void setX87Word(unsigned short w) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(w)); }
#endif

// Plays a fixed piece with every module call made under `word`, the test's
// own code running under its usual word in between (the word may unmask
// exceptions the test's code would trip). Each call must hand the word back
// exactly.
Stereo playUnder(const HostWord& word) {
  FreshModule m;
  if (!m.get()) {
    ADD_FAILURE() << m.error();
    return {};
  }
  Session p(m.get());
  if (!p.ok()) return {};

  const unsigned int ownSse = _mm_getcsr();
#if defined(__i386__)
  const unsigned short ownX87 = x87Word();
#endif
  auto call = [&](const char* what, auto&& body) {
    _mm_setcsr(word.mxcsr);
#if defined(__i386__)
    if (word.x87) setX87Word(word.x87);
#endif
    body();
    const unsigned int sseAfter = _mm_getcsr();
#if defined(__i386__)
    const unsigned short x87After = x87Word();
    setX87Word(ownX87);
    if (word.x87) {
      EXPECT_EQ(x87After, word.x87) << std::hex << word.name << ": x87 word after " << what;
    }
#endif
    _mm_setcsr(ownSse);
    EXPECT_EQ(sseAfter, word.mxcsr) << std::hex << word.name << ": SSE word after " << what;
  };

  // Low and high strings on several channels, plucked at several points,
  // with calls of uneven sizes: every rounding of the audio path is used.
  const std::vector<std::vector<Midi>> lists = {
      {{0x90, 40}, {0x93, 64}, {0x97, 88}},
      {{0x91, 127}, {0x9F, 21}},
      {{0x92, 69}, {0x90, 52}, {0x9A, 100}, {0x9B, 7}},
  };
  const int sizes[] = {4096, 333, 1, 2048, 64, 7000};
  Stereo all;
  for (const auto& messages : lists) {
    host::EventList list;
    for (const Midi& n : messages) list.addMidi(0, n.status, n.data1, n.data2);
    VstIntPtr answer = 0;
    call("effProcessEvents", [&] { answer = p.instance().sendEvents(list); });
    EXPECT_EQ(answer, 1);
    for (int size : sizes) {
      Stereo block;
      block.left.assign(static_cast<std::size_t>(size), 0.0f);
      block.right.assign(static_cast<std::size_t>(size), 0.0f);
      float* out[2] = {block.left.data(), block.right.data()};
      call("processReplacing", [&] { p.effect()->processReplacing(p.effect(), nullptr, out, size); });
      all.append(block);
    }
  }
  return all;
}

TEST(HostControlWord, SameBitsUnderEveryHostWord) {
  const Stereo reference = playUnder({"default", 0x1F80, 0});
  ASSERT_FALSE(reference.silent());

  std::vector<HostWord> words = {
      {"round down", 0x1F80 | 0x2000, 0},
      {"round up", 0x1F80 | 0x4000, 0},
      {"round toward zero", 0x1F80 | 0x6000, 0},
      {"flush modes already on, sticky flags set", 0x9FFF, 0},
      // Unmasked exceptions: the module's own arithmetic (inexact at every
      // rounding, underflow in decaying tails) must not trap.
      {"every exception unmasked", 0x0000, 0},
      {"every exception unmasked, round up", 0x4000, 0},
  };
#if defined(__i386__)
  // The maths library runs on the x87 unit here: its rounding, precision
  // (0x0000 is 24-bit) and exception masks come from the host as well.
  words.push_back({"x87 round toward zero, 24-bit precision", 0x1F80, 0x0C7F});
  words.push_back({"x87 round up, every exception unmasked", 0x1F80, 0x0B40});
#endif
  for (const HostWord& word : words) {
    SCOPED_TRACE(word.name);
    EXPECT_TRUE(identical(playUnder(word), reference));
  }
}

// The four modes as a host sets them through the C library: fesetround
// changes the SSE word (and the x87 word on 32-bit x86) together.
TEST(HostControlWord, SameBitsUnderEveryRoundingModeOfTheCLibrary) {
  const unsigned int ownSse = _mm_getcsr();
  struct Mode {
    const char* name;
    int mode;
  };
  const Mode modes[] = {{"to nearest", FE_TONEAREST},
                        {"downward", FE_DOWNWARD},
                        {"upward", FE_UPWARD},
                        {"toward zero", FE_TOWARDZERO}};
  std::vector<Stereo> renders;
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(std::fesetround(m.mode), 0);
    const unsigned int word = _mm_getcsr();
#if defined(__i386__)
    renders.push_back(playUnder({m.name, word, x87Word()}));
#else
    renders.push_back(playUnder({m.name, word, 0}));
#endif
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(ownSse);
  }
  ASSERT_FALSE(renders[0].silent());
  for (std::size_t i = 1; i < renders.size(); ++i) {
    SCOPED_TRACE(modes[i].name);
    EXPECT_TRUE(identical(renders[i], renders[0]));
  }
}

#endif

}  // namespace
}  // namespace plinka::test
