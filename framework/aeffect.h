// The VST 2.4 plug-in interface as the host sees it: the AEffect record, the
// event and speaker records, and the opcode and flag numbers. Plain data only;
// this header depends on nothing but <cstdint> so hosts, tests and the module
// all share one definition of the binary layout.
#pragma once

#include <cstddef>
#include <cstdint>

// The platform's standard convention for plain C functions (cdecl on 32-bit
// Windows, the only place where it differs from the default).
#if defined(_WIN32) && !defined(_WIN64)
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead so the callback types below can take an AEffect pointer before the record's
// fields are laid out.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// Four-character codes read from the most significant byte down.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d) {
  // Each char passes through unsigned char before widening, so a byte at or above 0x80 does not
  // sign-extend into the higher bits. Example: 'V', 's', 't', 'P' are 0x56, 0x73, 0x74 and 0x50,
  // giving 0x56737450. A first byte of 0x80 or more wraps to a negative VstInt32.
  return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Stored as the first field of the record by the AudioEffect constructor.
constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');  // 0x56737450

// Field order and widths form the binary contract. The static_asserts at the end pin every offset
// for 8-byte and 4-byte pointers, so adding, moving or resizing a field stops the build instead of
// shifting the fields after it.
struct AEffect {
  VstInt32 magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  // AudioEffect starts these at 1 input and 2 outputs; setNumInputs and setNumOutputs change them.
  VstInt32 numInputs;
  VstInt32 numOutputs;
  // A bit set built from VstAEffectFlags and changed through AudioEffect::setFlag.
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  // The AudioEffect constructor stores the owning object here, so the record carries a pointer
  // back to it.
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  // Paired with the effFlagsCanReplacing and effFlagsCanDoubleReplacing bits. AudioEffect sets the
  // first by default and the second only through canDoubleReplacing.
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Pads the record to its fixed size. On 64-bit builds it starts at 136, and 136 + 56 = 192; on
  // 32-bit builds it starts at 88, and 88 + 56 = 144.
  char future[56];
};

// Single-bit masks combined in AEffect::flags; bits 6 and 7 have no name here.
enum VstAEffectFlags : VstInt32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsHasClip = 1 << 1,
  effFlagsHasVu = 1 << 2,
  effFlagsCanMono = 1 << 3,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  // Bit 8, value 256. AudioEffectX::getPlugCategory shifts the masked flag right by 7, so a synth
  // answers 256 >> 7 = 2, kPlugCategSynth, and anything else answers 0, kPlugCategUnknown.
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsExtIsAsync = 1 << 10,
  effFlagsExtHasBuffer = 1 << 11,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes, host to plug-in.
enum AEffectOpcodes : VstInt32 {
  // Values are implicit and consecutive from 0, so each name's position is its number: inserting
  // or removing one renumbers every later opcode. The trailing numbers mark every fifth value as a
  // check. AudioEffect's dispatcher covers 0 to 24 and AudioEffectX's covers 25 to 79.
  effOpen = 0,
  effClose,
  effSetProgram,
  effGetProgram,
  effSetProgramName,
  effGetProgramName,
  effGetParamLabel,
  effGetParamDisplay,
  effGetParamName,
  effGetVu,
  effSetSampleRate,
  effSetBlockSize,
  effMainsChanged,
  effEditGetRect,
  effEditOpen,
  effEditClose,
  effEditDraw,
  effEditMouse,
  effEditKey,
  effEditIdle,
  effEditTop,
  effEditSleep,
  effIdentify,
  effGetChunk,
  effSetChunk,
  // Extended opcodes.
  effProcessEvents,  // 25
  effCanBeAutomated,
  effString2Parameter,
  effGetNumProgramCategories,
  effGetProgramNameIndexed,
  effCopyProgram,  // 30
  effConnectInput,
  effConnectOutput,
  effGetInputProperties,
  effGetOutputProperties,
  effGetPlugCategory,  // 35
  effGetCurrentPosition,
  effGetDestinationBuffer,
  effOfflineNotify,
  effOfflinePrepare,
  effOfflineRun,  // 40
  effProcessVarIo,
  effSetSpeakerArrangement,
  effSetBlockSizeAndSampleRate,
  effSetBypass,
  effGetEffectName,  // 45
  effGetErrorText,
  effGetVendorString,
  effGetProductString,
  effGetVendorVersion,
  effVendorSpecific,  // 50
  effCanDo,
  effGetTailSize,
  effIdle,
  effGetIcon,
  effSetViewPosition,  // 55
  effGetParameterProperties,
  effKeysRequired,
  effGetVstVersion,
  effEditKeyDown,
  effEditKeyUp,  // 60
  effSetEditKnobMode,
  effGetMidiProgramName,
  effGetCurrentMidiProgram,
  effGetMidiProgramCategory,
  effHasMidiProgramsChanged,  // 65
  effGetMidiKeyName,
  effBeginSetProgram,
  effEndSetProgram,
  effGetSpeakerArrangement,
  effShellGetNextPlugin,  // 70
  effStartProcess,
  effStopProcess,
  effSetTotalSampleToProcess,
  effSetPanLaw,
  effBeginLoadBank,  // 75
  effBeginLoadProgram,
  effSetProcessPrecision,
  effGetNumMidiInputChannels,
  // AudioEffectX::dispatcher uses this name as the upper bound of its range check. An opcode
  // appended after it would reach the base dispatcher, which answers 0.
  effGetNumMidiOutputChannels,  // 79
};

