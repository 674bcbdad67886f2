// The record and settings a freshly built effect hands its host, and the
// setters that change the record afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/effect_functions.h"
#include "tests/framework/test_effects.h"

namespace fwtest {
namespace {

// Checks every field of the record a new effect hands its host, then the settings it keeps outside
// the record. Only the program and parameter counts vary with the constructor arguments. The
// expected flags value of 16 is the bit that the setter table below gives to canProcessReplacing,
// and to no other setter.
void expectFreshRecord(AudioEffect& fx, VstInt32 programs, VstInt32 params) {
  const AEffect& e = *fx.getAeffect();
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_EQ(e.dispatcher, &effectDispatcher);
  EXPECT_EQ(e.process, &effectProcess);
  EXPECT_EQ(e.setParameter, &effectSetParameter);
  EXPECT_EQ(e.getParameter, &effectGetParameter);
  EXPECT_EQ(e.numPrograms, programs);
  EXPECT_EQ(e.numParams, params);
  EXPECT_EQ(e.numInputs, 1);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 16);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  // object must lead back to the effect that owns the record, not to a copy or to a base-class
  // subobject at another address.
  EXPECT_EQ(e.object, static_cast<void*>(&fx));
  EXPECT_EQ(e.user, nullptr);
  EXPECT_EQ(e.uniqueID, 0x4E6F4566);  // 'NoEf'
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.processReplacing, &effectProcessReplacing);
  EXPECT_EQ(e.processDoubleReplacing, &effectProcessDoubleReplacing);
  // Every byte of the reserved future area must be zero.
  for (char c : e.future) EXPECT_EQ(c, 0);

  // Defaults that live outside the record: 44.1 kHz, blocks of 1024 frames, program 0 and no
  // editor.
  EXPECT_EQ(fx.getSampleRate(), 44100.0f);
  EXPECT_EQ(fx.getBlockSize(), 1024);
  EXPECT_EQ(fx.getProgram(), 0);
  EXPECT_EQ(fx.getEditor(), nullptr);
}

// Built with a host callback, 3 programs and 5 parameters, so the counts in the record are checked
// against the constructor arguments.
TEST(Construction, BaseClassFillsTheRecord) {
  PlainBaseEffect fx(recordingHost, 3, 5);
  expectFreshRecord(fx, 3, 5);
}

// A null host callback and the extended class still give a record equal to the base class's, field
// for field. The extended class adds no flags and changes no counts.
TEST(Construction, ExtendedClassAddsNothingToTheRecord) {
  PlainEffect fx(nullptr, 1, 0);
  expectFreshRecord(fx, 1, 0);
}

// Each object gets its own record, and the second one points back at the second object.
TEST(Construction, TwoObjectsHaveTwoRecords) {
  PlainEffect a, b;
  EXPECT_NE(a.getAeffect(), b.getAeffect());
  EXPECT_EQ(b.getAeffect()->object, static_cast<void*>(&b));
}

// One flag setter under test: a label for the trace, a lambda that calls the setter, and the
// single bit it alone may change.
struct FlagSetter {
  const char* name;
  std::function<void(PlainEffect&, bool)> set;
  VstInt32 bit;
};

