#include "tools/render/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plinka::render {

namespace {

// Sample rates outside this span are typos, not studio settings.
constexpr int kMinRate = 1000;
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
    if (!wholeNumber(text.substr(at, comma - at), 1, 1 << 20, n)) return false;
    picked.push_back(static_cast<int>(n - 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return picked.size() <= static_cast<std::size_t>(kMaxPicked);
}

}  // namespace

bool parseDecimal(const std::string& text, double low, double high, double& value) {
  if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool checkOptionValues(const OptionTexts& texts, RenderOptions& options, std::string& error) {
  long n = 0;
  if (!wholeNumber(texts.rate, kMinRate, kMaxRate, n)) {
    return reject(error, "--rate", texts.rate, "a whole number of Hz from 1000 to 768000");
  }
  options.sampleRate = static_cast<int>(n);
  if (!wholeNumber(texts.block, 1, kMaxBlock, n)) {
    return reject(error, "--block", texts.block, "a whole number of frames from 1 to 65536");
  }
  options.blockSize = static_cast<int>(n);
  if (!parseDecimal(texts.tail, 0.0, kMaxTail, options.tailSeconds)) {
    return reject(error, "--tail", texts.tail, "a number of seconds from 0 to 3600");
  }
  if (!parseDecimal(texts.gain, kMinGain, kMaxGain, options.gainDb)) {
    return reject(error, "--gain", texts.gain, "a number of dB from " + number(kMinGain) + " to " + number(kMaxGain));
  }
  options.normalize = texts.normalize;
  if (options.normalize && !parseDecimal(texts.level, kMinLevel, 0.0, options.normalizeDbfs)) {
    return reject(error, "--normalize", texts.level, "a peak level in dBFS from -60 to 0, as --normalize=-1");
  }
  options.bits = texts.bits;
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

}  // namespace plinka::render
