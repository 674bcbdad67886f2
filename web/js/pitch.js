// What each key sounds like. A string of `period` samples sounds at about
// rate / (period - 2.5) Hz; the period comes from the engine itself
// (plinka_note_period), the one home of that number.

const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

// Note names count 60 as C4, as the README does.
export function noteName(note) {
  return `${NAMES[((note % 12) + 12) % 12]}${Math.floor(note / 12) - 1}`;
}

export function isBlackKey(note) {
  return NAMES[((note % 12) + 12) % 12].endsWith('#');
}

// The sounding pitch of a string of `period` samples at `rate` Hz: its
// frequency and the nearest equal-tempered note with the cents between.
export function soundingPitch(period, rate) {
  const hz = rate / (period - 2.5);
  const exact = 69 + 12 * Math.log2(hz / 440);
  const nearest = Math.round(exact);
  return { hz, name: noteName(nearest), cents: Math.round(100 * (exact - nearest)) };
}
