// Parameter values in each format's terms: VST 2.4 parameters run from 0 to
// 1, an LV2 control port over the range its description gives.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/plugin.h"

namespace plinka::validate {

struct ValueRange {
  float minimum = 0.0f;
  float maximum = 1.0f;

  // The value `unit` (0 to 1) of the way from minimum to maximum.
  float at(float unit) const;
  // Two values outside the range, a range's width below and above it.
  std::array<float, 2> beyond() const;
};

// One range per parameter. LV2 ranges that are not numbers, or upside down,
// become 0 to 1 (the parameters check reports them).
std::vector<ValueRange> valueRanges(host::Plugin& plugin);

// Every digit a float needs to come back the same.
std::string valueText(float v);

}  // namespace plinka::validate