TEST(Construction, EachFlagSetterTouchesOnlyItsBit) {
  const FlagSetter setters[] = {
      {"canProcessReplacing", [](PlainEffect& f, bool s) { f.canProcessReplacing(s); }, 16},
      {"canDoubleReplacing", [](PlainEffect& f, bool s) { f.canDoubleReplacing(s); }, 4096},
      {"programsAreChunks", [](PlainEffect& f, bool s) { f.programsAreChunks(s); }, 32},
      {"hasVu", [](PlainEffect& f, bool s) { f.hasVu(s); }, 4},
      {"hasClip", [](PlainEffect& f, bool s) { f.hasClip(s); }, 2},
      {"canMono", [](PlainEffect& f, bool s) { f.canMono(s); }, 8},
      {"isSynth", [](PlainEffect& f, bool s) { f.isSynth(s); }, 256},
      {"noTail", [](PlainEffect& f, bool s) { f.noTail(s); }, 512},
      {"wantAsyncOperation", [](PlainEffect& f, bool s) { f.wantAsyncOperation(s); }, 1024},
      {"hasExternalBuffer", [](PlainEffect& f, bool s) { f.hasExternalBuffer(s); }, 2048},
  };
  // For each setter, start from all bits clear: setting true must give exactly its bit, and a
  // second true must leave it so. Then start from all bits set: false must clear only that bit.
  // For example, hasClip(false) on ~0 leaves ~2.
  for (const auto& s : setters) {
    SCOPED_TRACE(s.name);
    PlainEffect fx;
    VstInt32& flags = fx.getAeffect()->flags;
    flags = 0;
    s.set(fx, true);
    EXPECT_EQ(flags, s.bit);
    s.set(fx, true);
    EXPECT_EQ(flags, s.bit);
    flags = ~0;
    s.set(fx, false);
    EXPECT_EQ(flags, ~s.bit);
  }
}

// The editor bit (1) follows whether the pointer is null. The 0x1000 bit set beforehand must
// survive both calls, so setEditor changes only that one bit.
TEST(Construction, SetEditorSetsTheEditorBitForNonNullOnly) {
  std::vector<std::string> log;
  bool destroyed = false;
  auto* editor = new RecordingEditor(log, destroyed);
  PlainEffect fx;
  fx.getAeffect()->flags = 0x1000;
  fx.setEditor(editor);
  EXPECT_EQ(fx.getAeffect()->flags, 0x1001);
  EXPECT_EQ(fx.getEditor(), editor);
  fx.setEditor(nullptr);
  EXPECT_EQ(fx.getAeffect()->flags, 0x1000);
  EXPECT_EQ(fx.getEditor(), nullptr);
  delete editor;  // no longer owned by the effect
  // The empty log shows that neither setEditor call, nor the later delete, ran any of the editor's
  // logged operations.
  EXPECT_TRUE(log.empty());
}

// Each record setter may write only its own field. A pointer to member lets one loop read that
// field on every case. The values are stored as given, even a negative output count of -3.
TEST(Construction, RecordSettersWriteOnlyTheirField) {
  struct Case {
    const char* name;
    std::function<void(PlainEffect&)> set;
    VstInt32 AEffect::*field;
    VstInt32 expected;
  };
  const Case cases[] = {
      {"setUniqueID", [](PlainEffect& f) { f.setUniqueID(0x5A5A3135); }, &AEffect::uniqueID, 0x5A5A3135},
      {"setNumInputs", [](PlainEffect& f) { f.setNumInputs(7); }, &AEffect::numInputs, 7},
      {"setNumOutputs", [](PlainEffect& f) { f.setNumOutputs(-3); }, &AEffect::numOutputs, -3},
      {"setInitialDelay", [](PlainEffect& f) { f.setInitialDelay(64); }, &AEffect::initialDelay, 64},
      {"setRealtimeQualities", [](PlainEffect& f) { f.setRealtimeQualities(9); }, &AEffect::realQualities, 9},
      {"setOfflineQualities", [](PlainEffect& f) { f.setOfflineQualities(11); }, &AEffect::offQualities, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlainEffect fx;
    AEffect* record = fx.getAeffect();
    // A byte copy of the whole record, padding included, taken before the setter runs.
    unsigned char before[sizeof(AEffect)];
    std::memcpy(before, record, sizeof(AEffect));
    c.set(fx);
    EXPECT_EQ(record->*c.field, c.expected);
    // With the one field put back, every byte must be as it was.
    std::memcpy(&(record->*c.field), before + (reinterpret_cast<unsigned char*>(&(record->*c.field)) -
                                                reinterpret_cast<unsigned char*>(record)),
                sizeof(VstInt32));
    // With the changed field restored from the snapshot, a byte comparison catches a write to any
    // other field or to padding.
    EXPECT_EQ(std::memcmp(before, record, sizeof(AEffect)), 0);
  }
}

}  // namespace
}  // namespace fwtest
