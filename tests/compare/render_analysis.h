// Compares two renders of one piece that are alike but not identical: the
// same notes, placed by two hosts that may start a note up to one processing
// block apart. Used to hold a render made inside another host against
// plinka-render's render of the same file: equal shape (channels, rate,
// length), level, long-term spectrum and onsets.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace plinka::compare {

using Frame = std::int64_t;

// Interleaved float audio as read from a file.
struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;

  std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  float at(std::size_t frame, int channel) const { return samples[frame * static_cast<std::size_t>(channels) + channel]; }
};

inline double toDb(double power) {
  return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

inline double rmsDb(const Audio& a, int channel) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.frames(); ++i) sum += double(a.at(i, channel)) * a.at(i, channel);
  return a.frames() ? toDb(sum / double(a.frames())) : toDb(0.0);
}

inline double peakDb(const Audio& a, int channel) {
  double peak = 0.0;
  for (std::size_t i = 0; i < a.frames(); ++i) peak = std::max(peak, std::fabs(double(a.at(i, channel))));
  return toDb(peak * peak);
}

inline std::vector<double> monoMix(const Audio& a) {
  std::vector<double> m(a.frames(), 0.0);
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (int c = 0; c < a.channels; ++c) m[i] += a.at(i, c);
    m[i] /= a.channels;
  }
  return m;
}

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

// Long-term spectrum of the channels' mix in octave bands, in dB: Hann
// windows of 4096 frames, half overlapping, power summed per band. Band b
// spans 2^b x 22.1 Hz to twice that (centres 31 Hz ... 16 kHz at 44.1 kHz's
// band count), up to the Nyquist frequency.
struct Band {
  double low, high, levelDb;
};

inline std::vector<Band> octaveBands(const Audio& a) {
  constexpr std::size_t kWindow = 4096;
  const std::vector<double> m = monoMix(a);
  std::vector<double> power(kWindow / 2 + 1, 0.0);
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> x(kWindow);
  for (std::size_t start = 0; start + kWindow <= m.size(); start += kWindow / 2) {
    for (std::size_t i = 0; i < kWindow; ++i)
      x[i] = m[start + i] * (0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(kWindow)));
    fft(x);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(x[k]);
  }
  std::vector<Band> bands;
  const double binHz = double(a.rate) / double(kWindow);
  for (double low = 22.097; low * 2.0 <= a.rate / 2.0; low *= 2.0) {
    double sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      const double f = double(k) * binHz;
      if (f >= low && f < low * 2.0) sum += power[k];
    }
    bands.push_back({low, low * 2.0, toDb(sum)});
  }
  return bands;
}

// Onsets of plucked notes: where the energy of the mix's second difference
// in one 64-frame hop rises at least 10 dB above its mean over the 2048
// frames before, at a level no more than 50 dB below the piece's loudest
// hop. A fresh pluck is bright noise while the strings already ringing have
// lost their highs, so the second difference stands out at an attack; the
// long context smooths over the low strings' periods, which are longer than a
// hop. One onset per 2048 frames at most; an attack rises over a few hops,
// and the onset is the first of them.
struct OnsetOptions {
  int hop = 64;
  int contextHops = 32;
  double riseDb = 10.0;
  double floorDb = -50.0;
  int refractoryHops = 32;
};

inline std::vector<Frame> onsets(const Audio& a, const OnsetOptions& o = {}) {
  const std::vector<double> m = monoMix(a);
  const std::size_t hops = m.size() / std::size_t(o.hop);
  std::vector<double> e(hops, 0.0);
  for (std::size_t n = 2; n < hops * std::size_t(o.hop); ++n) {
    const double d = m[n] - 2.0 * m[n - 1] + m[n - 2];
    e[n / std::size_t(o.hop)] += d * d;
  }
  const double loudest = hops ? *std::max_element(e.begin(), e.end()) : 0.0;
  const double floor = loudest * std::pow(10.0, o.floorDb / 10.0);
  const double rise = std::pow(10.0, o.riseDb / 10.0);
  std::vector<Frame> found;
  double context = 0.0;  // sum of the contextHops hops before k
  for (std::size_t k = 0; k < hops; ++k) {
    const bool rested = found.empty() || Frame(k) * o.hop - found.back() >= Frame(o.refractoryHops) * o.hop;
    if (rested && e[k] > floor && e[k] > rise * context / o.contextHops) found.push_back(Frame(k) * o.hop);
    context += e[k];
    if (k >= std::size_t(o.contextHops)) context -= e[k - std::size_t(o.contextHops)];
  }
  return found;
}

