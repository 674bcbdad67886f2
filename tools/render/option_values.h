// The values of plinka-render's options, checked from the text as typed.
// Free of the command-line library, so the browser page says exactly what
// plinka-render says about a value it cannot use.
#pragma once

#include <string>
#include <vector>

#include "tools/render/options.h"

namespace plinka::render {

// The words as typed, before they are checked; `level` is --normalize's.
struct OptionTexts {
  std::string rate = "44100";
  bool rateGiven = false;  // else the input's rate, where there is one
  std::string block = "512";
  std::string timing = "exact";
  std::string tail = "2";
  std::string tailCap = "60";
  bool tailCapGiven = false;
  std::vector<std::string> parameters;
  std::string gain = "0";
  bool normalize = false;
  std::string level = "-1";
  std::string bits;
  std::string outputs;
};

// Fills the checked values into `options`; false with `error`, one line of
// the form "OPTION VALUE: expected WHAT", at the first value out of bounds.
bool checkOptionValues(const OptionTexts& texts, RenderOptions& options, std::string& error);

// A plain decimal number within [low, high]: no "nan", "inf", hex or junk.
bool parseDecimal(const std::string& text, double low, double high, double& value);

}  // namespace plinka::render
