// Heap-held speaker arrangements. Sizes are not observable from here; the
// sanitizer build catches a record shorter than its channels, a leaked record
// and a double release.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "tests/framework/test_effects.h"

namespace fwtest {
namespace {

// Skips kVstSpeakerArrangementHeader bytes, then indexes by whole speakers, so i = 2 lands at the
// header plus 2 * sizeof(VstSpeakerProperties).
VstSpeakerProperties* speaker(VstSpeakerArrangement* a, int i) {
  return reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(a) + kVstSpeakerArrangementHeader) + i;
}

// Returns true when n is 0, so an empty range always passes.
bool allZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// A speaker whose every field differs from the next one's.
VstSpeakerProperties makeSpeaker(int seed, const std::string& name) {
  VstSpeakerProperties s;
  std::memset(&s, 0x5C, sizeof(s));  // bytes past the name's terminator are not zero
  // Every field depends on seed, so neighbouring speakers differ. reserved is -0.0f, so a copy
  // that loses the sign shows up in the byte comparison.
  s.azimuth = 0.5f + static_cast<float>(seed);
  s.elevation = -0.25f - static_cast<float>(seed);
  s.radius = 2.0f * static_cast<float>(seed);
  s.reserved = -0.0f;
  s.type = 100 + seed;
  // future holds seed * 28 + i; for seed 2 that is the bytes 56 to 83.
  for (int i = 0; i < 28; ++i) s.future[i] = static_cast<char>(seed * 28 + i);
  // A name longer than its field runs on into type and future, as a careless
  // host's would.
  const std::size_t room = sizeof(s) - offsetof(VstSpeakerProperties, name);
  std::memcpy(reinterpret_cast<char*>(&s) + offsetof(VstSpeakerProperties, name), name.c_str(),
              std::min(name.size() + 1, room));
  return s;
}

void expectSpeakerCopied(const VstSpeakerProperties& to, const VstSpeakerProperties& from) {
  EXPECT_EQ(to.azimuth, from.azimuth);
  EXPECT_EQ(to.elevation, from.elevation);
  EXPECT_EQ(to.radius, from.radius);
  EXPECT_EQ(std::memcmp(&to.reserved, &from.reserved, sizeof(float)), 0);  // sign of zero kept
  EXPECT_EQ(to.type, from.type);
  EXPECT_EQ(std::memcmp(to.future, from.future, sizeof(to.future)), 0);
  // Capped at 63 because the source name may have no terminator inside its field.
  const std::size_t len = strnlen(from.name, 63);
  EXPECT_EQ(std::memcmp(to.name, from.name, len), 0);
  // For a 70-letter source, len is 63 and the single remaining byte must be zero.
  EXPECT_TRUE(allZero(to.name + len, 64 - len)) << "name not zero-filled after " << len;
}

// With count 0 the speaker check covers 0 bytes and passes trivially; count 2 checks both
// speakers.
TEST(SpeakerArrangement, AllocateGivesAZeroedRecordOfTheCount) {
  PlainEffect fx;
  for (VstInt32 count : {0, 2}) {
    SCOPED_TRACE(count);
    VstSpeakerArrangement* holder = nullptr;
    ASSERT_TRUE(fx.allocateArrangement(&holder, count));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->type, 0);
    EXPECT_EQ(holder->numChannels, count);
    EXPECT_TRUE(allZero(speaker(holder, 0), sizeof(VstSpeakerProperties) * static_cast<std::size_t>(count)));
    EXPECT_TRUE(fx.deallocateArrangement(&holder));
    EXPECT_EQ(holder, nullptr);
  }
}

// A second allocation on a holder that already holds a record must give a fresh zeroed record, so
// the type 9 set earlier must read 0 again.
TEST(SpeakerArrangement, AllocateOnAFullHolderReleasesTheOldRecord) {
  PlainEffect fx;
  VstSpeakerArrangement* holder = nullptr;
  ASSERT_TRUE(fx.allocateArrangement(&holder, 3));
  holder->type = 9;
  ASSERT_TRUE(fx.allocateArrangement(&holder, 1));  // a leak here is the sanitizer's to report
  EXPECT_EQ(holder->type, 0);
  EXPECT_EQ(holder->numChannels, 1);
  EXPECT_TRUE(allZero(speaker(holder, 0), sizeof(VstSpeakerProperties)));
  fx.deallocateArrangement(&holder);
}

