// plinka-measure: measures how an instrument module plays, as a host drives
// it, for the README's guide to playing Plinka. Usage:
//   plinka-measure check                         the pitch measurement against known signals
//   plinka-measure pitch MODULE RATE FIRST LAST  fundamental of each note, one line per note
//   plinka-measure behaviour MODULE              timing, channels, ignored messages, decay, peaks
// Every figure comes from rendering the module; nothing is taken from its
// source.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tools/measure/analysis.h"
#include "tools/measure/take.h"

namespace plinka::measure {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLowHz = 20.0;
constexpr double kHighHz = 2000.0;
// A string is measured in the echo-free opening when that holds this many of
// its periods, leaving out the first frames, in which the pluck's noise is
// still settling into the string's shape.
constexpr double kOpeningPeriods = 8.0;
constexpr std::size_t kOpeningSkip = 128;
// Largest disagreement, in samples of loop length, between the channels
// measured in a long string's tail.
constexpr double kMostSpread = 0.05;

unsigned char noteOn(int channel) { return static_cast<unsigned char>(0x90 | channel); }

std::vector<double> join(const Stereo& s) {
  std::vector<double> v(s.left.begin(), s.left.end());
  v.insert(v.end(), s.right.begin(), s.right.end());
  return v;
}

Stereo split(const std::vector<double>& v) {
  Stereo s;
  const std::size_t n = v.size() / 2;
  s.left.assign(v.begin(), v.begin() + static_cast<long>(n));
  s.right.assign(v.begin() + static_cast<long>(n), v.end());
  return s;
}

// The take's output, rendered in a freshly loaded module.
Stereo freshTake(const std::string& module, const Take& take) {
  return split(inFreshProcess([&] { return join(render(module, take)); }));
}

std::vector<float> mono(const Stereo& s) {
  std::vector<float> m(s.left.size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (s.left[i] + s.right[i]);
  return m;
}

// The reverb's echoes come back with the comb lines' resonances, which near
// a short string's fundamental lie a few Hz away from it and outlast it, so
// no single window shows every string's own pitch. Until the first echo
// returns, both channels carry the same filtered string (the first frame in
// which they differ marks its return): a short string repeats many times in
// that opening and is measured there. A long string outlasts the reverb's
// onset and dominates its tail, and is measured two seconds in, where both
// channels must agree.
struct Pitch {
  double hz = 0.0;
  const char* window = "-";
  double channelSpread = 0.0;  // loop length in samples, left against right
};

Pitch pitchOf(const std::string& module, double rate, int note) {
  const Take take({{0.0, noteOn(0), static_cast<unsigned char>(note), 100}}, 2.6, rate);
  const Stereo s = freshTake(module, take);

  const auto tailStart = static_cast<std::size_t>(2.0 * rate);
  const auto tailLength = static_cast<std::size_t>(0.5 * rate);
  const double left = fundamentalHz(s.left, rate, tailStart, tailLength, kLowHz, kHighHz);
  const double right = fundamentalHz(s.right, rate, tailStart, tailLength, kLowHz, kHighHz);
  std::size_t echo = 0;
  while (echo < s.left.size() && s.left[echo] == s.right[echo]) ++echo;
  const std::size_t openingStart = std::min<std::size_t>(kOpeningSkip, echo / 8);
  const std::size_t openingLength = echo - openingStart;

  Pitch p;
  if (left > 0.0 && rate / left * kOpeningPeriods <= static_cast<double>(openingLength)) {
    p.hz = fundamentalHz(s.left, rate, openingStart, openingLength,
                         3.05 * rate / static_cast<double>(openingLength), kHighHz);
    p.window = "opening";
  } else if (left > 0.0 && right > 0.0) {
    p.hz = 0.5 * (left + right);
    p.window = "tail";
    p.channelSpread = rate / left - rate / right;
  }
  return p;
}

// --- check ----------------------------------------------------------------

// Known signals: a sine, and a decaying tone of ten harmonics with uneven
// levels, phases and decay rates, at whole and fractional periods across the
// range the notes cover. Passes when every estimate is within 0.05 cent (the
// figures are given to 0.1 cent).
int check() {
  int failures = 0;
  for (double rate : {44100.0, 48000.0}) {
    for (double period : {41.7, 54.5, 100.37, 320.0, 686.5, 1378.5}) {
      const double hz = rate / period;
      std::vector<float> sine(static_cast<std::size_t>(1.5 * rate));
      std::vector<float> tone(sine.size());
      for (std::size_t n = 0; n < sine.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        sine[n] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * t));
        double v = 0.0;
        for (int h = 1; h <= 10; ++h) {
          if (h * hz >= rate / 2) break;
          const double level = 1.0 / (1.0 + 0.7 * ((h * 7) % 5));
          v += level * std::exp(-t * 0.8 * h) * std::sin(2.0 * kPi * h * hz * t + 1.3 * h * h);
        }
        tone[n] = static_cast<float>(0.2 * v);
      }
      for (const auto* signal : {&sine, &tone}) {
        const double measured = fundamentalHz(*signal, rate, static_cast<std::size_t>(0.2 * rate),
                                              static_cast<std::size_t>(rate), kLowHz, kHighHz);
        const double cents = measured > 0.0 ? 1200.0 * std::log2(measured / hz) : 1e9;
        const bool ok = std::fabs(cents) < 0.05;
        failures += ok ? 0 : 1;
        std::printf("%s %-4s %6.0f Hz rate, period %8.3f: true %9.4f Hz, measured %9.4f Hz (%+.4f cent)\n",
                    ok ? "ok  " : "FAIL", signal == &sine ? "sine" : "tone", rate, period, hz,
                    measured, cents);
      }
    }
  }
  std::printf("%s\n", failures ? "check: FAILED" : "check: the pitch measurement is within 0.05 cent");
  return failures ? 1 : 0;
}