// Host request opcodes, plug-in to host. 5 has no name; 9, 36 and 47 are never sent.
enum AudioMasterOpcodes : VstInt32 {
  // Numbers are written out because the sequence has a gap at 5.
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterSetTime = 9,
  audioMasterTempoAt = 10,
  audioMasterGetNumAutomatableParameters = 11,
  audioMasterGetParameterQuantization = 12,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetPreviousPlug = 20,
  audioMasterGetNextPlug = 21,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterOfflineStart = 25,
  audioMasterOfflineRead = 26,
  audioMasterOfflineWrite = 27,
  audioMasterOfflineGetCurrentPass = 28,
  audioMasterOfflineGetCurrentMetaPass = 29,
  audioMasterSetOutputSampleRate = 30,
  audioMasterGetOutputSpeakerArrangement = 31,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterSetIcon = 36,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterOpenWindow = 39,
  audioMasterCloseWindow = 40,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
  audioMasterOpenFileSelector = 45,
  audioMasterCloseFileSelector = 46,
  audioMasterEditFile = 47,
  audioMasterGetChunkFile = 48,
  audioMasterGetInputSpeakerArrangement = 49,
};

enum VstPlugCategory : VstInt32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  // Equals the value getPlugCategory's default gives a synth.
  kPlugCategSynth = 2,
};

// Events ---------------------------------------------------------------------

enum VstEventTypes : VstInt32 {
  kVstMidiType = 1,
};

// Sixteen header bytes and sixteen payload bytes, 32 in all, as asserted below.
struct VstEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  char data[16];
};

// Shares VstEvent's first four fields and its 32-byte size. The asserts fix midiData at 24, detune
// at 28 and reserved2 at 31, the last byte.
struct VstMidiEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 noteLength;
  VstInt32 noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// A list of any length: the host allocates room for numEvents pointers
// behind the record; two entries are declared, as hosts expect.
struct VstEvents {
  // May exceed 2; entries past events[1] lie in the memory the host allocated behind the record.
  VstInt32 numEvents;
  VstIntPtr reserved;
  // On 64-bit builds, 4 bytes of numEvents, 4 of padding and 8 of reserved put this at offset 16;
  // on 32-bit builds it sits at 8.
  VstEvent* events[2];
};

// Editor key record, built by the dispatcher for the key opcodes.
struct VstKeyCode {
  // Filled from the dispatcher's index; virt takes the low 8 bits of value, and modifier comes
  // from opt through modifierByte.
  VstInt32 character;
  unsigned char virt;
  unsigned char modifier;
};

// Speaker arrangements --------------------------------------------------------

struct VstSpeakerProperties {
  // Four floats fill bytes 0 to 15, so name starts at 16 and its 64 bytes end at 80, where type
  // begins. future then runs from 84 to 111, 112 bytes in all.
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  VstInt32 type;
  char future[28];
};

// Variable-sized: 8 bytes of header and then numChannels speaker records.
// Eight are declared, as in the published record that hosts put on the stack;
// records we allocate are exactly as long as their channel count needs.
struct VstSpeakerArrangement {
  VstInt32 type;
  VstInt32 numChannels;
  // The eight declared entries make sizeof 8 + 8 x 112 = 904 bytes, but only numChannels entries
  // need exist. A 2-channel record takes 8 + 2 x 112 = 232 bytes, so its size must come from the
  // channel count, not from sizeof.
  VstSpeakerProperties speakers[8];
};

// The size of type plus numChannels; the assert below ties it to the offset of speakers.
constexpr std::size_t kVstSpeakerArrangementHeader = 8;