TEST(SpeakerArrangement, DeallocateEmptyOrFull) {
  PlainEffect fx;
  VstSpeakerArrangement* holder = nullptr;
  // Releasing an empty holder succeeds and leaves it null.
  EXPECT_TRUE(fx.deallocateArrangement(&holder));
  EXPECT_EQ(holder, nullptr);
  ASSERT_TRUE(fx.allocateArrangement(&holder, 2));
  EXPECT_TRUE(fx.deallocateArrangement(&holder));
  EXPECT_EQ(holder, nullptr);
  EXPECT_TRUE(fx.deallocateArrangement(&holder));  // twice is harmless
}

// Counts with no valid record: nothing allocated, the holder stays empty.
TEST(SpeakerArrangement, ImpossibleCountsAreRefused) {
  PlainEffect fx;
  // Negative counts, INT_MIN among them, must leave the holder null and report failure.
  std::vector<VstInt32> counts = {-1, -2, INT_MIN};
  if (sizeof(std::size_t) == 4) counts.push_back(INT_MAX);  // 8 + 112 * count overflows 32 bits
  for (VstInt32 count : counts) {
    SCOPED_TRACE(count);
    VstSpeakerArrangement* holder = nullptr;
    EXPECT_FALSE(fx.allocateArrangement(&holder, count));
    EXPECT_EQ(holder, nullptr);
  }
}

// Allocating into or matching into a null holder fails, while releasing a null holder reports
// success.
TEST(SpeakerArrangement, NullHolderIsRefused) {
  PlainEffect fx;
  VstSpeakerArrangement source = {};
  EXPECT_FALSE(fx.allocateArrangement(nullptr, 2));
  EXPECT_FALSE(fx.matchArrangement(nullptr, &source));
  EXPECT_TRUE(fx.deallocateArrangement(nullptr));
}

TEST(SpeakerArrangement, CopySpeakerNames) {
  struct Case {
    const char* what;
    std::string name;
    std::string copied;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one letter", "Q", "Q"},
      {"63 letters", std::string(63, 'a'), std::string(63, 'a')},
      {"64 letters, no terminator in the field", std::string(64, 'L'), std::string(63, 'L')},
      {"70 letters", std::string(70, 'L'), std::string(63, 'L')},
  };
  PlainEffect fx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VstSpeakerProperties from = makeSpeaker(1, c.name);
    VstSpeakerProperties to;
    // Filling with 'x' shows any byte of the target that the copy leaves unwritten.
    std::memset(&to, 'x', sizeof(to));
    ASSERT_TRUE(fx.copySpeaker(&to, &from));
    EXPECT_EQ(std::string(to.name), c.copied);
    // A name of 64 letters or more becomes 63 letters, and the rest of the 64-byte field must be
    // zero.
    EXPECT_TRUE(allZero(to.name + c.copied.size(), 64 - c.copied.size()));
    expectSpeakerCopied(to, from);
  }
}

TEST(SpeakerArrangement, CopySpeakerRefusesNull) {
  PlainEffect fx;
  VstSpeakerProperties s = makeSpeaker(2, "S");
  VstSpeakerProperties before = s;
  EXPECT_FALSE(fx.copySpeaker(&s, nullptr));
  EXPECT_FALSE(fx.copySpeaker(nullptr, &s));
  EXPECT_FALSE(fx.copySpeaker(nullptr, nullptr));
  // Neither refused call may change s in any byte.
  EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);
}

TEST(SpeakerArrangement, CopySpeakerOntoItself) {
  PlainEffect fx;
  VstSpeakerProperties s = makeSpeaker(3, "Centre");
  const VstSpeakerProperties before = s;
  // Copying a speaker onto itself must keep every field, name included.
  ASSERT_TRUE(fx.copySpeaker(&s, &s));
  expectSpeakerCopied(s, before);
}

// A source laid out the way a host builds one: a header and its speakers.
struct Source {
  // type and numChannels stand in place of the header, so speaker() on get() finds speakers[i]
  // only if this layout matches kVstSpeakerArrangementHeader.
  VstInt32 type;
  VstInt32 numChannels;
  VstSpeakerProperties speakers[3];
  VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*>(this); }
};

