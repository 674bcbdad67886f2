// The WebAssembly engine in a browser page against the native engine and the
// built module held to its SSE2 target (PLINKA_TARGET), on the
// same work as bench/wasm_bench.mjs: serves bench/quanta_page.html on
// localhost, runs it in headless Chromium, and answers the page's /native
// requests with rounds of the native engine, so that the two alternate round
// after round. Prints the fastest round of each. The page's time is its wall
// clock (performance.now(), the only clock a page has); the native side's is
// its thread's CPU time.
//
//   node bench/page_bench.mjs [rounds]     (from the top of the tree, after
//   building the wasm and release presets; CHROMIUM names the browser)
import {spawn} from 'node:child_process';
import {readFileSync, mkdtempSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';
import {kRoundQuanta} from './quanta_timing.mjs';

const rounds = Number(process.argv[2] ?? 40);
const files = {
  '/': ['bench/quanta_page.html', 'text/html'],
  '/quanta_timing.mjs': ['bench/quanta_timing.mjs', 'text/javascript'],
  '/plinka-quanta-page.wasm': ['build/wasm/bench/plinka-quanta-page.wasm', 'application/wasm'],
};

// One native server per target (bench/quanta_server.cpp), asked in turn;
// "module-NAME" is the built module held to target NAME.
const natives = {};
function native(target) {
  if (!natives[target]) {
    const server = spawn('build/release/bench/plinka-quanta-server', [], {stdio: ['pipe', 'pipe', 'inherit']});
    const lines = createInterface({input: server.stdout})[Symbol.asyncIterator]();
    const ask = async (command) => {
      server.stdin.write(`${command}\n`);
      return (await lines.next()).value;
    };
    const module = target.match(/^module-(.+)$/);
    natives[target] = {server, ready: ask(module ? `module build/release/plinka.so ${module[1]}` : `target ${target}`), ask};
  }
  return natives[target];
}

let finish;
const done = new Promise((resolve) => (finish = resolve));
const http = createServer(async (request, response) => {
  const url = new URL(request.url, 'http://localhost');
  if (files[url.pathname]) {
    const [path, type] = files[url.pathname];
    response.writeHead(200, {'content-type': type});
    response.end(readFileSync(path));
  } else if (url.pathname === '/native') {
    const n = native(url.searchParams.get('target'));
    const seconds = Number(url.searchParams.get('seconds'));
    const ms = (await n.ready) === 'ok' ? Number((await n.ask(`run ${seconds * kRoundQuanta}`)).split(' ')[0]) / 1e6 : NaN;
    response.end(String(ms));
  } else if (url.pathname === '/result') {
    let body = '';
    for await (const chunk of request) body += chunk;
    response.end('ok');
    finish(JSON.parse(body));
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => http.listen(0, '127.0.0.1', resolve));

const profile = mkdtempSync(join(tmpdir(), 'plinka-page-bench-'));
// In a process group of its own, so that its helper processes end with it.
const browser = spawn(process.env.CHROMIUM ?? 'chromium',
  ['--headless=new', '--no-sandbox', '--disable-gpu', `--user-data-dir=${profile}`,
   `http://127.0.0.1:${http.address().port}/?rounds=${rounds}`],
  {stdio: 'ignore', detached: true});
const exited = new Promise((resolve) => browser.once('exit', resolve));
const {userAgent, result} = await done;
process.kill(-browser.pid, 'SIGTERM');
await exited;
http.close();
for (const n of Object.values(natives)) n.server.stdin.end();
rmSync(profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 200});

const sse2 = result.find((r) => r.name === 'native module-sse2');
console.log(`${userAgent}\nfastest of ${rounds} rounds of 4 s of sound (48 kHz, 128-frame quanta), 16 strings, per second of sound:`);
for (const r of result) {
  const vs = sse2 ? `, ${(r.ms / sse2.ms).toFixed(2)} x native module sse2` : '';
  console.log(`  ${r.name.padEnd(20)} ${r.ms.toFixed(2).padStart(7)} ms, ${r.realTime.toFixed(0).padStart(5)} x real time${vs}`);
}