// The record layout is a binary contract with hosts compiled elsewhere.
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent is 32 bytes");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "midiData at 24");
static_assert(offsetof(VstMidiEvent, detune) == 28, "detune at 28");
static_assert(offsetof(VstMidiEvent, reserved2) == 31, "reserved2 at 31");
static_assert(sizeof(VstEvent) == 32, "VstEvent is 32 bytes");
static_assert(sizeof(VstKeyCode) == 8, "VstKeyCode is 8 bytes");
static_assert(offsetof(VstKeyCode, modifier) == 5, "modifier at 5");
static_assert(sizeof(VstSpeakerProperties) == 112, "VstSpeakerProperties is 112 bytes");
static_assert(offsetof(VstSpeakerProperties, name) == 16, "name at 16");
static_assert(offsetof(VstSpeakerProperties, type) == 80, "type at 80");
static_assert(offsetof(VstSpeakerProperties, future) == 84, "future at 84");
static_assert(offsetof(VstSpeakerArrangement, speakers) == kVstSpeakerArrangementHeader, "speakers at 8");

#if INTPTR_MAX == INT64_MAX
// In the 64-bit layout, magic is followed by 4 padding bytes so the first pointer lands on 8.
// flags at 56 is padded to 64 for resvd1, and ioRatio at 92 ends at 96, where object needs no
// padding.
static_assert(sizeof(AEffect) == 192, "AEffect is 192 bytes with 8-byte pointers");
static_assert(offsetof(AEffect, dispatcher) == 8, "");
static_assert(offsetof(AEffect, process) == 16, "");
static_assert(offsetof(AEffect, setParameter) == 24, "");
static_assert(offsetof(AEffect, getParameter) == 32, "");
static_assert(offsetof(AEffect, numPrograms) == 40, "");
static_assert(offsetof(AEffect, numParams) == 44, "");
static_assert(offsetof(AEffect, numInputs) == 48, "");
static_assert(offsetof(AEffect, numOutputs) == 52, "");
static_assert(offsetof(AEffect, flags) == 56, "");
static_assert(offsetof(AEffect, resvd1) == 64, "");
static_assert(offsetof(AEffect, resvd2) == 72, "");
static_assert(offsetof(AEffect, initialDelay) == 80, "");
static_assert(offsetof(AEffect, realQualities) == 84, "");
static_assert(offsetof(AEffect, offQualities) == 88, "");
static_assert(offsetof(AEffect, ioRatio) == 92, "");
static_assert(offsetof(AEffect, object) == 96, "");
static_assert(offsetof(AEffect, user) == 104, "");
static_assert(offsetof(AEffect, uniqueID) == 112, "");
static_assert(offsetof(AEffect, version) == 116, "");
static_assert(offsetof(AEffect, processReplacing) == 120, "");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "");
static_assert(offsetof(AEffect, future) == 136, "");
static_assert(offsetof(VstEvents, reserved) == 8, "");
static_assert(offsetof(VstEvents, events) == 16, "");
#elif INTPTR_MAX == INT32_MAX
// In the 32-bit layout every field is 4 bytes wide and needs no padding, so offsets step by 4 up
// to future at 88.
static_assert(sizeof(AEffect) == 144, "AEffect is 144 bytes with 4-byte pointers");
static_assert(offsetof(AEffect, dispatcher) == 4, "");
static_assert(offsetof(AEffect, process) == 8, "");
static_assert(offsetof(AEffect, setParameter) == 12, "");
static_assert(offsetof(AEffect, getParameter) == 16, "");
static_assert(offsetof(AEffect, numPrograms) == 20, "");
static_assert(offsetof(AEffect, numParams) == 24, "");
static_assert(offsetof(AEffect, numInputs) == 28, "");
static_assert(offsetof(AEffect, numOutputs) == 32, "");
static_assert(offsetof(AEffect, flags) == 36, "");
static_assert(offsetof(AEffect, resvd1) == 40, "");
static_assert(offsetof(AEffect, resvd2) == 44, "");
static_assert(offsetof(AEffect, initialDelay) == 48, "");
static_assert(offsetof(AEffect, realQualities) == 52, "");
static_assert(offsetof(AEffect, offQualities) == 56, "");
static_assert(offsetof(AEffect, ioRatio) == 60, "");
static_assert(offsetof(AEffect, object) == 64, "");
static_assert(offsetof(AEffect, user) == 68, "");
static_assert(offsetof(AEffect, uniqueID) == 72, "");
static_assert(offsetof(AEffect, version) == 76, "");
static_assert(offsetof(AEffect, processReplacing) == 80, "");
static_assert(offsetof(AEffect, processDoubleReplacing) == 84, "");
static_assert(offsetof(AEffect, future) == 88, "");
static_assert(offsetof(VstEvents, reserved) == 4, "");
static_assert(offsetof(VstEvents, events) == 8, "");
#else
#error "Unsupported pointer width"
#endif
