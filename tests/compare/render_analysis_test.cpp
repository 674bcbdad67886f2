// The measure that holds another host's render against plinka-render's: it
// must pass a render whose notes start up to one block early, and catch the
// faults a host integration shows: wrong shape, wrong level, dull or bright
// sound, notes late, lost or doubled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "tests/compare/render_analysis.h"

namespace plinka::compare {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 44100;
constexpr Frame kBlock = 512;

struct Note {
  Frame frame;
  int period;
};

// A small piece of plucked strings: each note a string of its own, a ring of
// `period` noise samples averaged pair by pair on every pass, so it starts
// bright and dulls as it rings, as Plinka's strings do. Left and right differ
// in level so a swapped or mixed channel shows.
Audio pluckedPiece(const std::vector<Note>& notes, Frame frames) {
  Audio a;
  a.channels = 2;
  a.rate = kRate;
  a.samples.assign(std::size_t(frames) * 2, 0.0f);
  std::uint32_t seed = 12345;
  for (const Note& n : notes) {
    std::vector<float> ring(std::size_t(n.period));
    for (float& x : ring) {
      seed = seed * 1664525u + 1013904223u;
      x = float(seed >> 8) / float(1u << 24) * 0.5f - 0.25f;
    }
    for (Frame t = n.frame, i = 0; t < frames; ++t, ++i) {
      const std::size_t at = std::size_t(i % n.period), next = std::size_t((i + 1) % n.period);
      const float y = ring[at];
      ring[at] = 0.498f * (ring[at] + ring[next]);
      a.samples[std::size_t(t) * 2] += y;
      a.samples[std::size_t(t) * 2 + 1] += 0.8f * y;
    }
  }
  return a;
}

// Prime periods: no two strings share a partial, whose sum would swing with
// the notes' phases and move a band's level for that reason alone.
const std::vector<Note> kNotes = {
    {0, 337},     {3180, 271},  {6361, 227},  {9541, 173},  {14000, 401}, {19500, 137},
    {23000, 293}, {27777, 199}, {31000, 251}, {36010, 181}, {40000, 331}, {44444, 127},
};
constexpr Frame kFrames = 60000;

// Where a host that starts every note of a block at the block's first frame
// would start it.
std::vector<Note> atBlockStarts(std::vector<Note> notes) {
  for (Note& n : notes) n.frame -= n.frame % kBlock;
  return notes;
}

TEST(RenderAnalysis, FindsEveryPluckWithinOneHop) {
  const std::vector<Frame> found = onsets(pluckedPiece(kNotes, kFrames));
  ASSERT_EQ(found.size(), kNotes.size());
  for (std::size_t i = 0; i < kNotes.size(); ++i) {
    EXPECT_GE(found[i], kNotes[i].frame - OnsetOptions{}.hop) << "note " << i;
    EXPECT_LE(found[i], kNotes[i].frame + OnsetOptions{}.hop) << "note " << i;
  }
}

struct Case {
  const char* name;
  std::function<Audio()> candidate;
  const char* finding;  // a failing line contains it; null when the render passes
};

TEST(RenderAnalysis, PassesBlockEarlyNotesAndCatchesHostFaults) {
  const Audio reference = pluckedPiece(kNotes, kFrames);
  const auto withGainDb = [](Audio a, double db) {
    for (float& x : a.samples) x = float(x * std::pow(10.0, db / 20.0));
    return a;
  };
  const auto moved = [](std::size_t index, Frame by) {
    std::vector<Note> notes = atBlockStarts(kNotes);
    notes[index].frame += by;
    return notes;
  };
  const Case cases[] = {
      {"the same render", [&] { return reference; }, nullptr},
      {"notes at their blocks' starts", [] { return pluckedPiece(atBlockStarts(kNotes), kFrames); }, nullptr},
      {"half a dB louder", [&] { return withGainDb(pluckedPiece(atBlockStarts(kNotes), kFrames), 0.5); }, nullptr},
      {"mono", [&] {
         Audio a = reference;
         a.channels = 1;
         a.samples.resize(a.samples.size() / 2);
         return a;
       }, "channels: 1"},
      {"other rate", [&] { Audio a = reference; a.rate = 48000; return a; }, "sample rate"},
      {"cut short", [&] { Audio a = reference; a.samples.resize(a.samples.size() - 2 * kBlock); return a; }, "length"},
      {"silent", [&] { Audio a = reference; std::fill(a.samples.begin(), a.samples.end(), 0.0f); return a; }, "RMS"},
      {"two dB louder", [&] { return withGainDb(reference, 2.0); }, "RMS"},
      {"one note two blocks late", [&] { return pluckedPiece(moved(5, 2 * kBlock), kFrames); }, "has none within"},
      {"one note lost", [&] {
         std::vector<Note> notes = kNotes;
         notes.erase(notes.begin() + 7);
         return pluckedPiece(notes, kFrames);
       }, "of the reference has none"},
      {"one note doubled", [&] {
         std::vector<Note> notes = kNotes;
         notes.insert(notes.begin() + 4, Note{11700, 300});
         return pluckedPiece(notes, kFrames);
       }, "of the render has none"},
      {"dull", [&] {
         Audio a = reference;
         float l = 0.0f, r = 0.0f;
         for (std::size_t i = 0; i < a.frames(); ++i) {
           l = a.samples[2 * i] = 0.5f * (a.samples[2 * i] + l);
           r = a.samples[2 * i + 1] = 0.5f * (a.samples[2 * i + 1] + r);
         }
         return a;
       }, "octave"},
  };
  for (const Case& c : cases) {
    const Verdict v = compareRenders(reference, c.candidate(), Limits{kBlock});
    std::string report;
    for (const std::string& line : v.lines) report += line + "\n";
    if (!c.finding) {
      EXPECT_TRUE(v.ok) << c.name << ":\n" << report;
      continue;
    }
    EXPECT_FALSE(v.ok) << c.name << ":\n" << report;
    bool named = false;
    for (const std::string& line : v.lines) named = named || (line.rfind("FAIL", 0) == 0 && line.find(c.finding) != std::string::npos);
    EXPECT_TRUE(named) << c.name << " should fail on '" << c.finding << "':\n" << report;
  }
}

// The same instrument in two formats in one host: every sample's bits, and
// the first one that differs named. The piece starts with 100 frames of +0.
TEST(RenderAnalysis, SameSamplesHoldsEveryBit) {
  std::vector<Note> later = kNotes;
  for (Note& n : later) n.frame += 100;
  const Audio reference = pluckedPiece(later, kFrames);
  const auto changed = [&](std::size_t frame, int channel, float value) {
    Audio a = reference;
    a.samples[frame * 2 + std::size_t(channel)] = value;
    return a;
  };
  const std::size_t end = std::size_t(kFrames) - 1;
  const Case cases[] = {
      {"the same render", [&] { return reference; }, nullptr},
      {"one sample one step off", [&] { return changed(40000, 1, std::nextafter(reference.at(40000, 1), 1.0f)); },
       "first difference at frame 40000, channel 1"},
      {"the last sample's sign", [&] { return changed(end, 1, -reference.at(end, 1)); }, "1 of 120000 differ"},
      {"-0 for +0", [&] { return changed(5, 0, -0.0f); }, "first difference at frame 5, channel 0"},
      {"a frame short", [&] { Audio a = reference; a.samples.resize(a.samples.size() - 2); return a; }, "length"},
      {"other rate", [&] { Audio a = reference; a.rate = 48000; return a; }, "sample rate"},
  };
  for (const Case& c : cases) {
    const Verdict v = compareSamples(reference, c.candidate());
    std::string report;
    for (const std::string& line : v.lines) report += line + "\n";
    EXPECT_EQ(v.ok, c.finding == nullptr) << c.name << ":\n" << report;
    if (c.finding) {
      EXPECT_THAT(report, HasSubstr(c.finding)) << c.name;
    }
  }
}

}  // namespace
}  // namespace plinka::compare
