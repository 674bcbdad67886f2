// Every request an effect can send its host: what goes out, and how the host's
// answer becomes the result. One row per request; the kind of result decides
// which host answers are tried.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "tests/framework/test_effects.h"

namespace fwtest {
namespace {

// Each kind names a fixed list of host answers with the result expected for each, built in
// answersFor, so a row states how the effect must turn the host's VstIntPtr reply into its own
// return value.
enum class Kind {
  None,    // answer dropped, result 0
  Bool,    // any nonzero answer is true
  Exact1,  // true only for exactly 1
  Int01,   // nonzero as the int32 1
  Int32,   // the answer's low 32 bits, sign kept
  Wide,    // pointer-sized answer (or pointer) unchanged
  Custom,  // answers listed in the row
};

using Answers = std::vector<std::pair<VstIntPtr, VstIntPtr>>;  // host answer → result

// One row per host request. call runs the effect method, and opcode, index, value, ptr and opt are
// the exact arguments the host must receive. For example, isOutputConnected(3) must send index 3
// with value 1, where the input form sends value 0.
struct Request {
  const char* name;
  std::function<VstIntPtr(PlainEffect&)> call;
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  void* ptr;
  float opt;
  Kind kind;
  // Result expected when the effect has no host. Only rows whose default is not 0 set it: version
  // 1, the two pin queries 1, sample rate 44100 and block size 1024.
  VstIntPtr withoutHost = 0;
  // Read only by Kind::Custom, and ignored for every other kind.
  Answers custom = {};
};

// kV's address as an integer, so that a Wide row can check that a real pointer value comes back
// unchanged.
const VstIntPtr kVAsValue = reinterpret_cast<VstIntPtr>(kV);
#if INTPTR_MAX > INT32_MAX
// Defined only where VstIntPtr is wider than 32 bits. kHigh + 7 has the same low half as 7 but is
// a different whole value, so it tells truncation apart from passing the answer through.
const VstIntPtr kHigh = VstIntPtr{1} << 32;  // a bit the low 32 bits do not see
#endif

// Gives kP the parameter type each method takes, so the recorded ptr can be compared with the same
// address.
template <typename T>
T* as(void* p) {
  return reinterpret_cast<T*>(p);
}
// Turns a pointer result into an integer, so pointer-returning rows use the same VstIntPtr
// comparison as the others.
VstIntPtr addr(const void* p) { return reinterpret_cast<VstIntPtr>(p); }

// On 64-bit builds, Int32 adds two cases. A host answer of 2^32 + 7 gives 7 because only the low
// 32 bits survive, and 0xFFFFFFFF gives -1 because those 32 bits read as a signed int32 are all
// ones.
Answers answersFor(const Request& r) {
  switch (r.kind) {
    // The lambdas for void methods return 0 themselves, so these rows check only the outgoing
    // call, whatever the host answers.
    case Kind::None: return {{0, 0}, {1, 0}, {-1, 0}};
    case Kind::Bool: return {{0, 0}, {1, 1}, {-1, 1}, {2, 1}};
    // Unlike Bool, the answers 2 and -1 must give false here.
    case Kind::Exact1: return {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    case Kind::Int01: return {{0, 0}, {1, 1}, {7, 1}, {-1, 1}};
    case Kind::Int32: {
      Answers a = {{0, 0}, {7, 7}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}};
#if INTPTR_MAX > INT32_MAX
      a.push_back({kHigh + 7, 7});
      a.push_back({0xFFFFFFFF, -1});
#endif
      return a;
    }
    case Kind::Wide: {
      Answers a = {{0, 0}, {kVAsValue, kVAsValue}, {-1, -1}};
#if INTPTR_MAX > INT32_MAX
      a.push_back({kHigh + 7, kHigh + 7});
#endif
      return a;
    }
    // Custom rows bring their own list, built in requests().
    case Kind::Custom: return r.custom;
  }
  // Reached only for an out-of-range Kind. Its empty list would leave such a row untested.
  return {};
}

// The table is rebuilt on each call, so no test sees another test's rows.
std::vector<Request> requests() {
  // A host answer of 0 reads as version 1; every other answer passes through, including -1.
  Answers version = {{0, 1}, {2400, 2400}, {1, 1}, {-1, -1}};
  // The answer is inverted: 0 means the pin is connected, and any nonzero answer means it is not.
  Answers connected = {{0, 1}, {1, 0}, {-1, 0}};
  // A positive answer is taken as it is; 0 or a negative answer falls back to the default. Each
  // pair runs on a fresh effect, so the fallback is 44100 rather than an earlier good value.
  Answers sampleRate = {{48000, 48000}, {0, 44100}, {-1, 44100}};
  Answers blockSize = {{512, 512}, {0, 1024}, {-1, 1024}};
#if INTPTR_MAX > INT32_MAX
  // Only the low 32 bits count: kHigh alone reads as 0 and so gives 1, and kHigh + 2400 gives
  // 2400.
  version.insert(version.end(), {{kHigh, 1}, {kHigh + 2400, 2400}});
  // 0x80000000 has a low half of INT32_MIN, which is negative, so it falls back to 44100. kHigh +
  // 96000 gives 96000.
  sampleRate.insert(sampleRate.end(), {{kHigh, 44100}, {kHigh + 96000, 96000}, {0x80000000, 44100}});
  blockSize.insert(blockSize.end(), {{kHigh, 1024}, {kHigh + 512, 512}, {0x80000000, 1024}});
#endif
  // Each row reads name, call, opcode, index, value, ptr, opt, kind, then optionally withoutHost
  // and custom. offlineRead sends index 1 when reading from the source and 0 otherwise.
  std::vector<Request> t = {
      {"setParameterAutomated", [](PlainEffect& f) { f.setParameterAutomated(3, 0.25f); return VstIntPtr{0}; },
       audioMasterAutomate, 3, 0, nullptr, 0.25f, Kind::None},
      {"getMasterVersion", [](PlainEffect& f) { return VstIntPtr{f.getMasterVersion()}; }, audioMasterVersion, 0, 0,
       nullptr, 0, Kind::Custom, 1, version},
      {"getCurrentUniqueId", [](PlainEffect& f) { return VstIntPtr{f.getCurrentUniqueId()}; }, audioMasterCurrentId,
       0, 0, nullptr, 0, Kind::Int32},
      {"masterIdle", [](PlainEffect& f) { f.masterIdle(); return VstIntPtr{0}; }, audioMasterIdle, 0, 0, nullptr, 0,
       Kind::None},
      {"isInputConnected", [](PlainEffect& f) { return VstIntPtr{f.isInputConnected(2)}; }, audioMasterPinConnected,
       2, 0, nullptr, 0, Kind::Custom, 1, connected},
      {"isOutputConnected", [](PlainEffect& f) { return VstIntPtr{f.isOutputConnected(3)}; },
       audioMasterPinConnected, 3, 1, nullptr, 0, Kind::Custom, 1, connected},
      {"wantEvents", [](PlainEffect& f) { f.wantEvents(7); return VstIntPtr{0}; }, audioMasterWantMidi, 0, 7,
       nullptr, 0, Kind::None},
      {"getTimeInfo", [](PlainEffect& f) { return addr(f.getTimeInfo(5)); }, audioMasterGetTime, 0, 5, nullptr, 0,
       Kind::Wide},
      {"sendVstEventsToHost", [](PlainEffect& f) { return VstIntPtr{f.sendVstEventsToHost(as<VstEvents>(kP))}; },
       audioMasterProcessEvents, 0, 0, kP, 0, Kind::Exact1},
      {"tempoAt", [](PlainEffect& f) { return VstIntPtr{f.tempoAt(4410)}; }, audioMasterTempoAt, 0, 4410, nullptr,
       0, Kind::Int32},
      {"getNumAutomatableParameters", [](PlainEffect& f) { return VstIntPtr{f.getNumAutomatableParameters()}; },
       audioMasterGetNumAutomatableParameters, 0, 0, nullptr, 0, Kind::Int32},
      {"getParameterQuantization", [](PlainEffect& f) { return VstIntPtr{f.getParameterQuantization()}; },
       audioMasterGetParameterQuantization, 0, 0, nullptr, 0, Kind::Int32},
      {"ioChanged", [](PlainEffect& f) { return VstIntPtr{f.ioChanged()}; }, audioMasterIOChanged, 0, 0, nullptr, 0,
       Kind::Bool},
      {"needIdle", [](PlainEffect& f) { return VstIntPtr{f.needIdle()}; }, audioMasterNeedIdle, 0, 0, nullptr, 0,
       Kind::Bool},
      {"sizeWindow", [](PlainEffect& f) { return VstIntPtr{f.sizeWindow(640, 480)}; }, audioMasterSizeWindow, 640,
       480, nullptr, 0, Kind::Bool},
      {"updateSampleRate", [](PlainEffect& f) { return static_cast<VstIntPtr>(f.updateSampleRate()); },
       audioMasterGetSampleRate, 0, 0, nullptr, 0, Kind::Custom, 44100, sampleRate},
      {"updateBlockSize", [](PlainEffect& f) { return VstIntPtr{f.updateBlockSize()}; }, audioMasterGetBlockSize, 0,
       0, nullptr, 0, Kind::Custom, 1024, blockSize},
      {"getInputLatency", [](PlainEffect& f) { return VstIntPtr{f.getInputLatency()}; },
       audioMasterGetInputLatency, 0, 0, nullptr, 0, Kind::Int32},
      {"getOutputLatency", [](PlainEffect& f) { return VstIntPtr{f.getOutputLatency()}; },
       audioMasterGetOutputLatency, 0, 0, nullptr, 0, Kind::Int32},
      // The pin number is not sent.
      {"getPreviousPlug", [](PlainEffect& f) { return addr(f.getPreviousPlug(3)); }, audioMasterGetPreviousPlug, 0,
       0, nullptr, 0, Kind::Wide},
      {"getNextPlug", [](PlainEffect& f) { return addr(f.getNextPlug(4)); }, audioMasterGetNextPlug, 0, 0, nullptr,
       0, Kind::Wide},
      {"willProcessReplacing", [](PlainEffect& f) { return VstIntPtr{f.willProcessReplacing()}; },
       audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0, Kind::Int32},
      {"getCurrentProcessLevel", [](PlainEffect& f) { return VstIntPtr{f.getCurrentProcessLevel()}; },
       audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0, Kind::Int32},
      {"getAutomationState", [](PlainEffect& f) { return VstIntPtr{f.getAutomationState()}; },
       audioMasterGetAutomationState, 0, 0, nullptr, 0, Kind::Int32},
      {"offlineStart", [](PlainEffect& f) { return VstIntPtr{f.offlineStart(as<VstAudioFile>(kP), 2, 1)}; },
       audioMasterOfflineStart, 1, 2, kP, 0, Kind::Bool},
      {"offlineRead(source)", [](PlainEffect& f) { return VstIntPtr{f.offlineRead(as<VstOfflineTask>(kP), 5, true)}; },
       audioMasterOfflineRead, 1, 5, kP, 0, Kind::Bool},
      {"offlineRead(no source)",
       [](PlainEffect& f) { return VstIntPtr{f.offlineRead(as<VstOfflineTask>(kP), 5, false)}; },
       audioMasterOfflineRead, 0, 5, kP, 0, Kind::Bool},
      {"offlineWrite", [](PlainEffect& f) { return VstIntPtr{f.offlineWrite(as<VstOfflineTask>(kP), 5)}; },
       audioMasterOfflineWrite, 0, 5, kP, 0, Kind::Bool},
      {"offlineGetCurrentPass", [](PlainEffect& f) { return VstIntPtr{f.offlineGetCurrentPass()}; },
       audioMasterOfflineGetCurrentPass, 0, 0, nullptr, 0, Kind::Int01},
      {"offlineGetCurrentMetaPass", [](PlainEffect& f) { return VstIntPtr{f.offlineGetCurrentMetaPass()}; },
       audioMasterOfflineGetCurrentMetaPass, 0, 0, nullptr, 0, Kind::Int01},
      {"setOutputSamplerate", [](PlainEffect& f) { f.setOutputSamplerate(96000.0f); return VstIntPtr{0}; },
       audioMasterSetOutputSampleRate, 0, 0, nullptr, 96000.0f, Kind::None},
      {"getOutputSpeakerArrangement", [](PlainEffect& f) { return addr(f.getOutputSpeakerArrangement()); },
       audioMasterGetOutputSpeakerArrangement, 0, 0, nullptr, 0, Kind::Wide},
      {"getHostVendorString", [](PlainEffect& f) { return VstIntPtr{f.getHostVendorString(as<char>(kP))}; },
       audioMasterGetVendorString, 0, 0, kP, 0, Kind::Bool},
      {"getHostProductString", [](PlainEffect& f) { return VstIntPtr{f.getHostProductString(as<char>(kP))}; },
       audioMasterGetProductString, 0, 0, kP, 0, Kind::Bool},
      {"getHostVendorVersion", [](PlainEffect& f) { return VstIntPtr{f.getHostVendorVersion()}; },
       audioMasterGetVendorVersion, 0, 0, nullptr, 0, Kind::Int32},
      {"hostVendorSpecific", [](PlainEffect& f) { return f.hostVendorSpecific(1, 2, kP, 0.5f); },
       audioMasterVendorSpecific, 1, 2, kP, 0.5f, Kind::Wide},
      {"canHostDo", [](PlainEffect& f) { return VstIntPtr{f.canHostDo(as<char>(kP))}; }, audioMasterCanDo, 0, 0, kP,
       0, Kind::Int01},
      {"getHostLanguage", [](PlainEffect& f) { return VstIntPtr{f.getHostLanguage()}; }, audioMasterGetLanguage, 0,
       0, nullptr, 0, Kind::Int32},
      {"openWindow", [](PlainEffect& f) { return addr(f.openWindow(as<VstWindow>(kP))); }, audioMasterOpenWindow, 0,
       0, kP, 0, Kind::Wide},
      {"closeWindow", [](PlainEffect& f) { return VstIntPtr{f.closeWindow(as<VstWindow>(kP))}; },
       audioMasterCloseWindow, 0, 0, kP, 0, Kind::Bool},
      {"getDirectory", [](PlainEffect& f) { return addr(f.getDirectory()); }, audioMasterGetDirectory, 0, 0, nullptr,
       0, Kind::Wide},
      {"updateDisplay", [](PlainEffect& f) { return VstIntPtr{f.updateDisplay()}; }, audioMasterUpdateDisplay, 0, 0,
       nullptr, 0, Kind::Bool},
      {"beginEdit", [](PlainEffect& f) { return VstIntPtr{f.beginEdit(9)}; }, audioMasterBeginEdit, 9, 0, nullptr, 0,
       Kind::Bool},
      {"endEdit", [](PlainEffect& f) { return VstIntPtr{f.endEdit(9)}; }, audioMasterEndEdit, 9, 0, nullptr, 0,
       Kind::Bool},
      {"openFileSelector", [](PlainEffect& f) { return VstIntPtr{f.openFileSelector(as<VstFileSelect>(kP))}; },
       audioMasterOpenFileSelector, 0, 0, kP, 0, Kind::Bool},
      {"closeFileSelector", [](PlainEffect& f) { return VstIntPtr{f.closeFileSelector(as<VstFileSelect>(kP))}; },
       audioMasterCloseFileSelector, 0, 0, kP, 0, Kind::Bool},
      {"getChunkFile", [](PlainEffect& f) { return VstIntPtr{f.getChunkFile(kP)}; }, audioMasterGetChunkFile, 0, 0,
       kP, 0, Kind::Bool},
      {"getInputSpeakerArrangement", [](PlainEffect& f) { return addr(f.getInputSpeakerArrangement()); },
       audioMasterGetInputSpeakerArrangement, 0, 0, nullptr, 0, Kind::Wide},
  };
#if INTPTR_MAX > INT32_MAX
  // A value with bit 32 set must reach the host whole, together with a negative index and a
  // negative opt.
  t.push_back({"hostVendorSpecific(wide value)",
               [](PlainEffect& f) { return f.hostVendorSpecific(-1, kHigh + 2, kP, -0.5f); },
               audioMasterVendorSpecific, -1, kHigh + 2, kP, -0.5f, Kind::Wide});
#endif
  return t;
}

// Every row meets every answer on a new effect with a reset recorder, so each call is judged
// alone. Exactly one host call must appear, carrying the effect's AEffect and the row's arguments.
TEST(HostRequests, EachRequestSendsItsArgumentsAndTurnsTheAnswerIntoItsResult) {
  for (const Request& r : requests()) {
    for (const auto& [hostAnswer, result] : answersFor(r)) {
      // Names the row and the answer, so a failure inside the nested loops shows which pair
      // failed.
      SCOPED_TRACE(std::string(r.name) + " host answers " + num(hostAnswer));
      PlainEffect fx(recordingHost);
      // Must come before the call: the expected result depends on this answer, and the single-call
      // check below counts from here.
      HostRecorder::reset(hostAnswer);
      EXPECT_EQ(r.call(fx), result);
      // This is an ASSERT so that calls[0] below is never read from an empty vector.
      ASSERT_EQ(HostRecorder::calls.size(), 1u);
      const HostCall& c = HostRecorder::calls[0];
      EXPECT_EQ(c.effect, fx.getAeffect());
      EXPECT_EQ(c.opcode, r.opcode);
      EXPECT_EQ(c.index, r.index);
      EXPECT_EQ(c.value, r.value);
      EXPECT_EQ(c.ptr, r.ptr);
      // Compared with exact equality; the values used here (0.25, 96000, 0.5, -0.5) are exact in
      // binary floating point.
      EXPECT_EQ(c.opt, r.opt);
    }
  }
}

// With no host, each request must return its row's withoutHost and leave no recorded call.
TEST(HostRequests, WithoutHostEachRequestAnswersItsDefault) {
  for (const Request& r : requests()) {
    SCOPED_TRACE(r.name);
    PlainEffect fx(nullptr);
    HostRecorder::reset(1);
    EXPECT_EQ(r.call(fx), r.withoutHost);
    EXPECT_TRUE(HostRecorder::calls.empty());
  }
}

// Each opcode from 0 to 49 must be sent by at least one row, except the four listed, which no row
// may send. Opcodes above 49 are not checked.
TEST(HostRequests, OpcodesCoveredAndNeverSent) {
  std::set<VstInt32> sent;
  for (const Request& r : requests()) sent.insert(r.opcode);
  for (VstInt32 op = 0; op <= 49; ++op) {
    bool unused = op == 5 || op == audioMasterSetTime || op == audioMasterSetIcon || op == audioMasterEditFile;
    EXPECT_EQ(sent.count(op), unused ? 0u : 1u) << "opcode " << op;
  }
}

TEST(HostRequests, NullSelectorOrPathIsRefusedWithoutACall) {
  PlainEffect fx(recordingHost);
  // An answer of 1 would read as true, so the false results below show that no request was made.
  HostRecorder::reset(1);
  EXPECT_FALSE(fx.openFileSelector(nullptr));
  EXPECT_FALSE(fx.closeFileSelector(nullptr));
  EXPECT_FALSE(fx.getChunkFile(nullptr));
  EXPECT_TRUE(HostRecorder::calls.empty());
}

// Parameter changes reach the effect before the host hears of them.
class AutomatedEffect : public PlainEffect {
 public:
  explicit AutomatedEffect(audioMasterCallback host) : PlainEffect(host) {}
  // Notes how many host calls had happened when the effect was told, so the test can check the
  // order.
  void setParameter(VstInt32 index, float value) override {
    seenByHostBefore = HostRecorder::calls.size();
    got = {index, value};
  }
  // Starts at 99 so that a setParameter that never runs fails the check for 0.
  std::size_t seenByHostBefore = 99;
  std::pair<VstInt32, float> got{};
};

// setParameter must run before any host call, and the host must hear of the change only when one
// is present.
TEST(HostRequests, SetParameterAutomatedSetsThenTellsTheHost) {
  for (bool withHost : {true, false}) {
    SCOPED_TRACE(withHost ? "with host" : "without host");
    AutomatedEffect fx(withHost ? recordingHost : nullptr);
    HostRecorder::reset();
    fx.setParameterAutomated(6, 0.125f);
    EXPECT_EQ(fx.seenByHostBefore, 0u);
    EXPECT_EQ(fx.got, (std::pair<VstInt32, float>{6, 0.125f}));
    EXPECT_EQ(HostRecorder::calls.size(), withHost ? 1u : 0u);
  }
}

// One effect across several calls. A bad answer keeps the last good value, and with no good value
// yet it gives the default.
TEST(HostRequests, SampleRateAndBlockSizeKeepTheirLastGoodValue) {
  PlainEffect fx(recordingHost);
  HostRecorder::reset(48000);
  EXPECT_EQ(fx.updateSampleRate(), 48000.0);
  // Zero and negative answers both count as bad.
  for (VstIntPtr bad : {0, -1}) {
    HostRecorder::reset(bad);
    EXPECT_EQ(fx.updateSampleRate(), 48000.0);
    // The stored rate stays at 48000 as well, not only the returned one.
    EXPECT_EQ(fx.getSampleRate(), 48000.0f);
  }
  HostRecorder::reset(0);
  // The first update on a fresh effect gets a bad answer, so it returns the 1024 default.
  EXPECT_EQ(fx.updateBlockSize(), 1024);
  EXPECT_EQ(fx.getBlockSize(), 1024);
  HostRecorder::reset(512);
  EXPECT_EQ(fx.updateBlockSize(), 512);
  // A negative answer keeps the earlier 512.
  HostRecorder::reset(-5);
  EXPECT_EQ(fx.updateBlockSize(), 512);
  EXPECT_EQ(fx.getBlockSize(), 512);
}

}  // namespace
}  // namespace fwtest
