// Standard MIDI Files for the tests, written byte by byte: the cases the
// page must render as plinka-render does, and damaged ones it must refuse
// with plinka-render's message.

function vlq(value) {
  const bytes = [value & 0x7F];
  for (let v = value >>> 7; v > 0; v >>>= 7) bytes.unshift(0x80 | (v & 0x7F));
  return bytes;
}

const u32 = (v) => [(v >>> 24) & 0xFF, (v >>> 16) & 0xFF, (v >>> 8) & 0xFF, v & 0xFF];
const u16 = (v) => [(v >>> 8) & 0xFF, v & 0xFF];
const ascii = (text) => [...text].map((c) => c.charCodeAt(0));

// A track from [delta, ...bytes] events (bytes as they stand in the file,
// running status included); an end-of-track event is added.
export function track(events, { end = true } = {}) {
  const body = [];
  for (const [delta, ...bytes] of events) body.push(...vlq(delta), ...bytes);
  if (end) body.push(0, 0xFF, 0x2F, 0);
  return [...ascii('MTrk'), ...u32(body.length), ...body];
}

export function smf({ format = 1, division = 480, tracks }) {
  return Uint8Array.from([...ascii('MThd'), ...u32(6), ...u16(format), ...u16(tracks.length), ...u16(division),
    ...tracks.flat()]);
}

const tempo = (micros) => [0xFF, 0x51, 0x03, (micros >> 16) & 0xFF, (micros >> 8) & 0xFF, micros & 0xFF];

// Tempo changes in a conductor track (and one in a note track), notes in two
// tracks that play together, ticks that fall between frames.
function tempoChanges() {
  const conductor = track([[0, ...tempo(500000)], [960, ...tempo(350000)], [700, ...tempo(811111)],
    [333, ...tempo(250000)], [1000, ...tempo(600000)]]);
  const melody = [];
  const notes = [96, 100, 103, 108, 107, 105, 101, 98, 110, 112, 115, 117, 120, 124, 127, 91];
  notes.forEach((note, i) => {
    melody.push([i === 0 ? 0 : 119, 0x90, note, 90 + i], [121, 0x80, note, 0]);
  });
  const bass = track([[0, 0x91, 84, 100], [1500, 0x91, 88, 100], [37, 0x81, 88, 64], [1100, ...tempo(420000)],
    [1, 0x91, 79, 1], [999, 0x91, 86, 127]]);
  return smf({ format: 1, division: 480, tracks: [conductor, track(melody), bass] });
}

// Every channel: a chord of sixteen at one tick, then each channel again,
// in running status, with velocity-0 note-offs (which must not pluck),
// controllers, program changes, pitch bends and channel pressure between.
function sixteenChannels() {
  const events = [];
  for (let c = 0; c < 16; ++c) events.push([0, 0x90 | c, 84 + 2 * c, 100]);
  for (let c = 0; c < 16; ++c) {
    events.push([60 + 7 * c, 0xB0 | c, 64, 127], [0, 0xC0 | c, c], [5, 0xE0 | c, 0, 0x50], [3, 0xD0 | c, 40]);
    events.push([11, 0x90 | c, 127 - c, 80], [40, 127 - c, 0], [9, 96 + c, 70], [20, 96 + c, 0]);
  }
  events.push([480, 0x9F, 120, 64], [0, 0x9F, 121, 64], [0, 0x8F, 120, 0]);
  return smf({ format: 0, division: 96, tracks: [track(events)] });
}

// SMPTE time (25 frames a second, 40 ticks a frame): tempo events do not count.
function smpteTime() {
  const events = [[0, ...tempo(1000000)], [0, 0x92, 100, 90], [333, 0x93, 104, 90], [1, ...tempo(200000)],
    [500, 0x92, 107, 90], [17, 0x94, 95, 90]];
  return smf({ format: 0, division: ((256 - 25) << 8) | 40, tracks: [track(events)] });
}

// Damage plinka-render skips with a warning, and plays the rest.
function skippedEvents() {
  const events = [[0, 0xFF, 0x51, 0x02, 0x07, 0xA1], [0, 0x90, 100, 90], [10, 0xFF, 0x51, 0x03, 0, 0, 0],
    [10, 0xFF, 0x58, 0x03, 4, 2, 24], [100, 0x91, 108, 90]];
  return smf({ format: 0, division: 96, tracks: [track(events)] });
}

export const GOOD = {
  'tempo_changes.mid': tempoChanges,
  'sixteen_channels.mid': sixteenChannels,
  'smpte_time.mid': smpteTime,
  'skipped_events.mid': skippedEvents,
};

const notes = [[0, 0x90, 100, 90], [96, 0x80, 100, 0]];

// A note an hour in: plinka-render plays it, a browser cannot hold it.
export const TOO_LONG = {
  'an_hour_in.mid': () => smf({ format: 0, division: 1, tracks: [track([[0, ...tempo(3600000)], [1000, 0x90, 60, 64]])] }),
};

export const DAMAGED = {
  'empty.mid': () => new Uint8Array(0),
  'not_midi.mid': () => Uint8Array.from(ascii('RIFF....WAVEfmt ')),
  'cut_header.mid': () => smf({ tracks: [track(notes)] }).slice(0, 11),
  'cut_track.mid': () => smf({ tracks: [track(notes)] }).slice(0, 26),
  'no_status.mid': () => smf({ format: 0, tracks: [track([[0, 0x12, 0x34]])] }),
  'long_delta.mid': () => smf({ format: 0, tracks: [[...ascii('MTrk'), ...u32(9), 0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 60, 64, 0]] }),
  'format_2.mid': () => smf({ format: 2, tracks: [track(notes)] }),
  'no_notes.mid': () => smf({ format: 0, tracks: [track([[0, ...tempo(400000)]])] }),
  'a_day_long.mid': () => smf({ format: 0, division: 1, tracks: [track([[0, ...tempo(16777215)], [0x0FFFFFFF, 0x90, 60, 64]])] }),
};