// --- pitch ----------------------------------------------------------------

// Exits 1 when a note shows no pitch, or its two channels disagree: then
// the figures would not be the string's.
int pitch(const std::string& module, double rate, int first, int last) {
  int failures = 0;
  std::printf("# rate\tnote\tplayed\tmeasured_hz\tloop_samples\tsounds_as\tname\tcents\twindow\tleft_minus_right\n");
  for (int note = first; note <= last; ++note) {
    const Pitch p = pitchOf(module, rate, note);
    if (std::fabs(p.channelSpread) > kMostSpread) {
      std::fprintf(stderr, "plinka-measure: note %d: the channels disagree by %.3f samples\n", note,
                   p.channelSpread);
      failures += 1;
    }
    if (p.hz <= 0.0) {
      failures += 1;
      std::printf("%.0f\t%d\t%s\t-\t-\t-\t-\t-\t-\t-\n", rate, note, noteName(note));
      continue;
    }
    const double sounding = noteOf(p.hz);
    const int nearest = static_cast<int>(std::lround(sounding));
    std::printf("%.0f\t%d\t%s\t%.3f\t%.3f\t%d\t%s\t%+.1f\t%s\t%+.3f\n", rate, note, noteName(note),
                p.hz, rate / p.hz, nearest, noteName(nearest), 100.0 * (sounding - nearest), p.window,
                p.channelSpread);
  }
  return failures ? 1 : 0;
}

// --- behaviour --------------------------------------------------------------

// First frame whose output is not exactly zero, -1 for none.
long firstSound(const Stereo& s) {
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if (s.left[i] != 0.0f || s.right[i] != 0.0f) return static_cast<long>(i);
  }
  return -1;
}

bool same(const Stereo& a, const Stereo& b) { return a.left == b.left && a.right == b.right; }

void timing(const std::string& module) {
  std::printf("\n## When a note starts (44100 Hz; note-on at the given frame of a block)\n");
  for (int block : {64, 512, 2048}) {
    for (int offset : {0, block / 2, block - 1}) {
      const long frame = 10L * block + offset;
      const Take take({{static_cast<double>(frame) / 44100.0, noteOn(0), 108, 100}},
                      static_cast<double>(frame + 4 * block) / 44100.0, 44100.0, block);
      const long onset = firstSound(freshTake(module, take));
      std::printf("block %4d, note-on at frame %4d of block 10: sound from frame %4ld of that block "
                  "(%ld frames early)\n",
                  block, offset, onset - 10L * block, frame - onset);
    }
  }
}

