// The other ways in: fingers on the screen (several keys at once), and Web
// MIDI inputs, whose channels reach their own strings when spreading is off,
// as in a host.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { browserMissing, openPage, useBrowser } from './harness.js';

// A MIDI input the page can find: navigator.requestMIDIAccess answers with
// it, and the test sends through window.fakeMidiInput.
function fakeMidi() {
  const input = { name: 'Test keyboard', onmidimessage: null };
  window.fakeMidiInput = input;
  navigator.requestMIDIAccess = async () => ({ inputs: new Map([['test', input]]), onstatechange: null });
}

// Starts a take, runs `play`, and answers the notes and strings it plucked.
async function plucked(page, play) {
  await page.evaluate(async () => {
    window.live = await (await window.plinkaReady).live();
    await window.live.start();
    window.take = window.live.record(1);
  });
  await play();
  return page.evaluate(async () => (await window.take).plucks.map(({ note, channel }) => [note, channel]));
}

const skip = browserMissing() ?? false;
describe('touch and MIDI input', { skip }, () => {
  const session = useBrowser();

  test('three fingers on three keys: a chord on three strings, and a finger sliding on', async () => {
    const { page, errors, context } = await openPage(session.browser, session.server.url, { touch: true });
    const touch = await context.newCDPSession(page);
    const at = async (note) => {
      const box = await page.locator(`.key[data-note="${note}"]`).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height * 0.85 };
    };
    const [a, b, c, d] = await Promise.all([96, 100, 103, 105].map(at));
    const played = await plucked(page, async () => {
      await touch.send('Input.dispatchTouchEvent', {
        type: 'touchStart', touchPoints: [{ ...a, id: 1 }, { ...b, id: 2 }, { ...c, id: 3 }],
      });
      await page.waitForTimeout(100);
      assert.equal(await page.locator('.key.down').count(), 3);
      await touch.send('Input.dispatchTouchEvent', {
        type: 'touchMove', touchPoints: [{ ...a, id: 1 }, { ...b, id: 2 }, { ...d, id: 3 }],
      });
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await page.waitForTimeout(100);
    });
    assert.deepEqual(played.map(([note]) => note), [96, 100, 103, 105]);
    assert.equal(new Set(played.map(([, string]) => string)).size, 4);
    assert.equal(await page.locator('.key.down').count(), 0);
    assert.deepEqual(errors, []);
  });

  test('MIDI input: incoming channels kept, or spread; velocity 0 is a note-off', async () => {
    const { page, errors } = await openPage(session.browser, session.server.url, { init: fakeMidi });
    await page.click('#midi-button');
    await page.waitForFunction(() => document.getElementById('midi-status').textContent === 'MIDI: Test keyboard');
    const send = (...bytes) => page.evaluate((data) => {
      window.fakeMidiInput.onmidimessage({ data: Uint8Array.from(data) });
    }, bytes);

    await page.uncheck('#spread');
    const kept = await plucked(page, async () => {
      await send(0x93, 100, 90);
      await send(0x9F, 110, 1);
      await send(0x93, 100, 0);  // a note-off: no pluck
      await send(0x83, 100, 64);
      await send(0xB3, 64, 127);  // the sustain pedal: Plinka ignores it
      await page.waitForTimeout(100);
    });
    assert.deepEqual(kept, [[100, 3], [110, 15]]);

    await page.check('#spread');
    const spread = await plucked(page, async () => {
      for (const note of [96, 100, 103]) await send(0x90, note, 100);
      await page.waitForTimeout(100);
    });
    assert.deepEqual(spread.map(([note]) => note), [96, 100, 103]);
    assert.equal(new Set(spread.map(([, string]) => string)).size, 3);
    assert.deepEqual(errors, []);
  });
});
