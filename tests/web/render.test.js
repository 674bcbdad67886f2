// The page's renders against plinka-render's: the samples its API returns
// and the WAV file it offers for download must be plinka-render's 32-bit
// float output for the same file and options, bit for bit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { browserMissing, ensureDir, openPage, renderArgs, ROOT, runRender, useBrowser, WORK } from './harness.js';
import { GOOD } from './midi_files.js';

const RATES_AND_BLOCKS = [[44100, 128], [44100, 512], [48000, 128], [48000, 512]];
const CASES = [
  ['demo.mid', {}],
  ['demo.mid', { normalize: true }],
  ...['tempo_changes.mid', 'sixteen_channels.mid'].flatMap((file) =>
    RATES_AND_BLOCKS.map(([rate, block]) => [file, { rate, block }])),
  ['smpte_time.mid', { rate: 48000, block: 100, gain: -7.5 }],
  ['skipped_events.mid', { rate: 22050, block: 1, tail: 0.25, normalize: -3 }],
  ['sixteen_channels.mid', { rate: 96000, block: 4096, tail: 0, normalize: -0.5 }],
];

function caseName(file, options) {
  return `${file} ${JSON.stringify(options)}`;
}

// plinka-render's render of a case, kept beside the MIDI file.
function reference(file, options, index) {
  const out = `ref_${index}.wav`;
  const run = runRender([...renderArgs(options), file, out]);
  assert.equal(run.status, 0, run.stderr);
  const warnings = run.stderr.split('\n').filter((line) => line.startsWith('plinka-render: warning: '))
    .map((line) => line.slice('plinka-render: warning: '.length));
  return { out, warnings };
}

// In the page: the API's render of `midi`, held against the reference WAV.
// Answers how many frames each has and where they first differ (-1: nowhere).
async function compareInPage({ midi, ref, options }) {
  const plinka = await window.plinkaReady;
  const fetchBytes = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());
  const [bytes, expected] = await Promise.all([fetchBytes(midi), fetchBytes(ref)]);
  const render = await plinka.renderMidi(bytes, options);
  const firstDifference = (a, b) => {
    if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
    return -1;
  };
  // The reference's data chunk, found by walking the chunks.
  const view = new DataView(expected.buffer);
  let at = 12;
  while (String.fromCharCode(...expected.subarray(at, at + 4)) !== 'data') at += 8 + view.getUint32(at + 4, true);
  const data = new Uint32Array(expected.buffer.slice(at + 8, at + 8 + view.getUint32(at + 4, true)));
  const refLeft = data.filter((_, i) => i % 2 === 0);
  const refRight = data.filter((_, i) => i % 2 === 1);
  return {
    frames: render.left.length,
    referenceFrames: refLeft.length,
    rate: render.rate,
    warnings: render.warnings,
    left: firstDifference(new Uint32Array(render.left.buffer), refLeft),
    right: firstDifference(new Uint32Array(render.right.buffer), refRight),
    wav: firstDifference(new Uint8Array(render.wav), expected),
  };
}

const skip = browserMissing() ?? false;
describe('renders in the browser equal plinka-render', { skip }, () => {
  const session = useBrowser();
  let page;
  let errors;
  const frames = [];

  before(async () => {
    ensureDir(WORK);
    fs.copyFileSync(path.join(ROOT, 'examples/demo.mid'), path.join(WORK, 'demo.mid'));
    for (const [name, make] of Object.entries(GOOD)) fs.writeFileSync(path.join(WORK, name), make());
    ({ page, errors } = await openPage(session.browser, session.server.url));
  });

  after(async () => {
    if (frames.length) {
      console.log(`render: ${frames.length} renders and downloads equal plinka-render's, ` +
        `${frames.reduce((a, b) => a + b, 0)} stereo frames in all`);
    }
  });

  CASES.forEach(([file, options], index) => {
    test(`API: ${caseName(file, options)}`, async () => {
      const { out, warnings } = reference(file, options, index);
      const result = await page.evaluate(compareInPage, {
        midi: `/test-files/${file}`, ref: `/test-files/${out}`, options: { ...options, name: file },
      });
      assert.equal(result.frames, result.referenceFrames);
      assert.equal(result.rate, options.rate ?? 44100);
      assert.equal(result.left, -1, 'left channel differs');
      assert.equal(result.right, -1, 'right channel differs');
      assert.equal(result.wav, -1, 'WAV file differs');
      assert.deepEqual(result.warnings, warnings);
      frames.push(result.frames);
    });
  });

  // Through the page itself: the file opened with the file chooser, the
  // options typed in, the download link's file.
  const UI_CASES = [
    ['demo.mid', { rate: 44100, block: 512, tail: 2, gain: 0 }],
    ['tempo_changes.mid', { rate: 48000, block: 128, tail: 1.5, normalize: -3 }],
  ];
  UI_CASES.forEach(([file, options], index) => {
    test(`download: ${caseName(file, options)}`, async () => {
      const { out } = reference(file, options, `ui_${index}`);
      for (const name of ['rate', 'block', 'tail']) await page.fill(`#${name}`, String(options[name]));
      const level = options.normalize !== undefined ? 'normalize' : 'gain';
      await page.check(`input[name=level][value=${level}]`);
      await page.fill(`#${level}`, String(options[level]));
      await page.setInputFiles('#midi-file', path.join(WORK, file));
      // The last case's result stays in view until this one's replaces it.
      await page.waitForFunction((name) => document.getElementById('download').download === name,
        file.replace('.mid', '.wav'));
      await page.waitForSelector('#result', { state: 'visible' });
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
      assert.equal(download.suggestedFilename(), file.replace('.mid', '.wav'));
      const saved = path.join(WORK, `download_${index}.wav`);
      await download.saveAs(saved);
      const bytes = fs.readFileSync(saved);
      assert.ok(bytes.equals(fs.readFileSync(path.join(WORK, out))), 'the download differs');
      frames.push((bytes.length - 88) / 8);
      assert.equal(await page.isHidden('#file-error'), true);
    });
  });

  test('no console errors', () => {
    assert.deepEqual(errors, []);
  });
});