TEST(SpeakerArrangement, MatchMakesADeepCopy) {
  PlainEffect fx;
  for (VstInt32 count : {0, 3}) {
    SCOPED_TRACE(count);
    Source src = {42, count,
                  {makeSpeaker(0, "L"), makeSpeaker(1, std::string(40, 'R')), makeSpeaker(2, "")}};
    VstSpeakerArrangement* holder = nullptr;
    // The holder already has a 5-speaker record, which matching must replace.
    ASSERT_TRUE(fx.allocateArrangement(&holder, 5));  // replaced, not leaked
    ASSERT_TRUE(fx.matchArrangement(&holder, src.get()));
    ASSERT_NE(holder, nullptr);
    // A deep copy: the holder must not point at the source.
    EXPECT_NE(holder, src.get());
    EXPECT_EQ(holder->type, 42);
    EXPECT_EQ(holder->numChannels, count);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      expectSpeakerCopied(*speaker(holder, i), src.speakers[i]);
    }
    fx.deallocateArrangement(&holder);
  }
}

TEST(SpeakerArrangement, MatchWithNullSourceKeepsTheHoldersRecord) {
  PlainEffect fx;
  VstSpeakerArrangement* holder = nullptr;
  ASSERT_TRUE(fx.allocateArrangement(&holder, 2));
  holder->type = 7;
  VstSpeakerArrangement* before = holder;
  // A null source fails and leaves the holder's record as it was.
  EXPECT_FALSE(fx.matchArrangement(&holder, nullptr));
  EXPECT_EQ(holder, before);
  EXPECT_EQ(holder->type, 7);
  EXPECT_EQ(holder->numChannels, 2);
  fx.deallocateArrangement(&holder);
}

// matchArrangement releases and then reallocates the holder (see the order asserted further down),
// yet matching a holder with its own record must keep its type, count and speakers.
TEST(SpeakerArrangement, MatchWithTheHoldersOwnRecord) {
  PlainEffect fx;
  VstSpeakerArrangement* holder = nullptr;
  ASSERT_TRUE(fx.allocateArrangement(&holder, 2));
  holder->type = 11;
  const VstSpeakerProperties s0 = makeSpeaker(4, "Left"), s1 = makeSpeaker(5, "Right");
  // copySpeaker takes non-const pointers, but the source is only read here.
  fx.copySpeaker(speaker(holder, 0), const_cast<VstSpeakerProperties*>(&s0));
  fx.copySpeaker(speaker(holder, 1), const_cast<VstSpeakerProperties*>(&s1));
  ASSERT_TRUE(fx.matchArrangement(&holder, holder));
  EXPECT_EQ(holder->type, 11);
  ASSERT_EQ(holder->numChannels, 2);
  expectSpeakerCopied(*speaker(holder, 0), s0);
  expectSpeakerCopied(*speaker(holder, 1), s1);
  fx.deallocateArrangement(&holder);
}

// matchArrangement works through the virtual tools, and a failing copy stops
// it with the speakers copied so far left in the holder.
class FailingCopyEffect : public PlainEffect {
 public:
  bool deallocateArrangement(VstSpeakerArrangement** a) override {
    log.push_back("deallocate");
    return PlainEffect::deallocateArrangement(a);
  }
  bool allocateArrangement(VstSpeakerArrangement** a, VstInt32 n) override {
    log.push_back("allocate(" + num(n) + ")");
    return PlainEffect::allocateArrangement(a, n);
  }
  bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from) override {
    log.push_back("copySpeaker");
    // The log holds 3 entries at the first copy, so it succeeds. The second copy makes 4, so it
    // fails before the base copy runs.
    return log.size() < 4 && PlainEffect::copySpeaker(to, from);  // the second copy fails
  }
  std::vector<std::string> log;
};

TEST(SpeakerArrangement, MatchUsesTheVirtualToolsAndStopsAtAFailedCopy) {
  FailingCopyEffect fx;
  Source src = {1, 3, {makeSpeaker(0, "A"), makeSpeaker(1, "B"), makeSpeaker(2, "C")}};
  VstSpeakerArrangement* holder = nullptr;
  EXPECT_FALSE(fx.matchArrangement(&holder, src.get()));
  // No third copySpeaker appears, so matching stops at the first failure.
  EXPECT_EQ(fx.log, (std::vector<std::string>{"deallocate", "allocate(3)", "copySpeaker", "copySpeaker"}));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->numChannels, 3);
  expectSpeakerCopied(*speaker(holder, 0), src.speakers[0]);
  // Speaker 1 stays zero because the failing override never calls the base copy.
  EXPECT_TRUE(allZero(speaker(holder, 1), 2 * sizeof(VstSpeakerProperties)));
  fx.deallocateArrangement(&holder);
}

}  // namespace
}  // namespace fwtest
