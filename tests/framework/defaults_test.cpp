// What a host meets when nothing is overridden: the default answers, the
// buffers the defaults may and may not write, resume's want-MIDI request, and
// the six functions of the record.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>

#include "tests/framework/recording_effect.h"

namespace fwtest {
namespace {

// Default answers that are not 0.
const std::map<VstInt32, VstIntPtr> kNonZeroDefaults = {
    {effIdentify, 0x4E764566},  {effCanBeAutomated, 1},     {effGetVstVersion, 2400},
    {effGetCurrentMidiProgram, -1},
};

// Bytes at the pointer argument that a default writes.
std::size_t bytesWritten(VstInt32 opcode) {
  // Only the four text getters write anything at the pointer, and only a single zero byte at its
  // start. The speaker-arrangement getter writes one null pointer into the output holder. Every
  // other opcode must leave the buffer as it was.
  switch (opcode) {
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return 1;  // one zero byte at the start
    case effGetSpeakerArrangement: return sizeof(void*);  // null into the output holder
    default: return 0;
  }
}

// Opcodes 0 to 79 plus values outside that range, negative ones included. Each is sent with index
// 1, value 0 and opt 1.0. The answer must be the value listed in kNonZeroDefaults, or 0 for an
// opcode not in that map.
TEST(Defaults, EveryOpcodeAnswersItsDefaultAndWritesOnlyWhatItMay) {
  std::vector<VstInt32> opcodes = {INT_MIN, -1, 80, 81, 1000, INT_MAX};
  for (VstInt32 op = 0; op <= 79; ++op) opcodes.push_back(op);
  for (VstInt32 op : opcodes) {
    SCOPED_TRACE("opcode " + num(op));
    // Aligned for void* because the speaker-arrangement default stores a pointer into the buffer.
    // The 0xA5 fill marks every byte that nothing wrote.
    alignas(void*) unsigned char buffer[64];
    std::memset(buffer, 0xA5, sizeof(buffer));
    // A fresh effect for each opcode, so that a program change or a resume from an earlier opcode
    // cannot change a later answer.
    PlainEffect fx;
    auto it = kNonZeroDefaults.find(op);
    EXPECT_EQ(fx.dispatcher(op, 1, 0, buffer, 1.0f), it == kNonZeroDefaults.end() ? 0 : it->second);
    const std::size_t written = bytesWritten(op);
    // ASSERT stops at the first wrong byte, so a stray write is reported once rather than up to 64
    // times.
    for (std::size_t i = 0; i < sizeof(buffer); ++i)
      ASSERT_EQ(buffer[i], i < written ? 0 : 0xA5) << "byte " << i;

    // A host passing null for the text or the holders: nothing to write, no crash.
    PlainEffect other;
    // A second fresh effect gets the same opcode with a null pointer and must give the same
    // answer.
    EXPECT_EQ(other.dispatcher(op, 1, 0, nullptr, 1.0f), it == kNonZeroDefaults.end() ? 0 : it->second);
  }
}

// Both 300 and -3 come back exactly as sent, so the default answer is neither clamped nor treated
// as unsigned.
TEST(Defaults, TotalSampleToProcessKeepsItsSign) {
  PlainEffect fx;
  EXPECT_EQ(fx.dispatcher(effSetTotalSampleToProcess, 0, 300, nullptr, 0), 300);
  EXPECT_EQ(fx.dispatcher(effSetTotalSampleToProcess, 0, -3, nullptr, 0), -3);
}

// Both holders start out pointing at the marker addresses. The input holder's address travels in
// value and the output holder's in ptr, and the default must set both to null.
TEST(Defaults, GetSpeakerArrangementNullsBothHolders) {
  PlainEffect fx;
  VstSpeakerArrangement* in = reinterpret_cast<VstSpeakerArrangement*>(kV);
  VstSpeakerArrangement* out = reinterpret_cast<VstSpeakerArrangement*>(kP);
  EXPECT_EQ(fx.dispatcher(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out, 0), 0);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
}

// resume sends want-MIDI for a synth, and otherwise only when the effect's own
// canDo("receiveVstMidiEvent") answers exactly 1.
class CanDoEffect : public PlainEffect {
 public:
  // Answers every canDo with a fixed value and records each text it was asked. The recordingHost
  // callback sends host requests to HostRecorder, where the tests can count them.
  explicit CanDoEffect(VstInt32 canDoAnswer) : PlainEffect(recordingHost), canDoAnswer_(canDoAnswer) {}
  VstInt32 canDo(char* text) override {
    asked.push_back(text);
    return canDoAnswer_;
  }
  std::vector<std::string> asked;

