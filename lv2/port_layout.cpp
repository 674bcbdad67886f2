/*
 * Builds a PortLayout from an AEffect record, refusing counts outside the header's limits and
 * asking the dispatcher whether the object takes MIDI events.
 */
#include "lv2/port_layout.h"

namespace plinka::lv2 {
namespace {

// Copies at most 63 characters into a zeroed buffer, so the last byte always stays a terminator;
// only a dispatcher answer of exactly 1 counts as yes.
bool answersYes(AEffect* effect, const char* word) {
  char text[64] = {};
  for (int i = 0; word[i] && i < 63; ++i) text[i] = word[i];
  return effect->dispatcher(effect, effCanDo, 0, 0, text, 0.0f) == 1;
}

}  // namespace

bool readPortLayout(AEffect* effect, PortLayout& layout) {
  if (!effect) return false;
  if (effect->numInputs < 0 || effect->numInputs > kMaxAudioPorts || effect->numOutputs < 0 ||
      effect->numOutputs > kMaxAudioPorts || effect->numParams < 0 || effect->numParams > kMaxControls)
    return false;
  PortLayout read;
  read.audioInputs = static_cast<std::uint32_t>(effect->numInputs);
  read.audioOutputs = static_cast<std::uint32_t>(effect->numOutputs);
  read.midiInput = (effect->flags & effFlagsIsSynth) != 0 || answersYes(effect, "receiveVstEvents") ||
                   answersYes(effect, "receiveVstMidiEvent");
  read.controls = static_cast<std::uint32_t>(effect->numParams);
  read.latencyOutput = effect->initialDelay > 0;
  layout = read;
  return true;
}

}  // namespace plinka::lv2
