// Opcode → operation → answer, for every opcode the host can send. A recording
// effect shows which operation ran with which arguments; its reply shows how
// the operation's result reaches the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <set>

#include "tests/framework/recording_effect.h"

namespace fwtest {
namespace {

// How the host's answer relates to the reply of the recording effect's operation. Zero ignores the
// reply, Flag turns any non-zero reply into 1, AsIs passes it through and Fixed answers the row's
// own constant.
enum class Answer { Zero, Flag, AsIs, Fixed };

// One dispatcher call and its expected effect. call is the exact log line the operation must
// write, and answer picks how its reply reaches the host.
struct Row {
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  void* ptr;
  float opt;
  const char* call;  // "" when nothing may be called
  Answer answer;
  // Read only for Answer::Fixed, and zero in the other rows.
  VstIntPtr fixed = 0;
};

// The marker pointer as an integer, for rows that pass an address through value. Those rows expect
// it to appear in the log as V.
const VstIntPtr kVAsValue = reinterpret_cast<VstIntPtr>(kV);

// Lists opcodes 0 to 79, several of them more than once to probe a bound or a branch: the program
// bound, the value of mains, bypass, and a non-zero index on the chunk and offline opcodes. It
// also adds opcodes beyond that range and, on 64-bit builds, values wider than 32 bits.
std::vector<Row> dispatchTable() {
  std::vector<Row> t = {
      {effOpen, 0, 0, kP, 0, "open()", Answer::Zero},
      {effClose, 0, 0, kP, 0, "close()", Answer::Zero},
      {effSetProgram, 0, 0, kP, 0, "setProgram(0)", Answer::Zero},
      {effSetProgram, 0, 1, kP, 0, "", Answer::Zero},  // not below numPrograms (1)
      {effSetProgram, 0, -1, kP, 0, "setProgram(-1)", Answer::Zero},  // no lower bound
      {effGetProgram, 0, 0, kP, 0, "getProgram()", Answer::AsIs},
      {effSetProgramName, 0, 0, kP, 0, "setProgramName(P)", Answer::Zero},
      {effGetProgramName, 0, 0, kP, 0, "getProgramName(P)", Answer::Zero},
      {effGetParamLabel, 3, 0, kP, 0, "getParameterLabel(3,P)", Answer::Zero},
      {effGetParamDisplay, 4, 0, kP, 0, "getParameterDisplay(4,P)", Answer::Zero},
      {effGetParamName, -2, 0, kP, 0, "getParameterName(-2,P)", Answer::Zero},
      {effGetVu, 0, 0, kP, 0, "", Answer::Zero},  // getVu stays uncalled
      {effSetSampleRate, 0, 7, kP, 48000.5f, "setSampleRate(48000.5)", Answer::Zero},
      {effSetBlockSize, 0, 512, kP, 0, "setBlockSize(512)", Answer::Zero},
      {effMainsChanged, 0, 0, kP, 0, "suspend()", Answer::Zero},
      {effMainsChanged, 0, 1, kP, 0, "resume()", Answer::Zero},
      {effMainsChanged, 0, 2, kP, 0, "resume()", Answer::Zero},
      {effMainsChanged, 0, -1, kP, 0, "resume()", Answer::Zero},
      // Editor opcodes without an editor.
      {effEditGetRect, 0, 0, kP, 0, "", Answer::Zero},
      {effEditOpen, 0, 0, kP, 0, "", Answer::Zero},
      {effEditClose, 0, 0, kP, 0, "", Answer::Zero},
      {effEditDraw, 0, 0, kP, 0, "", Answer::Zero},
      {effEditMouse, 0, 0, kP, 0, "", Answer::Zero},
      {effEditKey, 0, 0, kP, 0, "", Answer::Zero},
      {effEditIdle, 0, 0, kP, 0, "", Answer::Zero},
      {effEditTop, 0, 0, kP, 0, "", Answer::Zero},
      {effEditSleep, 0, 0, kP, 0, "", Answer::Zero},
      {effIdentify, 9, 9, kP, 9, "", Answer::Fixed, 0x4E764566},  // 'NvEf'
      {effGetChunk, 0, 0, kP, 0, "getChunk(P,false)", Answer::AsIs},
      {effGetChunk, 7, 0, kP, 0, "getChunk(P,true)", Answer::AsIs},
      {effGetChunk, -1, 0, kP, 0, "getChunk(P,true)", Answer::AsIs},
      {effSetChunk, 0, 100, kP, 0, "setChunk(P,100,false)", Answer::AsIs},
      {effSetChunk, 2, 100, kP, 0, "setChunk(P,100,true)", Answer::AsIs},
      // Extended opcodes.
      {effProcessEvents, 0, 0, kP, 0, "processEvents(P)", Answer::AsIs},
      {effCanBeAutomated, 4, 0, kP, 0, "canParameterBeAutomated(4)", Answer::Flag},
      {effString2Parameter, 5, 0, kP, 0, "string2parameter(5,P)", Answer::Flag},
      {effGetNumProgramCategories, 0, 0, kP, 0, "", Answer::Zero},
      {effGetProgramNameIndexed, 3, 2, kP, 0, "getProgramNameIndexed(2,3,P)", Answer::Flag},
      {effCopyProgram, 1, 1, kP, 0, "", Answer::Zero},
      {effConnectInput, 1, 1, kP, 0, "", Answer::Zero},
      {effConnectOutput, 1, 1, kP, 0, "", Answer::Zero},
      {effGetInputProperties, 1, 0, kP, 0, "getInputProperties(1,P)", Answer::Flag},
      {effGetOutputProperties, 1, 0, kP, 0, "getOutputProperties(1,P)", Answer::Flag},
      {effGetPlugCategory, 0, 0, kP, 0, "getPlugCategory()", Answer::AsIs},
      {effGetCurrentPosition, 0, 0, kP, 0, "", Answer::Zero},
      {effGetDestinationBuffer, 0, 0, kP, 0, "", Answer::Zero},
      {effOfflineNotify, 7, 3, kP, 0, "offlineNotify(P,3,true)", Answer::Flag},
      {effOfflineNotify, 0, 3, kP, 0, "offlineNotify(P,3,false)", Answer::Flag},
      {effOfflinePrepare, 0, 4, kP, 0, "offlinePrepare(P,4)", Answer::Flag},
      {effOfflineRun, 0, 5, kP, 0, "offlineRun(P,5)", Answer::Flag},
      {effProcessVarIo, 0, 0, kP, 0, "processVariableIo(P)", Answer::Flag},
      {effSetSpeakerArrangement, 0, kVAsValue, kP, 0, "setSpeakerArrangement(V,P)", Answer::Flag},
      {effSetBlockSizeAndSampleRate, 0, 256, kP, 96000, "", Answer::Zero},
      {effSetBypass, 0, 5, kP, 0, "setBypass(true)", Answer::Flag},
      {effSetBypass, 0, 0, kP, 0, "setBypass(false)", Answer::Flag},
      {effGetEffectName, 0, 0, kP, 0, "getEffectName(P)", Answer::Flag},
      {effGetErrorText, 0, 0, kP, 0, "", Answer::Zero},
      {effGetVendorString, 0, 0, kP, 0, "getVendorString(P)", Answer::Flag},
      {effGetProductString, 0, 0, kP, 0, "getProductString(P)", Answer::Flag},
      {effGetVendorVersion, 0, 0, kP, 0, "getVendorVersion()", Answer::AsIs},
      {effVendorSpecific, 1, 2, kP, 0.5f, "vendorSpecific(1,2,P,0.5)", Answer::AsIs},
      {effCanDo, 0, 0, kP, 0, "canDo(P)", Answer::AsIs},
      {effGetTailSize, 0, 0, kP, 0, "getGetTailSize()", Answer::AsIs},
      {effIdle, 0, 0, kP, 0, "", Answer::Zero},
      {effGetIcon, 0, 0, kP, 0, "", Answer::Zero},
      {effSetViewPosition, 10, 20, kP, 0, "", Answer::Zero},
      {effGetParameterProperties, 6, 0, kP, 0, "getParameterProperties(6,P)", Answer::Flag},
      {effKeysRequired, 0, 0, kP, 0, "", Answer::Zero},
      {effGetVstVersion, 0, 0, kP, 0, "getVstVersion()", Answer::AsIs},
      {effEditKeyDown, 65, 0x141, kP, 2.9f, "", Answer::Zero},
      {effEditKeyUp, 65, 0x141, kP, 2.9f, "", Answer::Zero},
      {effSetEditKnobMode, 0, 2, kP, 0, "", Answer::Zero},
      {effGetMidiProgramName, 9, 0, kP, 0, "getMidiProgramName(9,P)", Answer::AsIs},
      {effGetCurrentMidiProgram, 9, 0, kP, 0, "getCurrentMidiProgram(9,P)", Answer::AsIs},
      {effGetMidiProgramCategory, 9, 0, kP, 0, "getMidiProgramCategory(9,P)", Answer::AsIs},
      {effHasMidiProgramsChanged, 9, 0, kP, 0, "hasMidiProgramsChanged(9)", Answer::Flag},
      {effGetMidiKeyName, 9, 0, kP, 0, "getMidiKeyName(9,P)", Answer::Flag},
      {effBeginSetProgram, 0, 0, kP, 0, "beginSetProgram()", Answer::Flag},
      {effEndSetProgram, 0, 0, kP, 0, "endSetProgram()", Answer::Flag},
      {effGetSpeakerArrangement, 0, kVAsValue, kP, 0, "getSpeakerArrangement(V,P)", Answer::Flag},
      {effShellGetNextPlugin, 0, 0, kP, 0, "getNextShellPlugin(P)", Answer::AsIs},
      {effStartProcess, 0, 0, kP, 0, "startProcess()", Answer::AsIs},
      {effStopProcess, 0, 0, kP, 0, "stopProcess()", Answer::AsIs},
      {effSetTotalSampleToProcess, 0, -3, kP, 0, "setTotalSampleToProcess(-3)", Answer::AsIs},
      {effSetPanLaw, 0, 2, kP, 0.75f, "setPanLaw(2,0.75)", Answer::Flag},
      {effBeginLoadBank, 0, 0, kP, 0, "beginLoadBank(P)", Answer::AsIs},
      {effBeginLoadProgram, 0, 0, kP, 0, "beginLoadProgram(P)", Answer::AsIs},
      {effSetProcessPrecision, 0, 1, kP, 0, "setProcessPrecision(1)", Answer::Flag},
      {effGetNumMidiInputChannels, 0, 0, kP, 0, "getNumMidiInputChannels()", Answer::AsIs},
      {effGetNumMidiOutputChannels, 0, 0, kP, 0, "getNumMidiOutputChannels()", Answer::AsIs},
      // Beyond the table, negative ones included.
      {80, 0, 0, kP, 0, "", Answer::Zero},
      {1000, 0, 0, kP, 0, "", Answer::Zero},
      {-1, 0, 0, kP, 0, "", Answer::Zero},
      {INT_MIN, 0, 0, kP, 0, "", Answer::Zero},
      {INT_MAX, 0, 0, kP, 0, "", Answer::Zero},
  };
#if INTPTR_MAX > INT32_MAX
  // Operations taking an int32 get value's low 32 bits; tests on value itself
  // (program bound, mains, bypass) see the whole pointer-sized value.
  const VstIntPtr high = VstIntPtr{1} << 32;
  // Each value here has bit 32 set. Operations taking an int32 get only the low half, so high + 5
  // arrives as 5 and 0xFFFFFFFF as -1. Decisions on value itself see the whole number:
  // effSetProgram with high is not below the one program, so nothing runs, while mains and bypass
  // see it as non-zero. vendorSpecific gets the full 4294967301, which is 2^32 + 5.
  const std::vector<Row> wide = {
      {effSetBlockSize, 0, high + 5, kP, 0, "setBlockSize(5)", Answer::Zero},
      {effSetChunk, 1, high + 5, kP, 0, "setChunk(P,5,true)", Answer::AsIs},
      {effSetProgram, 0, high, kP, 0, "", Answer::Zero},
      {effMainsChanged, 0, high, kP, 0, "resume()", Answer::Zero},
      {effGetProgramNameIndexed, 3, high + 5, kP, 0, "getProgramNameIndexed(5,3,P)", Answer::Flag},
      {effOfflineNotify, 0, high + 5, kP, 0, "offlineNotify(P,5,false)", Answer::Flag},
      {effOfflinePrepare, 0, high + 5, kP, 0, "offlinePrepare(P,5)", Answer::Flag},
      {effOfflineRun, 0, high + 5, kP, 0, "offlineRun(P,5)", Answer::Flag},
      {effSetBypass, 0, high, kP, 0, "setBypass(true)", Answer::Flag},
      {effVendorSpecific, 1, high + 5, kP, 0, "vendorSpecific(1,4294967301,P,0)", Answer::AsIs},
      {effSetTotalSampleToProcess, 0, high + 5, kP, 0, "setTotalSampleToProcess(5)", Answer::AsIs},
      {effSetTotalSampleToProcess, 0, 0xFFFFFFFF, kP, 0, "setTotalSampleToProcess(-1)", Answer::AsIs},
      {effSetPanLaw, 0, high + 5, kP, 0, "setPanLaw(5,0)", Answer::Flag},
      {effSetProcessPrecision, 0, high + 5, kP, 0, "setProcessPrecision(5)", Answer::Flag},
  };
  // Appended to the main table, so the dispatch test and the coverage check both see the wide
  // rows.
  t.insert(t.end(), wide.begin(), wide.end());
#endif
  return t;
}

// Maps a row and the recorded reply to the host's answer. For example, Flag with reply -1 or 5
// gives 1 and with reply 0 gives 0, while AsIs with 5 gives 5.
VstIntPtr expectedAnswer(const Row& row, VstInt32 reply) {
  switch (row.answer) {
    case Answer::Zero: return 0;
    case Answer::Flag: return reply != 0 ? 1 : 0;
    case Answer::AsIs: return reply;
    case Answer::Fixed: return row.fixed;
  }
  // Not reached for any defined Answer. It gives the function a return on every path.
  return 0;
}

// Trace label naming the opcode, index and value, enough to tell apart rows that share an opcode.
std::string rowName(const Row& r) {
  return "opcode " + num(r.opcode) + " index " + num(r.index) + " value " + num(r.value);
}

// Every row runs with replies 0, 1, -1 and 5, each on a fresh effect. The values -1 and 5 are what
// tell Flag rows from AsIs rows.
TEST(Dispatcher, EachOpcodeCallsItsOperationAndAnswersAsItShould) {
  for (const Row& row : dispatchTable()) {
    for (VstInt32 reply : {0, 1, -1, 5}) {
      SCOPED_TRACE(rowName(row) + " reply " + num(reply));
      RecordingEffect fx(recordingHost);
      // The recorder is reset before each call, and every row must leave its call list empty.
      HostRecorder::reset(77);
      fx.reply = reply;
      VstIntPtr got = fx.dispatcher(row.opcode, row.index, row.value, row.ptr, row.opt);
      EXPECT_EQ(got, expectedAnswer(row, reply));
      std::vector<std::string> expectedLog;
      // An empty call string means that no logged operation may run at all.
      if (*row.call) expectedLog.push_back(row.call);
      EXPECT_EQ(fx.log, expectedLog);
      EXPECT_TRUE(HostRecorder::calls.empty());
    }
  }
}

// Fails for any opcode from 0 to 79 that has no row, so the dispatch test cannot silently skip an
// opcode.
TEST(Dispatcher, TableCoversEveryOpcode) {
  std::set<VstInt32> seen;
  for (const Row& row : dispatchTable()) seen.insert(row.opcode);
  for (VstInt32 op = 0; op <= 79; ++op) EXPECT_TRUE(seen.count(op)) << "opcode " << op;
}

// Opcodes 43, 28 and the others without a case must not reach their namesakes.
TEST(Dispatcher, BlockSizeAndSampleRateOpcodeLeavesBoth) {
  // Block size 256 and rate 96000 through this opcode must leave the defaults of 1024 and 44100 in
  // place.
  PlainEffect fx;
  EXPECT_EQ(fx.dispatcher(effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f), 0);
  EXPECT_EQ(fx.getBlockSize(), 1024);
  EXPECT_EQ(fx.getSampleRate(), 44100.0f);
}

// The plain effect has one program. A request for program 1 is refused and the program stays 0,
// while -1 gets through because only the upper bound is tested.
TEST(Dispatcher, ProgramBoundIsUpperOnly) {
  PlainEffect fx;  // one program
  fx.dispatcher(effSetProgram, 0, 1, nullptr, 0);
  EXPECT_EQ(fx.dispatcher(effGetProgram, 0, 0, nullptr, 0), 0);
  fx.dispatcher(effSetProgram, 0, -1, nullptr, 0);
  EXPECT_EQ(fx.dispatcher(effGetProgram, 0, 0, nullptr, 0), -1);
}

// 0.1f comes back exactly, with no rounding or range check, and the record's bytes stay unchanged:
// the sample rate is kept outside the record.
TEST(Dispatcher, SampleRateIsStoredExactlyAndLeavesTheRecord) {
  PlainEffect fx;
  unsigned char before[sizeof(AEffect)];
  std::memcpy(before, fx.getAeffect(), sizeof(AEffect));
  fx.dispatcher(effSetSampleRate, 0, 0, nullptr, 0.1f);
  EXPECT_EQ(fx.getSampleRate(), 0.1f);
  EXPECT_EQ(std::memcmp(before, fx.getAeffect(), sizeof(AEffect)), 0);
}

// The category is 2 while the synth flag is set and 0 otherwise, and it goes back to 0 when the
// flag is cleared.
TEST(Dispatcher, PlugCategoryFollowsTheSynthFlag) {
  PlainEffect fx;
  EXPECT_EQ(fx.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0), 0);
  fx.isSynth(true);
  EXPECT_EQ(fx.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0), 2);
  fx.isSynth(false);
  EXPECT_EQ(fx.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0), 0);
}