 private:
  VstInt32 canDoAnswer_;
};

// Since the last reset there must be exactly one host call: a want-MIDI request from this record
// with value 1 and every other argument zero or null.
void expectWantMidi(const AEffect* record) {
  ASSERT_EQ(HostRecorder::calls.size(), 1u);
  const HostCall& c = HostRecorder::calls[0];
  EXPECT_EQ(c.effect, record);
  EXPECT_EQ(c.opcode, audioMasterWantMidi);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.ptr, nullptr);
  EXPECT_EQ(c.opt, 0.0f);
}

// Here canDo answers 0, yet the synth still asks for MIDI on each resume. The empty asked list
// shows that canDo was never consulted.
TEST(Resume, SynthAsksForMidiWithoutConsultingCanDo) {
  CanDoEffect fx(0);
  fx.isSynth(true);
  for (int round = 0; round < 2; ++round) {  // every resume asks again
    HostRecorder::reset();
    EXPECT_EQ(fx.dispatcher(effMainsChanged, 0, 1, nullptr, 0), 0);
    expectWantMidi(fx.getAeffect());
  }
  EXPECT_TRUE(fx.asked.empty());
}

// The answers -1 and 2 show that the test is for exactly 1, not for any non-zero or any positive
// answer. Whatever it answers, canDo is asked once with receiveVstMidiEvent.
TEST(Resume, NonSynthAsksOnlyWhenCanDoAnswersExactlyOne) {
  for (VstInt32 answer : {0, 1, -1, 2}) {
    SCOPED_TRACE("canDo answers " + num(answer));
    CanDoEffect fx(answer);
    HostRecorder::reset();
    fx.dispatcher(effMainsChanged, 0, 1, nullptr, 0);
    EXPECT_EQ(fx.asked, std::vector<std::string>{"receiveVstMidiEvent"});
    if (answer == 1)
      expectWantMidi(fx.getAeffect());
    else
      EXPECT_TRUE(HostRecorder::calls.empty());
  }
}

// A value of 0 with effMainsChanged is suspend. It sends nothing, even for a synth whose canDo
// would say yes.
TEST(Resume, SuspendSendsNothing) {
  CanDoEffect fx(1);
  fx.isSynth(true);
  HostRecorder::reset();
  fx.dispatcher(effMainsChanged, 0, 0, nullptr, 0);
  EXPECT_TRUE(HostRecorder::calls.empty());
}

// With no host callback, a resume of a synth still answers 0 and nothing reaches the recorder.
TEST(Resume, WithoutHostNothingIsSent) {
  PlainEffect fx;  // no callback
  fx.isSynth(true);
  HostRecorder::reset();
  EXPECT_EQ(fx.dispatcher(effMainsChanged, 0, 1, nullptr, 0), 0);
  EXPECT_TRUE(HostRecorder::calls.empty());
}

// The record's functions, called as a host calls them.
TEST(Record, DispatcherFunctionPassesArgumentsAndAnswersUnchanged) {
  // A reply of -1 passes unchanged through vendorSpecific. canBeAutomated turns the same reply
  // into 1. Identify and an unknown opcode answer without running any logged operation, which is
  // why the log holds just two entries.
  RecordingEffect fx;
  AEffect* e = fx.getAeffect();
  fx.reply = -1;
  EXPECT_EQ(e->dispatcher(e, effVendorSpecific, 1, 2, kP, 0.5f), -1);
  EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 3, 0, nullptr, 0), 1);
  EXPECT_EQ(e->dispatcher(e, effIdentify, 0, 0, nullptr, 0), 0x4E764566);
  EXPECT_EQ(e->dispatcher(e, 1000, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(fx.log, (std::vector<std::string>{"vendorSpecific(1,2,P,0.5)", "canParameterBeAutomated(3)"}));

  // The plain effect's non-zero defaults, reached through the record's dispatcher as a host would
  // call it.
  PlainEffect plain;
  AEffect* p = plain.getAeffect();
  EXPECT_EQ(p->dispatcher(p, effGetVstVersion, 0, 0, nullptr, 0), 2400);
  EXPECT_EQ(p->dispatcher(p, effGetCurrentMidiProgram, 0, 0, nullptr, 0), -1);
}

// Each processing and parameter function of the record reaches its operation with the same
// arguments. getParameter returns the reply of 3 as 3.0f.
TEST(Record, ProcessingAndParameterFunctionsReachTheirOperations) {
  RecordingEffect fx;
  AEffect* e = fx.getAeffect();
  fx.reply = 3;
  e->processReplacing(e, reinterpret_cast<float**>(kV), reinterpret_cast<float**>(kP), 64);
  e->process(e, reinterpret_cast<float**>(kV), reinterpret_cast<float**>(kP), 32);
  e->processDoubleReplacing(e, reinterpret_cast<double**>(kV), reinterpret_cast<double**>(kP), 16);
  e->setParameter(e, 2, 0.25f);
  EXPECT_EQ(e->getParameter(e, 4), 3.0f);
  EXPECT_EQ(fx.log, (std::vector<std::string>{"processReplacing(V,P,64)", "process(V,P,32)",
                                              "processDoubleReplacing(V,P,16)", "setParameter(2,0.25)",
                                              "getParameter(4)"}));
}

// Logs close and its own destruction into a vector that outlives it, so the test can see their
// order after the object is gone.
class ClosingEffect : public PlainEffect {
 public:
  explicit ClosingEffect(std::vector<std::string>& events) : events_(events) {}
  ~ClosingEffect() override { events_.push_back("destroyed"); }
  void close() override { events_.push_back("close"); }

 private:
  std::vector<std::string>& events_;
};

// The test never deletes fx: effClose through the record must run close, then destroy the effect,
// and answer 1. The editor is destroyed with it, and the empty editor log shows the editor was
// never asked to close.
TEST(Record, CloseRunsCloseThenDestroysObjectAndEditor) {
  std::vector<std::string> events;
  std::vector<std::string> editorLog;
  bool editorGone = false;
  auto* fx = new ClosingEffect(events);
  fx->setEditor(new RecordingEditor(editorLog, editorGone));
  AEffect* e = fx->getAeffect();
  EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"close", "destroyed"}));
  EXPECT_TRUE(editorGone);
  EXPECT_TRUE(editorLog.empty());  // destroyed, not closed
}

