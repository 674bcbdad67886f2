#include "tools/measure/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plinka::measure {

namespace {

constexpr double kPi = 3.14159265358979323846;
// How close to the best correlation the chosen period's must come.
constexpr double kNearBest = 0.99;

// Vertex of the parabola through (-1, a), (0, b), (1, c), as an offset from 0.
double vertex(double a, double b, double c) {
  const double d = a - 2.0 * b + c;
  return d < 0.0 ? 0.5 * (a - c) / d : 0.0;
}

// The lag with the highest correlation within `radius` of `around`, refined
// by a parabola through it and its neighbours.
double peakNear(const std::vector<float>& x, std::size_t start, std::size_t length, double around,
                int radius) {
  const long centre = std::lround(around);
  std::size_t best = 0;
  double bestValue = -2.0;
  for (long lag = std::max(2L, centre - radius); lag <= centre + radius; ++lag) {
    const double r = correlation(x, start, length, static_cast<std::size_t>(lag));
    if (r > bestValue) {
      bestValue = r;
      best = static_cast<std::size_t>(lag);
    }
  }
  return static_cast<double>(best) + vertex(correlation(x, start, length, best - 1), bestValue,
                                            correlation(x, start, length, best + 1));
}

}  // namespace

double correlation(const std::vector<float>& x, std::size_t start, std::size_t length,
                   std::size_t lag) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t n = start; n < start + length; ++n) {
    const double a = x[n];
    const double b = x[n + lag];
    xy += a * b;
    xx += a * a;
    yy += b * b;
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

double fundamentalHz(const std::vector<float>& input, double sampleRate, std::size_t start,
                     std::size_t length, double lowHz, double highHz) {
  if (start + length > input.size()) return 0.0;
  // A string's loop also carries its mean, which decays as slowly as the
  // fundamental: an offset that makes every lag correlate. A DC blocker well
  // below the lowest fundamental takes it out; a time-invariant filter keeps
  // the period of whatever passes it. It runs from the start of the signal,
  // so its own settling lies before the window.
  std::vector<float> x(start + length);
  const double pole = 1.0 - 2.0 * kPi * (0.25 * lowHz) / sampleRate;
  double previousIn = 0.0, previousOut = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    previousOut = input[n] - previousIn + pole * previousOut;
    previousIn = input[n];
    x[n] = static_cast<float>(previousOut);
  }

  // Every whole lag in the range, then the local peaks.
  const auto shortest = std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / highHz));
  const auto longest = static_cast<std::size_t>(std::ceil(sampleRate / lowHz));
  if (3 * (longest + 1) > length) return 0.0;
  // Three of the longest periods are enough to find the period to a sample.
  const std::size_t coarseLength = std::min(length - longest - 1, 3 * (longest + 1));
  std::vector<double> r(longest + 2, 0.0);
  for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag) {
    r[lag] = correlation(x, start, coarseLength, lag);
  }
  // Peaks are compared by the height of the parabola through them: a period
  // that falls between two whole lags reads low at both.
  const auto height = [&](std::size_t lag) {
    const double offset = vertex(r[lag - 1], r[lag], r[lag + 1]);
    return r[lag] - 0.25 * (r[lag - 1] - r[lag + 1]) * offset;
  };
  const auto isPeak = [&](std::size_t lag) { return r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]; };
  double best = 0.0;
  for (std::size_t lag = shortest; lag <= longest; ++lag) {
    if (isPeak(lag)) best = std::max(best, height(lag));
  }
  if (best < 0.5) return 0.0;
  std::size_t period = 0;
  for (std::size_t lag = shortest; lag <= longest && period == 0; ++lag) {
    if (isPeak(lag) && height(lag) >= kNearBest * best) period = lag;
  }
  if (period == 0) return 0.0;

  double estimate = static_cast<double>(period) +
                    vertex(r[period - 1], r[period], r[period + 1]);
  // Spans of up to half the window, so that the other half is compared with
  // them. Each step's error, divided by the periods it spans, is far below a
  // quarter period at the next step, so the search cannot slip to a
  // neighbouring multiple.
  const int radius = std::max(2, static_cast<int>(estimate / 4.0));
  const double longestSpan = 0.5 * static_cast<double>(length) - radius - 1;
  for (double k = 2.0; k * estimate <= longestSpan; k *= 2.0) {
    const auto span = static_cast<std::size_t>(std::lround(k * estimate)) + radius + 1;
    estimate = peakNear(x, start, length - span, k * estimate, radius) / k;
  }
  return sampleRate / estimate;
}

double noteOf(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

const char* noteName(int note) {
  static const char* const kNames[128] = {
#define PLINKA_OCTAVE(o) \
  "C" #o, "C#" #o, "D" #o, "D#" #o, "E" #o, "F" #o, "F#" #o, "G" #o, "G#" #o, "A" #o, "A#" #o, "B" #o
      PLINKA_OCTAVE(-1), PLINKA_OCTAVE(0), PLINKA_OCTAVE(1), PLINKA_OCTAVE(2), PLINKA_OCTAVE(3),
      PLINKA_OCTAVE(4),  PLINKA_OCTAVE(5), PLINKA_OCTAVE(6), PLINKA_OCTAVE(7), PLINKA_OCTAVE(8),
      "C9", "C#9", "D9", "D#9", "E9", "F9", "F#9", "G9",
#undef PLINKA_OCTAVE
  };
  return note >= 0 && note < 128 ? kNames[note] : "?";
}

double rmsDb(const std::vector<float>& x, std::size_t start, std::size_t length) {
  double sum = 0.0;
  const std::size_t end = std::min(x.size(), start + length);
  for (std::size_t n = start; n < end; ++n) sum += static_cast<double>(x[n]) * x[n];
  return end > start && sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(end - start))
                                  : -std::numeric_limits<double>::infinity();
}

double peakDb(const std::vector<float>& x) {
  double peak = 0.0;
  for (float v : x) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double toneDb(const std::vector<float>& x, double sampleRate, std::size_t start, std::size_t length,
              double hz) {
  // Correlation with a complex exponential under a Hann window, scaled so a
  // sine of amplitude 1 reads 1 (the window's mean is 1/2).
  double re = 0.0, im = 0.0, weight = 0.0;
  const double w = 2.0 * kPi * hz / sampleRate;
  for (std::size_t i = 0; i < length && start + i < x.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * (static_cast<double>(i) + 0.5) /
                                             static_cast<double>(length));
    const double v = hann * x[start + i];
    re += v * std::cos(w * static_cast<double>(i));
    im += v * std::sin(w * static_cast<double>(i));
    weight += hann;
  }
  const double magnitude = weight > 0.0 ? 2.0 * std::hypot(re, im) / weight : 0.0;
  return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -std::numeric_limits<double>::infinity();
}

}  // namespace plinka::measure