void ignored(const std::string& module) {
  std::printf("\n## Messages that change nothing (note 108 on channel 1, 3 s, compared bit for bit)\n");
  constexpr double kSeconds = 3.0;
  const Take plain({{0.0, 0x90, 108, 100}}, kSeconds);
  const Stereo reference = freshTake(module, plain);
  struct Variant {
    const char* what;
    std::vector<Cue> cues;
  };
  const Variant variants[] = {
      {"note-off after 0.25 s", {{0.0, 0x90, 108, 100}, {0.25, 0x80, 108, 64}}},
      {"velocity 1 instead of 100", {{0.0, 0x90, 108, 1}}},
      {"velocity 127 instead of 100", {{0.0, 0x90, 108, 127}}},
      {"sustain pedal, pitch bend, all notes off",
       {{0.0, 0xB0, 64, 127}, {0.0, 0x90, 108, 100}, {0.1, 0xE0, 0, 127}, {0.25, 0xB0, 123, 0}}},
      {"program change and channel pressure", {{0.0, 0x90, 108, 100}, {0.1, 0xC0, 5, 0}, {0.2, 0xD0, 90, 0}}},
  };
  for (const Variant& v : variants) {
    const Take take(v.cues, kSeconds);
    std::printf("%-42s %s\n", v.what, same(freshTake(module, take), reference) ? "identical output" : "DIFFERENT output");
  }
  // MIDI's other way of ending a note; hosts usually turn it into a note-off
  // before a plug-in sees it, but one that passes it on plucks the string.
  const Take zero({{0.0, 0x90, 108, 100}, {1.0, 0x90, 108, 0}}, kSeconds);
  const std::vector<float> m = mono(freshTake(module, zero));
  const auto window = static_cast<std::size_t>(0.05 * 44100.0);
  std::printf("note-on with velocity 0 after 1 s: level (50 ms RMS) %.1f dB before it, %.1f dB after it\n",
              rmsDb(m, 44100 - window, window), rmsDb(m, 44100, window));
}

void strings(const std::string& module) {
  std::printf("\n## One string per channel (44100 Hz)\n");
  const double hz100 = pitchOf(module, 44100.0, 100).hz;
  const double hz107 = pitchOf(module, 44100.0, 107).hz;
  for (int channel : {0, 1}) {
    const Take take({{0.0, noteOn(0), 100, 100}, {1.0, noteOn(channel), 107, 100}}, 3.0);
    const std::vector<float> m = mono(freshTake(module, take));
    const auto at = [](double s) { return static_cast<std::size_t>(s * 44100.0); };
    std::printf("note 100 on channel 1, note 107 on channel %d a second later: note 100's fundamental "
                "%6.1f dB before, %6.1f dB 0.5 to 1 s after (note 107's: %6.1f dB)\n",
                channel + 1, toneDb(m, 44100.0, at(0.5), at(0.5), hz100),
                toneDb(m, 44100.0, at(1.5), at(0.5), hz100), toneDb(m, 44100.0, at(1.5), at(0.5), hz107));
  }
  const Take again({{0.0, 0x90, 108, 100}, {2.0, 0x90, 108, 100}}, 4.0);
  const std::vector<float> m = mono(freshTake(module, again));
  const auto window = static_cast<std::size_t>(0.05 * 44100.0);
  const auto at = [](double s) { return static_cast<std::size_t>(s * 44100.0); };
  std::printf("note 108 twice on channel 1, 2 s apart: level (50 ms RMS) %.1f dB at the first pluck, "
              "%.1f dB just before the second, %.1f dB just after it\n",
              rmsDb(m, 0, window), rmsDb(m, at(2.0) - window, window), rmsDb(m, at(2.0), window));
}

void rates(const std::string& module) {
  std::printf("\n## Pitch and the host's sample rate (note 108)\n");
  const Take base({{0.0, 0x90, 108, 100}}, 2.0);
  const Stereo reference = freshTake(module, base);
  for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
    // The same messages on the same frames at every rate.
    Take take = base;
    take.sampleRate = rate;
    const bool identical = same(freshTake(module, take), reference);
    const double hz = pitchOf(module, rate, 108).hz;
    std::printf("%6.0f Hz: fundamental %8.3f Hz (a period every %.3f frames); samples %s those at 44100 Hz\n",
                rate, hz, rate / hz, identical ? "identical to" : "DIFFERENT from");
  }
}