// By default setParameter keeps nothing: getParameter answers 0 for every index tried, including
// -1 and 1000.
TEST(Record, DefaultParameterAndProcessingLeaveEverythingAlone) {
  PlainEffect fx;
  AEffect* e = fx.getAeffect();
  for (VstInt32 index : {0, 1, -1, 1000}) {
    e->setParameter(e, index, 0.75f);
    EXPECT_EQ(e->getParameter(e, index), 0.0f);
  }
  // Default process must leave both the input and the output buffers byte for byte as they were.
  const float f[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  float fa[2][4], fb[2][4];
  std::memcpy(fa, f, sizeof(f));
  std::memcpy(fb, f, sizeof(f));
  float* fin[2] = {fa[0], fa[1]};
  float* fout[2] = {fb[0], fb[1]};
  e->process(e, fin, fout, 4);
  EXPECT_EQ(std::memcmp(fa, f, sizeof(f)), 0);
  EXPECT_EQ(std::memcmp(fb, f, sizeof(f)), 0);

  // The same holds for the double-precision path.
  const double d[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  double da[2][4], db[2][4];
  std::memcpy(da, d, sizeof(d));
  std::memcpy(db, d, sizeof(d));
  double* din[2] = {da[0], da[1]};
  double* dout[2] = {db[0], db[1]};
  e->processDoubleReplacing(e, din, dout, 4);
  EXPECT_EQ(std::memcmp(da, d, sizeof(d)), 0);
  EXPECT_EQ(std::memcmp(db, d, sizeof(d)), 0);
}

}  // namespace
}  // namespace fwtest
