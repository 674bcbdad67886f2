// Browsers without what the page needs: it says so in plain view, and does
// what it still can (renders without AudioWorklet). Opened as a file, it
// says how to serve it.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';

import { browserMissing, openPage, ROOT, SITE, useBrowser } from './harness.js';

const skip = browserMissing() ?? false;
describe('browsers without what Plinka needs', { skip }, () => {
  const session = useBrowser();

  test('no AudioWorklet: live playing is off and says why, files still render', async () => {
    const { page, errors } = await openPage(session.browser, session.server.url, { init: () => { delete window.AudioWorkletNode; } });
    await page.waitForSelector('#unsupported', { state: 'visible' });
    assert.match(await page.textContent('#unsupported'), /no AudioWorklet, which live playing needs/);
    assert.equal(await page.evaluate(async () => (await window.plinkaReady).live()), null);
    await page.setInputFiles('#midi-file', path.join(ROOT, 'examples/demo.mid'));
    await page.waitForSelector('#result', { state: 'visible' });
    assert.match(await page.textContent('#summary'), /^demo\.mid: 33\.09 s/);
    assert.deepEqual(errors, []);
  });

  test('no WebAssembly: nothing runs, and the page says so', async () => {
    const { page, errors } = await openPage(session.browser, session.server.url, { init: () => { delete window.WebAssembly; } });
    await page.waitForSelector('#unsupported', { state: 'visible' });
    const message = await page.evaluate(() => window.plinkaReady.then(() => null, (error) => error.message));
    assert.equal(message, 'This browser has no WebAssembly: Plinka cannot run in it.');
    assert.equal(await page.textContent('#unsupported'), message);
    assert.equal(await page.isDisabled('#midi-file'), true);
    assert.deepEqual(errors, []);
  });

  test('opened as a file: how to serve it', async () => {
    const { page } = await openPage(session.browser, pathToFileURL(path.join(SITE, 'index.html')).href);
    await page.waitForSelector('#unsupported', { state: 'visible' });
    assert.match(await page.textContent('#unsupported'), /run scripts\/web\.sh and open http:\/\/localhost:8000/);
  });
});
