// What every browser test needs: the built page served from localhost (a
// secure context, which AudioWorklet needs), Debian's chromium driven
// headless, and every console error and page error collected.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = process.env.PLINKA_WEB_DIR ?? path.join(ROOT, 'build/web');
export const RENDER = process.env.PLINKA_RENDER ?? path.join(ROOT, 'build/release/plinka-render');
export const WORK = process.env.PLINKA_WEB_TEST_DIR ?? path.join(ROOT, 'build/web-tests');
export const CHROMIUM = process.env.PLINKA_CHROMIUM ?? '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// A plain static server over the site, on a free port of 127.0.0.1, with the
// tests' own files (MIDI files, plinka-render's renders) under /test-files/.
export function serve(root = SITE, files = WORK) {
  const server = http.createServer((request, response) => {
    let wanted = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let base = root;
    if (wanted.startsWith('/test-files/')) {
      base = files;
      wanted = wanted.slice('/test-files'.length);
    }
    const file = path.join(base, wanted.endsWith('/') ? `${wanted}index.html` : wanted);
    if (!file.startsWith(base) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://localhost:${server.address().port}/`, close: () => server.close() });
    });
  });
}

// Chromium as root in a closed network: no sandbox, no GPU, nothing fetched
// in the background; audio may start without a gesture.
export function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
}

// For a describe block: the site served and chromium launched before its
// tests, both closed after them; `server` and `browser` are set once the
// block's hooks have begun.
export function useBrowser() {
  const session = {};
  before(async () => {
    session.server = await serve();
    session.browser = await launch();
  });
  after(async () => {
    await session.browser?.close();
    session.server?.close();
  });
  return session;
}

// A page of the site with its console errors and uncaught errors gathered
// in `errors`; waits for the page's API.
export async function openPage(browser, url, { init, touch = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 1000 }, acceptDownloads: true, hasTouch: touch });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`page: ${error.message}`));
  if (init) await page.addInitScript(init);
  await page.goto(url);
  return { page, errors, context };
}

export function ensureDir(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// plinka-render in the tests' folder; answers its exit status and standard error.
export function runRender(args) {
  const run = spawnSync(RENDER, ['-q', ...args], { encoding: 'utf8', cwd: WORK });
  if (run.error) throw run.error;
  return { status: run.status, stderr: run.stderr };
}

// Where the browser cannot run here, the tests say why and skip.
export function browserMissing() {
  if (!fs.existsSync(CHROMIUM)) return `no chromium at ${CHROMIUM} (scripts/setup.sh test installs it)`;
  return null;
}

// plinka-render's options for the API's.
export function renderArgs(options) {
  const args = [];
  for (const name of ['rate', 'block', 'tail', 'gain']) if (options[name] !== undefined) args.push(`--${name}`, String(options[name]));
  if (options.normalize === true) args.push('--normalize');
  else if (options.normalize !== undefined) args.push(`--normalize=${options.normalize}`);
  return args;
}
