// Measurements on rendered audio: the fundamental of a (decaying) periodic
// sound, levels and a single-frequency magnitude. Plain double arithmetic;
// nothing here knows of modules or hosts.
#pragma once

#include <cstddef>
#include <vector>

namespace plinka::measure {

// Normalised autocorrelation of x at lag `lag` over `length` samples from
// `start`: 1 for a signal that repeats exactly after `lag` samples, whatever
// its level, so a slow decay does not pull the estimate.
double correlation(const std::vector<float>& x, std::size_t start, std::size_t length,
                   std::size_t lag);

// The fundamental in Hz of the sound in x[start, start + length), for
// fundamentals between `lowHz` and `highHz`; 0 when the window holds no
// periodic sound there or is too short (it must span three of the longest
// periods). The period is first found to a sample among the
// autocorrelation's peaks (the shortest lag that comes within 1% of the best,
// so a strong harmonic does not pass for the fundamental), then located again
// at 2, 4, 8, ... periods with a parabola through the peak, which divides the
// error of the interpolation by the number of periods spanned.
double fundamentalHz(const std::vector<float>& x, double sampleRate, std::size_t start,
                     std::size_t length, double lowHz, double highHz);

// Equal temperament, A4 = 440 Hz = note 69.
double noteOf(double hz);        // fractional MIDI note number
const char* noteName(int note);  // "C4" for note 60; "?" outside 0 to 127

// Root mean square level in dB of full scale over [start, start + length).
double rmsDb(const std::vector<float>& x, std::size_t start, std::size_t length);
// Largest magnitude in x, in dB of full scale (-inf for silence).
double peakDb(const std::vector<float>& x);
// Magnitude in dB of full scale of the component at `hz` over [start, start + length)
// (a sine of amplitude 1 at that frequency reads 0 dB).
double toneDb(const std::vector<float>& x, double sampleRate, std::size_t start, std::size_t length,
              double hz);

}  // namespace plinka::measure
