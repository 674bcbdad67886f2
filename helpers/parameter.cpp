/*
 * Converts a parameter's normalized host value to its plain value and back, and turns it into
 * display text and reads typed text back. toPlain and toNormalized share the clamping of
 * unitInterval, and stepIndex rounds values onto steps for both toPlain and display. parse ends in
 * toNormalized, so a typed value lands on the same step or curve that the display came from.
 */
#include "helpers/parameter.h"

#include <cmath>
#include <cstring>

namespace plinka {

namespace {

float unitInterval(float v) {
  // A NaN fails the comparison and so maps to 0, like any value at or below 0.
  if (!(v > 0.0f)) return 0.0f;  // NaN too
  return v < 1.0f ? v : 1.0f;
}

// The words "-oo" may be typed as.
constexpr const char* kMinusInfinity[] = {"-oo", "-inf", "-infinity"};

}  // namespace

int Parameter::stepIndex(float normalized) const {
  if (stepCount < 2) return 0;
  // For example, 3 steps and normalized 0.7 give 0.7 * 2 = 1.4, which rounds to step 1.
  return static_cast<int>(std::lround(static_cast<double>(unitInterval(normalized)) * (stepCount - 1)));
}

float Parameter::toPlain(float normalized) const {
  const double span = static_cast<double>(maximum) - minimum;
  // Steps as (span * index) / (count - 1): choices land on whole numbers exactly.
  if (stepCount >= 2) return static_cast<float>(minimum + span * stepIndex(normalized) / (stepCount - 1));
  const double v = unitInterval(normalized);
  // For example, a range of 0 to 4 with skew 2 and normalized 0.5 gives 0.5^2 = 0.25, so the plain
  // value is 1.
  return static_cast<float>(minimum + span * (skew != 1.0f ? std::pow(v, static_cast<double>(skew)) : v));
}

float Parameter::toNormalized(float plain) const {
  // An empty or reversed range maps every plain value to 0.
  if (!(maximum > minimum)) return 0.0f;
  if (!(plain > minimum)) return 0.0f;  // NaN too
  if (plain >= maximum) return 1.0f;
  const double t = (static_cast<double>(plain) - minimum) / (static_cast<double>(maximum) - minimum);
  // This snaps to the nearest step's normalized value: with 5 steps, t = 0.3 gives round(1.2) / 4
  // = 0.25.
  if (stepCount >= 2) return static_cast<float>(std::round(t * (stepCount - 1)) / (stepCount - 1));
  // The power 1/skew undoes toPlain's curve: plain 1 in 0 to 4 with skew 2 gives t = 0.25, whose
  // square root is 0.5.
  if (skew != 1.0f) return unitInterval(static_cast<float>(std::pow(t, 1.0 / skew)));
  return static_cast<float>(t);
}

void Parameter::display(float normalized, char* text, int maxChars) const {
  if (choiceTexts) {
    copyText(text, choiceTexts[stepIndex(normalized)], maxChars);
    return;
  }
  const float plain = toPlain(normalized);
  if (decibels) {
    // A factor of zero or below has no logarithm.
    if (plain <= 0.0f)
      copyText(text, kMinusInfinity[0], maxChars);
    else
      formatNumber(20.0 * std::log10(static_cast<double>(plain)), decimalCount, text, maxChars);
    return;
  }
  // Stepped values are whole numbers, so they are shown without decimals.
  formatNumber(plain, stepCount >= 2 ? 0 : decimalCount, text, maxChars);
}

bool Parameter::parse(const char* text, float& normalized) const {
  if (!text) return false;
  if (choiceTexts) {
    for (int i = 0; i < stepCount; ++i) {
      // The display shows a choice cut to what the host's buffer holds.
      char shown[kParamTextChars + 1];
      copyText(shown, choiceTexts[i], kParamTextChars);
      if (sameWord(text, choiceTexts[i]) || sameWord(text, shown)) {
        normalized = static_cast<float>(i) / static_cast<float>(stepCount - 1);
        return true;
      }
    }
  }
  auto unitOnly = [this](const char* rest) { return sameWord(rest, "") || sameWord(rest, unit); };
  if (decibels) {
    for (const char* word : kMinusInfinity) {
      const char* rest = afterWord(text, word);
      if (rest && unitOnly(rest)) {
        normalized = toNormalized(0.0f);
        return true;
      }
    }
  }
  double value = 0.0;
  const std::size_t read = parseNumber(text, value);
  if (read == 0 || !unitOnly(text + read)) return false;
  // A typed decibel value becomes the linear factor that the range is in: -6.02 dB gives about
  // 0.5.
  if (decibels) value = std::pow(10.0, value / 20.0);
  const double low = minimum, high = maximum;
  normalized = toNormalized(static_cast<float>(value < low ? low : value > high ? high : value));
  return true;
}

}  // namespace plinka
