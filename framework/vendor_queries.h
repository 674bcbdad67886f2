// Questions Plinka's own tools put to a plug-in through effVendorSpecific,
// for what the record has no usable word for (its property records are not
// part of what Plinka is built from). The dispatcher's index names the
// question, its value carries the argument, and the answer is as each says.
// A plug-in that does not know a question answers 0, as vendorSpecific does
// by default, and 0 always means "nothing to say". The helper layer answers
// them from its parameters; a plug-in on AudioEffectX alone may answer them in
// its own vendorSpecific.
#pragma once

#include "aeffect.h"

namespace plinka {

// How many evenly spaced values a parameter takes, from 0 to 1: the value is
// the parameter's index; the answer is the count (2 or more), or 0 for a
// continuous parameter. Value k of n sits at k / (n - 1). The LV2 Turtle
// generator lists them as the control port's scale points, each named by
// the parameter's display at that value.
constexpr VstInt32 kQueryParameterSteps = fourCharCode('P', 'k', 'S', 't');

}  // namespace plinka
