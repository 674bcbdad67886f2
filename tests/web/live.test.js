// Live playing through the page's keyboard: the worklet's output, captured,
// has an onset for every key and rings at a healthy level, with every render
// quantum rendered for 20 seconds of sixteen strings; the keys show the
// pitches the README lists. Ends with the screenshot the README shows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { browserMissing, ensureDir, openPage, ROOT, useBrowser, WORK } from './harness.js';

const TAKE_SECONDS = 20;
const KEY_EVERY_MS = 250;
// Sixteen keys, white and black, across the default range, played in turn
// for as long as the take lasts, so that sixteen strings ring throughout.
const NOTES = [84, 87, 89, 91, 94, 96, 99, 101, 103, 106, 108, 111, 113, 115, 118, 121];

// The README's pitch table: note, then Hz and "NAME CENTS cents" at 44.1 and 48 kHz.
function readmePitches() {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const rows = [...readme.matchAll(/^\| (\d+) \([A-G]#?\d\) \| ([\d.]+) Hz \| (\S+) ([-+]\d+) cents \| ([\d.]+) Hz \| (\S+) ([-+]\d+) cents \|$/gm)];
  return rows.map((m) => ({
    note: Number(m[1]),
    at: { 44100: { hz: Number(m[2]), name: m[3], cents: Number(m[4]) }, 48000: { hz: Number(m[5]), name: m[6], cents: Number(m[7]) } },
  }));
}

// In the page: where the take has onsets (128-frame windows whose energy of
// sample-to-sample change, which a fresh pluck's noise is full of and a
// ringing string is not, is 6 dB above the three windows before and near the
// loudest), where its plucks fell, and how loud it is.
function analyseTake(take) {
  const W = 128;
  const windows = Math.floor(take.left.length / W);
  const change = [];
  for (let k = 0; k < windows; ++k) {
    let sum = 0;
    for (let i = Math.max(1, k * W); i < (k + 1) * W; ++i) {
      sum += (take.left[i] - take.left[i - 1]) ** 2 + (take.right[i] - take.right[i - 1]) ** 2;
    }
    change.push(10 * Math.log10(sum / (2 * W) + 1e-30));
  }
  // Within 10 dB of the loudest change: every pluck comes within 5 dB of
  // it, while decaying strings and their echoes flicker 15 dB or more below.
  const floor = Math.max(...change) - 10;
  const onsets = [];
  for (let k = 0; k < windows; ++k) {
    const before = Math.max(-300, ...change.slice(Math.max(0, k - 3), k));
    if (change[k] > floor && change[k] > before + 6) onsets.push(k);
  }
  // Peak, and the level of each whole second (RMS of both sides).
  let peak = 0;
  let finite = true;
  const seconds = [];
  for (let s = 0; (s + 1) * take.rate <= take.left.length; ++s) {
    let sum = 0;
    for (let i = s * take.rate; i < (s + 1) * take.rate; ++i) {
      const l = take.left[i];
      const r = take.right[i];
      finite &&= Number.isFinite(l) && Number.isFinite(r);
      peak = Math.max(peak, Math.abs(l), Math.abs(r));
      sum += l * l + r * r;
    }
    seconds.push(10 * Math.log10(sum / (2 * take.rate)));
  }
  return {
    onsets,
    plucks: take.plucks.map((p) => ({ ...p, window: (p.frame - take.start) / W })),
    peakDb: 20 * Math.log10(peak),
    quietestSecondDb: Math.min(...seconds.slice(1)),  // the first holds the silence before the first key
    finite,
    frames: take.left.length,
  };
}

async function keyCenter(page, note) {
  const box = await page.locator(`.key[data-note="${note}"]`).boundingBox();
  return [box.x + box.width / 2, box.y + box.height * 0.85];
}

const skip = browserMissing() ?? false;
describe('live playing', { skip }, () => {
  const session = useBrowser();
  let page;
  let errors;

  before(async () => {
    ensureDir(WORK);
    ({ page, errors } = await openPage(session.browser, session.server.url));
    await page.evaluate(async () => {
      const live = await (await window.plinkaReady).live();
      await live.start();
      window.live = live;
    });
  });

  test('the keys show the pitches of the README table', async () => {
    const rows = readmePitches();
    assert.equal(rows.length, 9);
    const computed = await page.evaluate(async (notes) => {
      const plinka = await window.plinkaReady;
      return notes.map((note) => ({ 44100: plinka.pitch(note, 44100), 48000: plinka.pitch(note, 48000) }));
    }, rows.map((row) => row.note));
    rows.forEach((row, i) => {
      for (const rate of [44100, 48000]) {
        const { name, cents, hz } = computed[i][rate];
        assert.equal(`${name} ${cents}`, `${row.at[rate].name} ${row.at[rate].cents}`, `note ${row.note} at ${rate} Hz`);
        // The README measured its figures from the sound, the page computes them from the string's length.
        assert.ok(Math.abs(hz / row.at[rate].hz - 1) < 1e-4, `note ${row.note} at ${rate} Hz: ${hz} Hz`);
      }
    });

    const rate = await page.evaluate(() => window.live.rate);
    assert.equal(await page.textContent('#range'), '84–127');
    for (const row of rows) {
      const { name, cents } = row.at[rate] ?? computed[rows.indexOf(row)][rate];
      const key = page.locator(`.key[data-note="${row.note}"]`);
      assert.equal(await key.locator('.sound').textContent(), name);
      assert.equal(await key.locator('.cents').textContent(), `${cents > 0 ? '+' : cents < 0 ? '−' : '±'}${Math.abs(cents)}`);
    }
  });

  // Clicks the sixteen keys in turn through a take; answers the take as
  // analysed, the keys clicked, and the worklet's and the browser's counts.
  async function play() {
    const before = await page.evaluate(() => window.live.stats());
    const startedAt = Date.now();
    await page.evaluate((seconds) => { window.take = window.live.record(seconds); }, TAKE_SECONDS);
    await page.waitForTimeout(100);
    const clicked = [];
    const centers = await Promise.all(NOTES.map((note) => keyCenter(page, note)));
    while (Date.now() - startedAt < (TAKE_SECONDS - 1) * 1000) {
      await page.mouse.click(...centers[clicked.length % NOTES.length]);
      clicked.push(NOTES[clicked.length % NOTES.length]);
      await page.waitForTimeout(KEY_EVERY_MS);
    }
    const take = await page.evaluate(async (analyse) => {
      const take = await window.take;
      // eslint-disable-next-line no-new-func
      return new Function(`return ${analyse}`)()(take);
    }, analyseTake.toString());
    const after = await page.evaluate(() => window.live.stats());
    const wallSeconds = (Date.now() - startedAt) / 1000;
    const counted = before.underruns !== null;
    const [load] = os.loadavg();
    const played = {
      load,
      take, clicked, after, wallSeconds, counted,
      quanta: after.quanta - before.quanta,
      frames: after.frame - before.frame,
      underruns: after.underruns - before.underruns,
    };
    console.log(`live: ${played.quanta} quanta rendered in ${wallSeconds.toFixed(1)} s, ${after.gaps} skipped, ` +
      `${counted ? `${played.underruns} output underruns (${((after.underrunSeconds - before.underrunSeconds) * 1000).toFixed(1)} ms)`
        : 'no underrun count in this browser'}; ` +
      `${take.plucks.length} plucks, ${take.onsets.length} onsets; peak ${take.peakDb.toFixed(1)} dBFS, ` +
      `quietest second ${take.quietestSecondDb.toFixed(1)} dBFS RMS; load ${load.toFixed(1)} on ${os.cpus().length} cores`);
    return played;
  }

  test(`sixteen strings from the on-screen keys, ${TAKE_SECONDS} s captured`, async () => {
    let played = await play();
    if (played.counted && played.underruns > 0 && played.after.gaps === 0) {
      // The worklet rendered every quantum, yet the output ran dry: this
      // machine was busy elsewhere. Once more; a page too slow fails again.
      console.log('live: the browser\'s output ran dry though no quantum was skipped; playing the take again');
      played = await play();
    }
    const { take, clicked, after, quanta, frames, wallSeconds, counted, underruns, load } = played;
    const rate = await page.evaluate(() => window.live.rate);

    // Every click plucked a string, the sixteen strings in turn, and each
    // pluck sounded where it was made.
    assert.deepEqual(take.plucks.map((p) => p.note), clicked);
    assert.deepEqual(take.plucks.slice(0, 16).map((p) => p.channel).sort((a, b) => a - b), [...Array(16).keys()]);
    assert.ok(take.plucks.every((p) => Number.isInteger(p.window)));
    assert.deepEqual(take.onsets, take.plucks.map((p) => p.window));
    // Finite, and as loud as sixteen strings are, every second.
    assert.ok(take.finite);
    assert.ok(take.peakDb > -12 && take.peakDb < 20, `peak ${take.peakDb} dBFS`);
    assert.ok(take.quietestSecondDb > -35, `quietest second ${take.quietestSecondDb} dBFS RMS`);
    // No quantum dropped: the worklet's quanta follow each other frame for
    // frame, as many as the audio clock counts, the clock keeps pace with
    // the wall clock, and the browser's output never ran dry.
    assert.equal(after.gaps, 0, 'quanta skipped since the worklet was made');
    assert.equal(quanta * 128, frames);
    assert.ok(quanta * 128 >= TAKE_SECONDS * rate, `${quanta} quanta`);
    assert.ok(Math.abs((quanta * 128) / rate / wallSeconds - 1) < 0.1, `${quanta} quanta in ${wallSeconds} s`);
    // The output's underruns count against the page unless other work kept
    // this machine's cores more than twice over busy (a load average above
    // twice their number): then they are reported above, not held against
    // it. Sixteen strings take the engine about 4% of one core.
    const busy = load > 2 * os.cpus().length;
    if (counted && busy && underruns > 0) console.log(`live: ${underruns} underruns on a busy machine, not counted`);
    if (counted && !busy) assert.equal(underruns, 0, 'output underruns');
  });

  // Held keys of the computer keyboard make a chord over three strings; with
  // spreading off, the keyboard plays the chosen channel's string alone.
  test('the computer keyboard, chords and the channel modes', async () => {
    await page.evaluate(() => { window.take = window.live.record(1); });
    await page.keyboard.down('z');
    await page.keyboard.down('c');
    await page.keyboard.down('b');
    await page.waitForTimeout(100);
    for (const key of ['z', 'c', 'b']) await page.keyboard.up(key);
    await page.uncheck('#spread');
    await page.selectOption('#channel', { value: '4' });
    await page.keyboard.press('x');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('q');
    const { plucks } = await page.evaluate(async () => window.take);
    const played = plucks.map(({ note, channel }) => [note, channel]);
    assert.equal(played.length, 5);
    assert.deepEqual(played.slice(0, 3).map(([note]) => note), [84, 88, 91]);
    assert.equal(new Set(played.slice(0, 3).map(([, channel]) => channel)).size, 3);
    assert.deepEqual(played.slice(3), [[86, 4], [108, 4]]);
    assert.equal(await page.textContent('#range'), '96–127');
    await page.keyboard.press('ArrowLeft');
    await page.check('#spread');
  });

  test('the screenshot: a chord ringing, the demo rendered', async () => {
    await page.setInputFiles('#midi-file', path.join(ROOT, 'examples/demo.mid'));
    await page.waitForSelector('#result', { state: 'visible' });
    for (const note of [96, 100, 103, 108]) {
      await page.mouse.click(...(await keyCenter(page, note)));
      await page.waitForTimeout(350);
    }
    const [x, y] = await keyCenter(page, 112);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.waitForTimeout(1200);
    const shot = path.join(WORK, 'web.png');
    await page.screenshot({ path: shot, fullPage: true });
    await page.mouse.up();
    // Relative to the top of the tree: PLINKA_WEB_SCREENSHOT=docs/web.png renews the README's.
    if (process.env.PLINKA_WEB_SCREENSHOT) fs.copyFileSync(shot, path.resolve(ROOT, process.env.PLINKA_WEB_SCREENSHOT));
    assert.ok(fs.statSync(shot).size > 10000);
  });

  test('no console errors', () => {
    assert.deepEqual(errors, []);
  });
});
