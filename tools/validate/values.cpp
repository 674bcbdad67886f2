/*
 * Maps unit positions onto each parameter's value range, gives values just outside a range, and
 * formats floats for messages.
 */
#include "tools/validate/values.h"

#include <cmath>
#include <cstdio>

namespace plinka::validate {

float ValueRange::at(float unit) const {
  // Returning maximum directly avoids rounding error from computing minimum plus the full width.
  if (unit >= 1.0f) return maximum;
  return minimum + unit * (maximum - minimum);
}

std::array<float, 2> ValueRange::beyond() const {
  // A zero-width range uses width 1: for [2,2], beyond() gives {1,3}.
  const float width = maximum > minimum ? maximum - minimum : 1.0f;
  return {minimum - width, maximum + width};
}

std::vector<ValueRange> valueRanges(host::Plugin& plugin) {
  const int count = plugin.info().numParameters;
  // VST 2.4 ranges are fixed: asking the module for names here would only add calls.
  if (plugin.vst2()) return std::vector<ValueRange>(static_cast<std::size_t>(count));
  std::vector<ValueRange> ranges;
  for (int p = 0; p < count; ++p) {
    const host::ParameterInfo info = plugin.parameterInfo(p);
    ValueRange r;
    // A range that is not finite or is inverted keeps ValueRange's defaults.
    if (std::isfinite(info.minimum) && std::isfinite(info.maximum) && info.minimum <= info.maximum) {
      r.minimum = info.minimum;
      r.maximum = info.maximum;
    }
    ranges.push_back(r);
  }
  return ranges;
}

std::string valueText(float v) {
  char buf[32];
  // Nine significant digits always suffice for a float's text to read back as the same value.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

}  // namespace plinka::validate
