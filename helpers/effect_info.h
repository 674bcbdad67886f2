// What a plug-in built on plinka::Effect is, as data: names, identifier,
// channels, parameters, factory programs, what it can do. Built in one
// expression and handed to Effect's constructor:
//
//   plinka::EffectInfo("Plinka Gain", fourCharCode('P', 'k', 'G', 'n'))
//       .vendor("The Plinka developers", 1000)
//       .parameters(kParameters)
//       .programs(kPrograms)
//       .bypass()
//
// Only pointers are kept: the texts and the lists must outlive the plug-in
// (string literals and arrays at namespace scope, as in the examples).
#pragma once

#include "../framework/aeffect.h"
#include "parameter.h"

namespace plinka {

// A factory program: its name and a normalized value (0 to 1, as hosts
// store them) for each parameter, in the parameters' order.
template <int N>
struct Program {
  const char* name;
  float values[N > 0 ? N : 1];  // one unused value when there are no parameters
};

struct EffectInfo {
  constexpr EffectInfo(const char* effectName, VstInt32 id) : name(effectName), uniqueId(id) {}

  constexpr EffectInfo vendor(const char* vendorText, VstInt32 version) const {
    EffectInfo i = *this;
    i.vendorName = vendorText;
    i.vendorVersion = version;
    return i;
  }
  // Audio channels; stereo in and out unless said.
  constexpr EffectInfo io(int inputs, int outputs) const {
    EffectInfo i = *this;
    i.numInputs = inputs;
    i.numOutputs = outputs;
    return i;
  }
  template <int N>
  constexpr EffectInfo parameters(const Parameter (&list)[N]) const {
    EffectInfo i = *this;
    i.parameterList = list;
    i.numParameters = N;
    return i;
  }
  // Without factory programs the plug-in has one, named after it, holding
  // every parameter's default.
  template <int N, int M>
  constexpr EffectInfo programs(const Program<N> (&list)[M]) const {
    EffectInfo i = *this;
    i.programList = list;
    i.numPrograms = M;
    i.programValueCount = N;
    i.programName = &nameOf<N>;
    i.programValues = &valuesOf<N>;
    return i;
  }
  // A synthesizer: hosts list it as an instrument and send it MIDI.
  constexpr EffectInfo instrument() const {
    EffectInfo i = midiInput();
    i.isInstrument = true;
    return i;
  }
  // MIDI comes in: render is cut at every message, midi() takes it.
  constexpr EffectInfo midiInput() const {
    EffectInfo i = *this;
    i.takesMidi = true;
    return i;
  }
  // Hosts may bypass it through the plug-in (effSetBypass) instead of
  // taking it out of the signal path; render reads bypassed().
  constexpr EffectInfo bypass() const {
    EffectInfo i = *this;
    i.canBypass = true;
    return i;
  }
  // render has a 64-bit twin, renderDouble.
  constexpr EffectInfo doublePrecision() const {
    EffectInfo i = *this;
    i.canDouble = true;
    return i;
  }
  // Frames by which the output lags the input; the host delays the other
  // tracks to match.
  constexpr EffectInfo latency(VstInt32 frames) const {
    EffectInfo i = *this;
    i.latencyFrames = frames;
    return i;
  }
  // Frames of sound that may follow the last input.
  constexpr EffectInfo tail(VstInt32 frames) const {
    EffectInfo i = *this;
    i.tailFrames = frames;
    return i;
  }

  const char* name;
  VstInt32 uniqueId;
  const char* vendorName = "";
  VstInt32 vendorVersion = 0;
  int numInputs = 2;
  int numOutputs = 2;
  const Parameter* parameterList = nullptr;
  int numParameters = 0;
  const void* programList = nullptr;
  int numPrograms = 0;
  int programValueCount = 0;
  const char* (*programName)(const void* list, int index) = nullptr;
  const float* (*programValues)(const void* list, int index) = nullptr;
  bool isInstrument = false;
  bool takesMidi = false;
  bool canBypass = false;
  bool canDouble = false;
  VstInt32 latencyFrames = 0;
  VstInt32 tailFrames = 0;

 private:
  template <int N>
  static const char* nameOf(const void* list, int index) {
    return static_cast<const Program<N>*>(list)[index].name;
  }
  template <int N>
  static const float* valuesOf(const void* list, int index) {
    return static_cast<const Program<N>*>(list)[index].values;
  }
};

}  // namespace plinka