inline Frame distance(Frame d) { return d < 0 ? -d : d; }

// Pairs each reference onset with the nearest candidate onset within
// `tolerance` frames, in order; onsets left without a partner are listed.
struct OnsetPairing {
  std::vector<Frame> offsets;  // candidate minus reference, one per pair
  std::vector<Frame> unmatchedReference, unmatchedCandidate;
};

inline OnsetPairing pairOnsets(const std::vector<Frame>& ref, const std::vector<Frame>& cand, Frame tolerance) {
  OnsetPairing p;
  std::size_t j = 0;
  for (Frame r : ref) {
    while (j < cand.size() && cand[j] < r - tolerance) p.unmatchedCandidate.push_back(cand[j++]);
    // The nearest of the candidates in reach that are still free.
    std::size_t best = j;
    for (std::size_t k = j; k < cand.size() && cand[k] <= r + tolerance; ++k)
      if (distance(cand[k] - r) < distance(cand[best] - r)) best = k;
    if (best < cand.size() && distance(cand[best] - r) <= tolerance) {
      for (; j < best; ++j) p.unmatchedCandidate.push_back(cand[j]);
      p.offsets.push_back(cand[best] - r);
      j = best + 1;
    } else {
      p.unmatchedReference.push_back(r);
    }
  }
  for (; j < cand.size(); ++j) p.unmatchedCandidate.push_back(cand[j]);
  return p;
}

// The verdict on a candidate render against the reference render of the same
// piece. `block` is the candidate host's processing block in frames: a note
// may start up to one block earlier there, as the instrument starts every
// note of a block at the block's first frame.
struct Limits {
  Frame block = 512;
  double levelDb = 1.0;      // RMS of each channel over the piece
  double bandDb = 1.0;       // each octave band ...
  double bandRangeDb = 40.0; // ... within this range of the strongest band
  std::size_t minOnsets = 8; // fewer in the reference and the piece proves nothing
};

struct Verdict {
  bool ok = true;
  std::vector<std::string> lines;  // the report, one finding a line

  void note(bool pass, const std::string& line) {
    ok = ok && pass;
    lines.push_back(std::string(pass ? "ok   " : "FAIL ") + line);
  }
  void inform(const std::string& line) { lines.push_back("info " + line); }
};

