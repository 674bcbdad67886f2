/*
 * Decodes dispatcher opcodes 25 to 79 for AudioEffectX and hands every other opcode to
 * AudioEffect::dispatcher. Arguments are converted on the way: pointer-sized values are cut to 32
 * bits by low32, bool answers become 0 or 1 through flag, and the key opcodes build a VstKeyCode
 * from index, value and opt. Also defines the capability word tables, resume and the default
 * speaker-arrangement query.
 */
#include "framework/audio_effect_x.h"

// The array lengths must match the extern declarations of 14 and 8 entries.
const char* const hostCanDoWords[14] = {
    "sendVstEvents",    "sendVstMidiEvent",   "sendVstTimeInfo",    "receiveVstEvents",
    "receiveVstMidiEvent", "reportConnectionChanges", "acceptIOChanges", "sizeWindow",
    "offline",          "openFileSelector",   "closeFileSelector",  "startStopProcess",
    "shellCategory",    "sendVstMidiEventFlagIsRealtime"};

// Position matters: resume picks entry 3, "receiveVstEvents", by index.
const char* const plugCanDoWords[8] = {"sendVstEvents",       "sendVstMidiEvent", "receiveVstEvents",
                                       "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",
                                       "midiProgramNames",    "bypass"};

namespace {
// Low 32 bits of a pointer-sized argument, for operations that take an int32.
VstInt32 low32(VstIntPtr value) { return static_cast<VstInt32>(static_cast<std::uint32_t>(value)); }
VstIntPtr flag(bool b) { return b ? 1 : 0; }

// The key record's modifier: the low 8 bits of opt truncated toward zero.
// Only values inside the int32 range are converted; every finite float
// beyond it is a whole multiple of 256, whose low 8 bits are 0, and NaN and
// the infinities have no integer part at all, so all of them give 0.
unsigned char modifierByte(float opt) {
  if (!(opt >= -2147483648.0f && opt < 2147483648.0f)) return 0;  // NaN fails both
  // The cast to unsigned char keeps the low 8 bits: 3.9 truncates to 3, 300.0 becomes 300 and then
  // 44, and -1.5 becomes -1 and then 255.
  return static_cast<unsigned char>(static_cast<VstInt32>(opt));
}
}  // namespace

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // One unsigned comparison tests both ends. Opcode 3 gives 3 - 25, which wraps to 4294967274 and
  // exceeds 54; opcode 80 gives 55. Both go to the base class, while 25 to 79 give 0 to 54 and
  // stay here.
  if (static_cast<std::uint32_t>(opcode) - effProcessEvents > effGetNumMidiOutputChannels - effProcessEvents)
    return AudioEffect::dispatcher(opcode, index, value, ptr, opt);

  switch (opcode) {
    case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated: return flag(canParameterBeAutomated(index));
    case effString2Parameter: return flag(string2parameter(index, static_cast<char*>(ptr)));
    case effGetProgramNameIndexed:
      // The category comes from value, cut to 32 bits, and the program index from index.
      return flag(getProgramNameIndexed(low32(value), index, static_cast<char*>(ptr)));
    case effGetInputProperties: return flag(getInputProperties(index, static_cast<VstPinProperties*>(ptr)));
    case effGetOutputProperties: return flag(getOutputProperties(index, static_cast<VstPinProperties*>(ptr)));
    case effGetPlugCategory: return getPlugCategory();
    case effOfflineNotify:
      return flag(offlineNotify(static_cast<VstAudioFile*>(ptr), low32(value), index != 0));
    case effOfflinePrepare: return flag(offlinePrepare(static_cast<VstOfflineTask*>(ptr), low32(value)));
    case effOfflineRun: return flag(offlineRun(static_cast<VstOfflineTask*>(ptr), low32(value)));
    case effProcessVarIo: return flag(processVariableIo(static_cast<VstVariableIo*>(ptr)));
    case effSetSpeakerArrangement:
      // The input arrangement arrives as an integer in value and the output arrangement as ptr.
      return flag(setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                        static_cast<VstSpeakerArrangement*>(ptr)));
    case effSetBypass: return flag(setBypass(value != 0));
    case effGetEffectName: return flag(getEffectName(static_cast<char*>(ptr)));
    case effGetVendorString: return flag(getVendorString(static_cast<char*>(ptr)));
    case effGetProductString: return flag(getProductString(static_cast<char*>(ptr)));
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case effCanDo: return canDo(static_cast<char*>(ptr));
    case effGetTailSize: return getGetTailSize();
    case effGetParameterProperties:
      return flag(getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)));
    case effGetVstVersion: return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
      // Without an editor both key opcodes answer 0 before any record is built.
      if (!editor) return 0;
      VstKeyCode key;
      key.character = index;
      // Only the low 8 bits of value survive the cast.
      key.virt = static_cast<unsigned char>(value);
      key.modifier = modifierByte(opt);
      // One record goes to onKeyDown or onKeyUp, chosen by the opcode; the answer is 1 only when
      // the editor returns true.
      return flag(opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key));
    }
    case effSetEditKnobMode: return editor ? flag(editor->setKnobMode(low32(value))) : 0;
    case effGetMidiProgramName: return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
    case effGetCurrentMidiProgram: return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
    case effGetMidiProgramCategory:
      return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
    case effHasMidiProgramsChanged: return flag(hasMidiProgramsChanged(index));
    case effGetMidiKeyName: return flag(getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)));
    case effBeginSetProgram: return flag(beginSetProgram());
    case effEndSetProgram: return flag(endSetProgram());
    case effGetSpeakerArrangement:
      // value carries the address of the input holder, and ptr carries the address of the output
      // holder.
      return flag(getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                        static_cast<VstSpeakerArrangement**>(ptr)));
    case effShellGetNextPlugin: return getNextShellPlugin(static_cast<char*>(ptr));
    case effStartProcess: return startProcess();
    case effStopProcess: return stopProcess();
    case effSetTotalSampleToProcess: return setTotalSampleToProcess(low32(value));
    case effSetPanLaw: return flag(setPanLaw(low32(value), opt));
    case effBeginLoadBank: return beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr));
    case effBeginLoadProgram: return beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr));
    case effSetProcessPrecision: return flag(setProcessPrecision(low32(value)));
    case effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    // Unhandled opcodes of the range, such as 28 or 53, reach the base dispatcher, whose default
    // answers 0.
    default:
      // The opcodes of the range without an operation of their own.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

void AudioEffectX::resume() {
  // A synth asks for events without consulting canDo.
  if (cEffect.flags & effFlagsIsSynth) {
    wantEvents(1);
    return;
  }
  // A non-synth asks only when its own canDo answers exactly 1 for "receiveVstEvents". The default
  // canDo answers 0, so an effect that does not override it never asks. The const_cast exists only
  // to fit canDo's char* parameter.
  if (canDo(const_cast<char*>(plugCanDoWords[3])) == 1) wantEvents(1);
}

// Hosts may pass null holders; there is nothing to write then.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
  // Each holder the host did pass is set to null, and the answer is false, 0 after flag.
  if (input) *input = nullptr;
  if (output) *output = nullptr;
  return false;
}