// With an editor set, the editor opcodes reach it and nothing else.
TEST(Dispatcher, EditorOpcodesReachTheEditor) {
  struct EditorRow {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    const char* call;
    bool flag;  // answer follows the editor's reply, else always 0
  };
  // getRect, open, the key opcodes and knob mode answer the editor's reply as a flag. close and
  // idle reach the editor but always answer 0. draw, mouse, key, top and sleep reach nothing. Key
  // worked examples: value 0x141 gives virt 0x41, which is 65. opt 2.9 truncates to 2, and -1.0
  // becomes -1, whose low byte is 255. 258 is 0x102, so the modifier is 2.
  const EditorRow rows[] = {
      {effEditGetRect, 0, 0, 0, "editor.getRect(P)", true},
      {effEditOpen, 0, 0, 0, "editor.open(P)", true},
      {effEditClose, 0, 0, 0, "editor.close()", false},
      {effEditIdle, 0, 0, 0, "editor.idle()", false},
      {effEditDraw, 0, 0, 0, "", false},
      {effEditMouse, 0, 0, 0, "", false},
      {effEditKey, 0, 0, 0, "", false},
      {effEditTop, 0, 0, 0, "", false},
      {effEditSleep, 0, 0, 0, "", false},
      // character = index, virt = low byte of value, modifier = low byte of (int)opt.
      {effEditKeyDown, 65, 0x141, 2.9f, "editor.onKeyDown(65,65,2)", true},
      {effEditKeyDown, 65, 0x141, -1.0f, "editor.onKeyDown(65,65,255)", true},
      {effEditKeyUp, 65, 0x141, 2.9f, "editor.onKeyUp(65,65,2)", true},
      {effEditKeyUp, -7, 0x1FF, 258.0f, "editor.onKeyUp(-7,255,2)", true},
      // The ends of the int32 range, and beyond it: every finite float there
      // is a multiple of 256, so the low byte is 0; NaN and infinities give 0.
      {effEditKeyDown, 1, 1, 2147483520.0f, "editor.onKeyDown(1,1,128)", true},
      {effEditKeyDown, 1, 1, -2147483520.0f, "editor.onKeyDown(1,1,128)", true},
      {effEditKeyDown, 1, 1, -2147483648.0f, "editor.onKeyDown(1,1,0)", true},
      {effEditKeyDown, 1, 1, 2147483648.0f, "editor.onKeyDown(1,1,0)", true},
      {effEditKeyUp, 1, 1, -3.0e9f, "editor.onKeyUp(1,1,0)", true},
      {effEditKeyUp, 1, 1, std::numeric_limits<float>::infinity(), "editor.onKeyUp(1,1,0)", true},
      {effEditKeyUp, 1, 1, -std::numeric_limits<float>::infinity(), "editor.onKeyUp(1,1,0)", true},
      {effEditKeyDown, 1, 1, std::numeric_limits<float>::quiet_NaN(), "editor.onKeyDown(1,1,0)", true},
      {effEditKeyDown, 1, 1, -std::numeric_limits<float>::quiet_NaN(), "editor.onKeyDown(1,1,0)", true},
      {effSetEditKnobMode, 0, 2, 0, "editor.setKnobMode(2)", true},
  };
  // Each row runs with the editor replying false and then true, with a new editor and a new effect
  // every time.
  for (const auto& r : rows) {
    for (bool reply : {false, true}) {
      SCOPED_TRACE("opcode " + num(r.opcode) + " reply " + yn(reply));
      std::vector<std::string> editorLog;
      bool editorGone = false;
      auto* editor = new RecordingEditor(editorLog, editorGone);
      editor->reply = reply;
      RecordingEffect fx;
      fx.setEditor(editor);
      VstIntPtr got = fx.dispatcher(r.opcode, r.index, r.value, kP, r.opt);
      // The answer is 1 only on a flag row whose editor replied true.
      EXPECT_EQ(got, r.flag && reply ? 1 : 0);
      std::vector<std::string> expected;
      if (*r.call) expected.push_back(r.call);
      EXPECT_EQ(editorLog, expected);
      // Editor opcodes must never reach the effect's own operations.
      EXPECT_TRUE(fx.log.empty());
    }
  }
}

// Without an editor, getRect answers 0 and leaves the caller's pointer at the marker instead of
// writing null into it.
TEST(Dispatcher, EditRectWithoutEditorLeavesTheTarget) {
  PlainEffect fx;
  void* rect = kV;
  EXPECT_EQ(fx.dispatcher(effEditGetRect, 0, 0, &rect, 0), 0);
  EXPECT_EQ(rect, kV);
}

// Leaving the scope destroys the effect, and with it the editor given to setEditor. The empty log
// shows that no editor operation, close included, ran during that.
TEST(Dispatcher, DestroyingTheEffectDestroysItsEditor) {
  std::vector<std::string> editorLog;
  bool editorGone = false;
  {
    PlainEffect fx;
    fx.setEditor(new RecordingEditor(editorLog, editorGone));
  }
  EXPECT_TRUE(editorGone);
  EXPECT_TRUE(editorLog.empty());
}

}  // namespace
}  // namespace fwtest
