// One parameter described as data: its name and unit, the range of its plain
// value (what the DSP uses) and how the host's normalized 0 to 1 maps onto
// it, steps or choices, how it is shown, and whether the audio path glides
// to new values. Built in one expression:
//
//   const plinka::Parameter kParameters[] = {
//       plinka::Parameter("Gain", "dB").range(0.0f, 4.0f).byDefault(1.0f).skewed(2.0f).inDecibels(),
//       plinka::Parameter("Invert").choices(kOffOn),
//   };
#pragma once

#include "text.h"

namespace plinka {

enum class Smoothing : unsigned char {
  kNone,     // the new value from the next processing call on
  kLinear,   // a straight ramp that arrives after the given time
  kOnePole,  // an exponential glide with the given time constant
};

struct Parameter {
  constexpr explicit Parameter(const char* parameterName, const char* unitText = "")
      : name(parameterName), unit(unitText) {}

  // The plain range; the default stays the minimum unless byDefault says otherwise.
  constexpr Parameter range(float low, float high) const {
    Parameter p = *this;
    p.minimum = low;
    p.maximum = high;
    p.defaultValue = low;
    return p;
  }
  constexpr Parameter byDefault(float plain) const {
    Parameter p = *this;
    p.defaultValue = plain;
    return p;
  }
  // plain = minimum + (maximum - minimum) * normalized^exponent: above 1 the
  // control spends more of its travel near the minimum (frequencies, times).
  constexpr Parameter skewed(float exponent) const {
    Parameter p = *this;
    p.skew = exponent;
    return p;
  }
  // `count` evenly spaced values from minimum to maximum.
  constexpr Parameter steps(int count) const {
    Parameter p = *this;
    p.stepCount = count;
    return p;
  }
  // One step per text, plain values 0 to N - 1, shown as the texts.
  template <int N>
  constexpr Parameter choices(const char* const (&texts)[N]) const {
    Parameter p = range(0.0f, static_cast<float>(N - 1)).steps(N);
    p.defaultValue = defaultValue;
    p.choiceTexts = texts;
    return p;
  }
  // The plain value is a linear factor, shown in decibels; 0 shows as "-oo".
  constexpr Parameter inDecibels() const {
    Parameter p = *this;
    p.decibels = true;
    return p;
  }
  // Digits after the point in the display (2 unless said), fewer where the
  // 8 characters a host shows would not hold them. The host keeps a float
  // from 0 to 1, about 7 digits over the whole range: ask for no more than
  // that leaves, or a typed value may come back a digit off.
  constexpr Parameter decimals(int count) const {
    Parameter p = *this;
    p.decimalCount = count;
    return p;
  }
  // The audio path's value glides to a new one over `ms` milliseconds.
  constexpr Parameter smoothed(Smoothing kind, float ms) const {
    Parameter p = *this;
    p.smoothing = kind;
    p.smoothingMs = ms;
    return p;
  }

  // Normalized values are clamped into 0 to 1 (NaN counts as 0), plain ones
  // into the range.
  float toPlain(float normalized) const;
  float toNormalized(float plain) const;
  float defaultNormalized() const { return toNormalized(defaultValue); }
  // The step a normalized value falls on (the nearest); 0 without steps.
  int stepIndex(float normalized) const;

  // The value as a host shows it, at most maxChars characters and a zero
  // byte; the unit is the label, apart.
  void display(float normalized, char* text, int maxChars = kParamTextChars) const;
  // Reads what display writes, the unit optional, any case: "-6.5", "-6.5 dB",
  // "-oo", "Off". Values past the range are clamped into it. False, and
  // `normalized` untouched, for anything else.
  bool parse(const char* text, float& normalized) const;

  const char* name;
  const char* unit;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;  // plain
  float skew = 1.0f;
  int stepCount = 0;  // 0 or 1: continuous
  const char* const* choiceTexts = nullptr;
  bool decibels = false;
  int decimalCount = 2;
  Smoothing smoothing = Smoothing::kNone;
  float smoothingMs = 0.0f;
};

}  // namespace plinka
