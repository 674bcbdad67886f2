// Writes examples/demo.mid: about thirty seconds in C major pentatonic for
// Plinka. Usage: plinka-make-demo OUT.mid
//
// Every channel is one string, and a new note on a channel re-plucks its
// string, so voices that should ring together sit on separate channels: the
// bass on 0, the chord on 1-3, the arpeggio alternates between 4 and 5, the
// melody between 10 and 11, and the last chord adds 6 and 7. Plinka sounds note n at about the pitch of
// note n - 48, and the notes used (96-127) are where its string lengths are
// still distinct, so the piece lives there.
#include <cassert>  // allegro.h uses assert and memcpy without including them
#include <cstring>

#include <allegro.h>

#include <cstdio>

namespace {

constexpr double kBeatsPerBar = 4.0;
constexpr int kBars = 12;
constexpr int kMelodyBar = 4;  // the melody enters in the fifth bar
constexpr double kRoll = 0.125;  // beats between the notes of a rolled chord

enum Note {
  C3 = 96, D3 = 98, E3 = 100, F3 = 101, G3 = 103, A3 = 105, B3 = 107,
  C4 = 108, D4 = 110, E4 = 112, F4 = 113, G4 = 115, A4 = 117, B4 = 119,
  C5 = 120, D5 = 122, E5 = 124, G5 = 127,
};

struct Harmony {
  int bass;
  int chord[3];
  int arpeggio[4];
};

// C - Am/C - F - G, three times.
constexpr Harmony kHarmony[4] = {
    {C3, {E3, G3, C4}, {C4, E4, G4, C5}},
    {C3, {E3, A3, C4}, {A3, C4, E4, A4}},
    {F3, {F3, A3, C4}, {F3, A3, C4, F4}},
    {G3, {G3, B3, D4}, {G3, B3, D4, G4}},
};

struct MelodyNote {
  double beat;  // from the melody's first bar
  int note;
  double length;
};

constexpr MelodyNote kMelody[] = {
    // bar 5, C
    {0, E5, 1}, {1, D5, 1}, {2, C5, 1}, {3, G4, 1},
    // bar 6, Am
    {4, A4, 2}, {6, C5, 1}, {7, E5, 1},
    // bar 7, F
    {8, D5, 1}, {9, C5, 0.5}, {9.5, A4, 0.5}, {10, C5, 2},
    // bar 8, G
    {12, G4, 2}, {14, A4, 1}, {15, D5, 1},
    // bar 9, C
    {16, E5, 1}, {17, G5, 1}, {18, E5, 1}, {19, D5, 1},
    // bar 10, Am
    {20, C5, 1}, {21, E5, 1}, {22, A4, 2},
    // bar 11, F
    {24, C5, 1}, {25, D5, 1}, {26, C5, 1}, {27, A4, 1},
    // bar 12, G
    {28, G4, 2}, {30, D5, 1}, {31, B4, 1},
    // bar 13: home
    {32, C5, 4},
};

class Writer {
 public:
  Writer() {
    seq_.convert_to_beats();
    for (int t = 1; t <= 4; ++t) seq_.add_track(t);
    seq_.set_time_sig(0.0, 4.0, 4.0);
    seq_.insert_tempo(104.0, 0.0);
    // A short ritardando into the last chord.
    seq_.insert_tempo(96.0, kBars * kBeatsPerBar - 2.0);
    seq_.insert_tempo(84.0, kBars * kBeatsPerBar - 1.0);
  }

  void note(int track, int channel, double beat, int key, int velocity, double length) {
    Alg_note* n = seq_.create_note(beat, channel, key, static_cast<float>(key), static_cast<float>(velocity), length);
    seq_.add_event(n, track);
  }

  bool save(const char* path) { return seq_.smf_write(path); }

 private:
  Alg_seq seq_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.mid\n", argv[0]);
    return 2;
  }
  Writer w;
  // Plucks that start together add their bright first milliseconds into one
  // peak, so chords are rolled and the arpeggio keeps out of the melody's way.
  int arpeggioChannel = 4;
  for (int bar = 0; bar < kBars; ++bar) {
    const Harmony& h = kHarmony[bar % 4];
    const double start = bar * kBeatsPerBar;
    const bool melody = bar >= kMelodyBar;
    w.note(1, 0, start, h.bass, 90, kBeatsPerBar);
    for (int i = 0; i < 3; ++i) w.note(2, 1 + i, start + kRoll * (i + 1), h.chord[i], 70, kBeatsPerBar);
    // Eighths from beat 2, up and back down; only the off-beats under the melody.
    constexpr int kPattern[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
      if (melody && i % 2 == 0) continue;
      w.note(3, arpeggioChannel, start + 1.0 + 0.5 * i, h.arpeggio[kPattern[i]], 60, 0.5);
      arpeggioChannel = arpeggioChannel == 4 ? 5 : 4;
    }
  }
  int melodyChannel = 10;
  for (const MelodyNote& m : kMelody) {
    w.note(4, melodyChannel, kMelodyBar * kBeatsPerBar + m.beat, m.note, 100, m.length);
    melodyChannel = melodyChannel == 10 ? 11 : 10;
  }
  // The last chord, rolled from the bass up.
  const double end = kBars * kBeatsPerBar;
  const int last[] = {C3, G3, C4, E4, G4};
  for (int i = 0; i < 5; ++i) w.note(2, i < 3 ? 1 + i : 3 + i, end + kRoll * i, last[i], 80, 4.0);

  if (!w.save(argv[1])) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