void decay(const std::string& module) {
  std::printf("\n## How long a note rings (44100 Hz; 50 ms RMS of both channels, from its loudest window)\n");
  constexpr double kLongest = 420.0;
  for (int note : {48, 60, 72, 84, 96, 108, 120, 127}) {
    // The child reduces the render to its level curve: minutes of audio need
    // not cross the pipe.
    const std::vector<double> levels = inFreshProcess([&] {
      const Take take({{0.0, 0x90, static_cast<unsigned char>(note), 100}}, kLongest);
      const Stereo s = render(module, take);
      std::vector<double> out;
      const std::size_t window = static_cast<std::size_t>(0.05 * take.sampleRate);
      for (std::size_t i = 0; i + window <= s.left.size(); i += window) {
        double sum = 0.0;
        for (std::size_t j = i; j < i + window; ++j) {
          sum += static_cast<double>(s.left[j]) * s.left[j] + static_cast<double>(s.right[j]) * s.right[j];
        }
        out.push_back(sum > 0.0 ? 10.0 * std::log10(sum / (2.0 * window)) : -400.0);
      }
      return out;
    });
    const auto loudest = std::max_element(levels.begin(), levels.end());
    std::printf("note %3d (%-4s): loudest %6.1f dB", note, noteName(note), *loudest);
    for (double drop : {20.0, 40.0, 60.0}) {
      const auto below = std::find_if(loudest, levels.end(), [&](double l) { return l < *loudest - drop; });
      if (below == levels.end()) {
        std::printf(", -%.0f dB after more than %.0f s", drop, kLongest);
      } else {
        std::printf(", -%.0f dB after %6.2f s", drop, 0.05 * static_cast<double>(below - levels.begin()));
      }
    }
    std::printf("\n");
  }
}

void peaks(const std::string& module) {
  std::printf("\n## Peaks of strings plucked together (44100 Hz, in one block, 3 s; ten chords each)\n");
  for (int count : {1, 4, 16}) {
    std::vector<double> found;
    unsigned seed = 12345u + static_cast<unsigned>(count);
    for (int chord = 0; chord < 10; ++chord) {
      // Distinct notes from 84 to 127, drawn by a fixed sequence.
      std::vector<int> notes;
      while (static_cast<int>(notes.size()) < count) {
        seed = seed * 1103515245u + 12345u;
        const int note = 84 + static_cast<int>((seed >> 16) % 44u);
        if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
      }
      Take take({}, 3.0);
      for (int i = 0; i < count; ++i) {
        take.add({0.0, noteOn(i), static_cast<unsigned char>(notes[static_cast<std::size_t>(i)]), 100});
      }
      const Stereo s = freshTake(module, take);
      found.push_back(std::max(peakDb(s.left), peakDb(s.right)));
    }
    std::sort(found.begin(), found.end());
    std::printf("%2d string%s: peak %+5.1f to %+5.1f dBFS, median %+5.1f dBFS\n", count, count == 1 ? " " : "s",
                found.front(), found.back(), 0.5 * (found[4] + found[5]));
  }
}

// Notes whose output is the same to the bit play the same string.
void sharedStrings(const std::string& module) {
  // Long enough for the longest string to come round twice: until a string
  // first comes round, its output is the pluck's noise whatever its length.
  std::printf("\n## Notes that play the same string (identical output, 4.5 s at 44100 Hz)\n");
  Stereo previous;
  int first = 0;
  for (int note = 0; note <= 128; ++note) {
    Stereo current;
    if (note < 128) {
      const Take take({{0.0, 0x90, static_cast<unsigned char>(note), 100}}, 4.5);
      current = freshTake(module, take);
    }
    if (note > 0 && (note == 128 || !same(current, previous))) {
      if (note - 1 > first) std::printf("notes %d to %d: one string\n", first, note - 1);
      first = note;
    }
    previous = std::move(current);
  }
}

int behaviour(const std::string& module) {
  sharedStrings(module);
  timing(module);
  ignored(module);
  strings(module);
  rates(module);
  decay(module);
  peaks(module);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: plinka-measure check\n"
               "       plinka-measure pitch MODULE RATE FIRST_NOTE LAST_NOTE\n"
               "       plinka-measure behaviour MODULE\n");
  return 2;
}

}  // namespace
}  // namespace plinka::measure

int main(int argc, char** argv) {
  using namespace plinka::measure;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 1 && args[0] == "check") return check();
    if (args.size() == 5 && args[0] == "pitch") {
      const double rate = std::atof(args[2].c_str());
      const int first = std::atoi(args[3].c_str());
      const int last = std::atoi(args[4].c_str());
      if (rate < 8000.0 || rate > 384000.0 || first < 0 || last > 127 || first > last) return usage();
      return pitch(args[1], rate, first, last);
    }
    if (args.size() == 2 && args[0] == "behaviour") return behaviour(args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plinka-measure: %s\n", e.what());
    return 1;
  }
  return usage();
}
