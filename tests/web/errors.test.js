// Files and options plinka-render refuses: the page refuses them with
// plinka-render's one-line message (without its program name), shows it in
// plain view, and stays usable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { browserMissing, ensureDir, openPage, renderArgs, runRender, useBrowser, WORK } from './harness.js';
import { DAMAGED, GOOD, TOO_LONG } from './midi_files.js';

const BAD_OPTIONS = [
  { rate: 500 }, { rate: 44100.5 }, { block: 0 }, { block: 65537 }, { tail: -1 }, { tail: 'long' },
  { gain: 30 }, { gain: 'nan' }, { normalize: 3 }, { normalize: 'loud' },
];

// plinka-render's message for a refused render, without "plinka-render: ".
function refusal(args) {
  const run = runRender([...args, 'refused.wav']);
  assert.equal(run.status, 2, `plinka-render took ${args.join(' ')}`);
  const lines = run.stderr.trim().split('\n');
  assert.equal(lines.length, 1, run.stderr);
  assert.ok(lines[0].startsWith('plinka-render: '));
  return lines[0].slice('plinka-render: '.length);
}

async function rejection(page, file, options) {
  return page.evaluate(async ({ url, options }) => {
    const plinka = await window.plinkaReady;
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    try {
      await plinka.renderMidi(bytes, options);
      return null;
    } catch (error) {
      return error.message;
    }
  }, { url: `/test-files/${file}`, options });
}

// Drops a file on the page as a user would: a drop event carrying it.
async function drop(page, file) {
  const bytes = [...fs.readFileSync(path.join(WORK, file))];
  await page.evaluate(({ name, bytes }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(bytes)], name, { type: 'audio/midi' }));
    const options = { dataTransfer: transfer, bubbles: true, cancelable: true };
    document.body.dispatchEvent(new DragEvent('dragover', options));
    document.body.dispatchEvent(new DragEvent('drop', options));
  }, { name: file, bytes });
}

const skip = browserMissing() ?? false;
describe('refused files and options', { skip }, () => {
  const session = useBrowser();
  let page;
  let errors;

  before(async () => {
    ensureDir(WORK);
    for (const [name, make] of Object.entries({ ...DAMAGED, ...GOOD, ...TOO_LONG })) fs.writeFileSync(path.join(WORK, name), make());
    ({ page, errors } = await openPage(session.browser, session.server.url));
  });

  for (const file of Object.keys(DAMAGED)) {
    test(`API: ${file}`, async () => {
      assert.equal(await rejection(page, file, { name: file }), refusal([file]));
    });
  }

  for (const options of BAD_OPTIONS) {
    test(`API: ${JSON.stringify(options)}`, async () => {
      assert.equal(await rejection(page, 'tempo_changes.mid', options),
        refusal([...renderArgs(options), 'tempo_changes.mid']));
    });
  }

  test('API: a render longer than a browser holds', async () => {
    assert.equal(await rejection(page, 'an_hour_in.mid', { name: 'an_hour_in.mid' }),
      'an_hour_in.mid: the render would be 158848200 frames, more than a browser holds (134217728); ' +
      'plinka-render renders it');
  });

  test('API: --tail auto, which only plinka-render renders', async () => {
    assert.equal(await rejection(page, 'tempo_changes.mid', { tail: 'auto' }),
      '--tail auto: expected a number of seconds from 0 to 3600 (plinka-render renders --tail auto)');
  });

  test('API: gain and normalize together', async () => {
    assert.equal(await rejection(page, 'tempo_changes.mid', { gain: -3, normalize: true }), '--gain excludes --normalize');
  });

  // Opened, then dropped: the message in view, then a good file renders.
  test('page: a damaged file shows its message and the page goes on', async () => {
    await page.setInputFiles('#midi-file', path.join(WORK, 'no_status.mid'));
    await page.waitForSelector('#file-error', { state: 'visible' });
    assert.equal(await page.textContent('#file-error'), refusal(['no_status.mid']));
    assert.equal(await page.isHidden('#result'), true);

    await drop(page, 'cut_track.mid');
    await page.waitForFunction((text) => document.getElementById('file-error').textContent === text,
      refusal(['cut_track.mid']));
    assert.equal(await page.isVisible('#file-error'), true);

    await drop(page, 'smpte_time.mid');
    await page.waitForSelector('#result', { state: 'visible' });
    assert.equal(await page.isHidden('#file-error'), true);
    assert.match(await page.textContent('#summary'), /^smpte_time\.mid: 2\.85 s, 2 ch, 44100 Hz/);
  });

  test('page: warnings in view, the file still rendered', async () => {
    await page.setInputFiles('#midi-file', path.join(WORK, 'skipped_events.mid'));
    await page.waitForFunction(() => document.querySelectorAll('#warnings li').length > 0);
    const shown = await page.$$eval('#warnings li', (items) => items.map((item) => item.textContent));
    const run = runRender([...renderArgs({}), 'skipped_events.mid', 'warned.wav']);
    const expected = run.stderr.trim().split('\n').map((line) => line.replace('plinka-render: warning: ', 'warning: '));
    assert.deepEqual(shown, expected);
    assert.equal(await page.isVisible('#result'), true);
  });

  test('no console errors', () => {
    assert.deepEqual(errors, []);
  });
});
