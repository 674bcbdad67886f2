/*
 * Turns the option texts into RenderOptions, checking timing first, then parameter settings, then
 * output, and stopping at the first bad value with a one-line error. Whole numbers go through
 * wholeNumber and decimals through parseDecimal, each with its own bounds. A failed check leaves
 * the options it already filled in place.
 */
#include "tools/render/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plinka::render {

namespace {

// Sample rates outside this span are typos, not studio settings.
constexpr int kMinRate = 1000;
// The rejection texts below write these bounds out as literals, except gain's, which are formatted
// from the constants.
constexpr int kMaxRate = 768000;
constexpr int kMaxBlock = 65536;
constexpr double kMaxTail = 3600.0;
constexpr double kMinGain = -60.0;
constexpr double kMaxGain = 24.0;
constexpr double kMinLevel = -60.0;
constexpr int kMaxPicked = 64;

// Every value error reads "OPTION VALUE: expected WHAT".
bool reject(std::string& error, const std::string& option, const std::string& value, const std::string& expected) {
  error = option + " " + value + ": expected " + expected;
  return false;
}

bool wholeNumber(const std::string& text, long low, long high, long& value) {
  // Twelve characters keep any accepted digits within a 64-bit long; an empty text never reaches
  // strtol. The *end test turns down "5x", and errno catches overflow.
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool outputList(const std::string& text, std::vector<int>& picked) {
  picked.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    long n = 0;
    // With no comma left, substr takes the rest. "1,2" gives {0,1}, zero-based; "1,,2" or a
    // trailing comma fails on the empty piece.
    if (!wholeNumber(text.substr(at, comma - at), 1, 1 << 20, n)) return false;
    picked.push_back(static_cast<int>(n - 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The count is checked only once the whole list has parsed.
  return picked.size() <= static_cast<std::size_t>(kMaxPicked);
}

bool checkTiming(const OptionTexts& texts, RenderOptions& options, std::string& error) {
  long n = 0;
  // Without --rate, sampleRate keeps the value options already held.
  options.rateGiven = texts.rateGiven;
  if (options.rateGiven) {
    if (!wholeNumber(texts.rate, kMinRate, kMaxRate, n)) {
      return reject(error, "--rate", texts.rate, "a whole number of Hz from 1000 to 768000");
    }
    options.sampleRate = static_cast<int>(n);
  }
  if (!wholeNumber(texts.block, 1, kMaxBlock, n)) {
    return reject(error, "--block", texts.block, "a whole number of frames from 1 to 65536");
  }
  options.blockSize = static_cast<int>(n);
  if (texts.timing != "exact" && texts.timing != "block") {
    return reject(error, "--timing", texts.timing, "exact or block");
  }
  options.blockTiming = texts.timing == "block";
  options.tailAuto = texts.tail == "auto";
  if (!options.tailAuto && !parseDecimal(texts.tail, 0.0, kMaxTail, options.tailSeconds)) {
    return reject(error, "--tail", texts.tail, "a number of seconds from 0 to 3600, or auto");
  }
  // --tail-cap given beside a fixed --tail is refused.
  if (texts.tailCapGiven && !options.tailAuto) {
    return reject(error, "--tail-cap", texts.tailCap, "--tail auto beside it; a fixed --tail is as long as it says");
  }
  // The cap text is parsed even when it was not given, so its default text must itself lie from 1
  // to 3600.
  if (!parseDecimal(texts.tailCap, 1.0, kMaxTail, options.tailCapSeconds)) {
    return reject(error, "--tail-cap", texts.tailCap, "a number of seconds from 1 to 3600");
  }
  return true;
}

bool checkParameters(const OptionTexts& texts, RenderOptions& options, std::string& error) {
  for (const std::string& text : texts.parameters) {
    ParameterSetting setting;
    if (!parseParameterSetting(text, setting)) {
      return reject(error, "--param", text, "NAME=VALUE or NUMBER=VALUE, a parameter and a number, as Gain=0.5");
    }
    options.parameters.push_back(setting);
  }
  return true;
}

bool checkOutput(const OptionTexts& texts, RenderOptions& options, std::string& error) {
  if (!parseDecimal(texts.gain, kMinGain, kMaxGain, options.gainDb)) {
    return reject(error, "--gain", texts.gain, "a number of dB from " + number(kMinGain) + " to " + number(kMaxGain));
  }
  options.normalize = texts.normalize;
  // The level is read only with --normalize; otherwise normalizeDbfs is left as it was.
  if (options.normalize && !parseDecimal(texts.level, kMinLevel, 0.0, options.normalizeDbfs)) {
    return reject(error, "--normalize", texts.level, "a peak level in dBFS from -60 to 0, as --normalize=-1");
  }
  options.bits = texts.bits;
  // Empty means --bits was not given.
  if (!options.bits.empty() && options.bits != "16" && options.bits != "24" && options.bits != "32f") {
    return reject(error, "--bits", options.bits, "16, 24 or 32f");
  }
  options.outputsText = texts.outputs;
  if (!options.outputsText.empty() && !outputList(options.outputsText, options.outputs)) {
    return reject(error, "--outputs", options.outputsText,
                  "output numbers from 1 up, separated by commas, at most 64 of them (e.g. 1,2)");
  }
  return true;
}

}  // namespace

// "nan", "inf", hex floats and trailing junk are not numbers a musician types.
bool parseDecimal(const std::string& text, double low, double high, double& value) {
  // The character filter turns down "nan", "inf", hex floats such as "0x1p3", and leading spaces,
  // all of which strtod would take.
  if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // A huge value such as "1e999" comes back infinite and fails isfinite.
  return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool parseParameterSetting(const std::string& text, ParameterSetting& setting) {
  // The last '=' splits, so "a=b=1" names "a=b" with value 1; "=5" has no key and fails.
  const std::size_t equals = text.rfind('=');
  if (equals == std::string::npos || equals == 0) return false;
  setting.text = text;
  const std::string key = text.substr(0, equals);
  long n = 0;
  // "3=0.5" sets parameter number 3; "0=1" is below the range and becomes the name "0".
  if (wholeNumber(key, 1, 1 << 24, n)) {
    setting.number = static_cast<int>(n);
  } else {
    setting.name = key;
  }
  return parseDecimal(text.substr(equals + 1), -1e30, 1e30, setting.value);
}

bool checkOptionValues(const OptionTexts& texts, RenderOptions& options, std::string& error) {
  // The checks short-circuit, so only the first failing option is reported.
  return checkTiming(texts, options, error) && checkParameters(texts, options, error) &&
         checkOutput(texts, options, error);
}

}  // namespace plinka::render
