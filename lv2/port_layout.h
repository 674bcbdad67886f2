// The LV2 ports of a plug-in, read from its record. The door uses this at run
// time and the Turtle generator at build time, from the door's own copy, so the
// ports a host reads about and the ports the door serves are the same ports.
#pragma once

#include <cstdint>

#include "framework/aeffect.h"

namespace plinka::lv2 {

// In index order: the audio inputs, the audio outputs, the MIDI input, one
// control input per parameter, the latency output.
struct PortLayout {
  std::uint32_t audioInputs = 0;
  std::uint32_t audioOutputs = 0;
  bool midiInput = false;  // the synth flag, or canDo("receiveVstEvents"/"receiveVstMidiEvent") answers 1
  std::uint32_t controls = 0;
  bool latencyOutput = false;  // the record's initialDelay is above 0

  std::uint32_t firstAudioOutput() const { return audioInputs; }
  std::uint32_t midiPort() const { return audioInputs + audioOutputs; }  // when midiInput
  std::uint32_t firstControl() const { return midiPort() + (midiInput ? 1u : 0u); }
  std::uint32_t latencyPort() const { return firstControl() + controls; }  // when latencyOutput
  std::uint32_t count() const { return latencyPort() + (latencyOutput ? 1u : 0u); }
};

// Counts past these are taken as a broken record, not a plug-in: no LV2
// bundle is made for it and no instance is served.
constexpr VstInt32 kMaxAudioPorts = 256;
constexpr VstInt32 kMaxControls = 65536;

// False, with the layout untouched, when the record asks for negative counts
// or counts past the limits. Asks the object its can-do words through the
// dispatcher, so call it on the host's main thread.
bool readPortLayout(AEffect* effect, PortLayout& layout);

}  // namespace plinka::lv2