inline std::string format(const char* fmt, double a, double b = 0.0, double c = 0.0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

inline Verdict compareRenders(const Audio& ref, const Audio& cand, const Limits& limits) {
  Verdict v;
  v.note(cand.channels == ref.channels && cand.channels == 2,
         format("channels: %.0f (reference %.0f, stereo expected)", cand.channels, ref.channels));
  v.note(cand.rate == ref.rate, format("sample rate: %.0f Hz (reference %.0f Hz)", cand.rate, ref.rate));
  v.note(cand.frames() == ref.frames(),
         format("length: %.0f frames (reference %.0f)", double(cand.frames()), double(ref.frames())));
  if (cand.channels != ref.channels || cand.rate != ref.rate || cand.frames() == 0 || ref.frames() == 0) return v;

  // The peak is shown, not held to the limit: where a note starts a block
  // early its attack meets the other strings in another phase, and a single
  // sample's sum moves by a dB or so where the level over the piece does not.
  for (int c = 0; c < ref.channels; ++c) {
    const double r = rmsDb(ref, c), x = rmsDb(cand, c);
    v.note(std::isfinite(r) && std::fabs(x - r) <= limits.levelDb,
           format("channel %.0f RMS: %+.2f dBFS (reference %+.2f dBFS)", c, x, r));
    v.inform(format("channel %.0f peak: %+.2f dBFS (reference %+.2f dBFS)", c, peakDb(cand, c), peakDb(ref, c)));
  }

  const std::vector<Band> rb = octaveBands(ref), cb = octaveBands(cand);
  double strongest = -std::numeric_limits<double>::infinity();
  for (const Band& b : rb) strongest = std::max(strongest, b.levelDb);
  for (std::size_t i = 0; i < rb.size(); ++i) {
    if (!(rb[i].levelDb >= strongest - limits.bandRangeDb)) continue;
    v.note(std::fabs(cb[i].levelDb - rb[i].levelDb) <= limits.bandDb,
           format("octave %5.0f Hz: %+.2f dB against the reference", std::sqrt(rb[i].low * rb[i].high),
                  cb[i].levelDb - rb[i].levelDb));
  }

  const OnsetOptions options;
  const std::vector<Frame> ro = onsets(ref, options), co = onsets(cand, options);
  // The detector places an onset to within one hop in each render.
  const Frame tolerance = limits.block + options.hop;
  const OnsetPairing p = pairOnsets(ro, co, tolerance);
  v.note(ro.size() >= limits.minOnsets,
         format("onsets: %.0f in the reference, %.0f in the render", double(ro.size()), double(co.size())));
  if (!p.offsets.empty()) {
    const auto [lo, hi] = std::minmax_element(p.offsets.begin(), p.offsets.end());
    double mean = 0.0;
    for (Frame o : p.offsets) mean += double(o);
    mean /= double(p.offsets.size());
    v.inform(format("onset offsets: %+.0f to %+.0f frames, mean %+.1f", double(*lo), double(*hi), mean));
  }
  for (Frame r : p.unmatchedReference)
    v.note(false, format("onset at frame %.0f of the reference has none within %.0f frames in the render",
                         double(r), double(tolerance)));
  for (Frame c : p.unmatchedCandidate)
    v.note(false, format("onset at frame %.0f of the render has none within %.0f frames in the reference",
                         double(c), double(tolerance)));
  return v;
}

// Two renders that should be the very same samples (one host playing the
// same instrument in two formats): shape, then every sample's bits, so -0.0
// and +0.0 differ. Files are not compared as bytes: libsndfile writes the
// time of writing into a WAV file's PEAK chunk.
inline Verdict compareSamples(const Audio& ref, const Audio& cand) {
  Verdict v;
  v.note(cand.channels == ref.channels, format("channels: %.0f (reference %.0f)", cand.channels, ref.channels));
  v.note(cand.rate == ref.rate, format("sample rate: %.0f Hz (reference %.0f Hz)", cand.rate, ref.rate));
  v.note(cand.frames() == ref.frames(),
         format("length: %.0f frames (reference %.0f)", double(cand.frames()), double(ref.frames())));
  if (cand.channels != ref.channels || cand.samples.size() != ref.samples.size()) return v;
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < ref.samples.size(); ++i) {
    if (std::memcmp(&ref.samples[i], &cand.samples[i], sizeof(float)) == 0) continue;
    if (differ++ == 0) first = i;
  }
  if (differ == 0) {
    v.note(true, format("samples: all %.0f the same bits", double(ref.samples.size())));
    return v;
  }
  const auto channels = std::size_t(ref.channels);
  v.note(false, format("samples: %.0f of %.0f differ", double(differ), double(ref.samples.size())));
  v.note(false, format("first difference at frame %.0f, channel %.0f", double(first / channels), double(first % channels)));
  v.inform(format("there: %.9g (reference %.9g)", cand.samples[first], ref.samples[first]));
  return v;
}

}  // namespace plinka::compare
