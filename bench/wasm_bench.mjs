// The WebAssembly engine in node against the native engine and the built
// module held to its SSE2 target (PLINKA_TARGET) on the same work: sixteen
// ringing strings at 48 kHz in quanta of 128 frames (bench/engine_quanta.h,
// bench/module_quanta.h). Rounds of a second of sound alternate
// between every engine, round after round, and the fastest round of each
// counts. Node's time is its process's CPU time (no thread clock there; the
// engine's thread is all that runs once the code is compiled); the native
// side answers its thread's CPU time.
//
//   node bench/wasm_bench.mjs [rounds]
//
// Run from the top of the tree after building the wasm preset (plinka-quanta)
// and the release preset (plinka-quanta-server).
import {spawn} from 'node:child_process';
import {createRequire} from 'node:module';
import {createInterface} from 'node:readline';
import {kRoundQuanta, quantaEngine, timed, timesRealTime} from './quanta_timing.mjs';

const rounds = Number(process.argv[2] ?? 60);
// PLINKA_QUANTA_JS picks another build of the module.
const wasmModule = createRequire(import.meta.url)(
  process.env.PLINKA_QUANTA_JS ?? new URL('../build/wasm/bench/plinka-quanta.js', import.meta.url).pathname);
const wasm = quantaEngine(wasmModule, {
  get buffer() {
    return wasmModule.HEAPU8.buffer;  // Emscripten's view, renewed when the memory grows
  },
});

// The native engine, one server per target, answering "run N" with its times;
// `command` opens the engine ("target NAME") or the module ("module PATH NAME").
function nativeEngine(command) {
  const server = spawn('build/release/bench/plinka-quanta-server', [], {stdio: ['pipe', 'pipe', 'inherit']});
  const lines = createInterface({input: server.stdout})[Symbol.asyncIterator]();
  const ask = async (command) => {
    server.stdin.write(`${command}\n`);
    return (await lines.next()).value;
  };
  return {
    async open() {
      const answer = await ask(command);
      if (answer !== 'ok') throw new Error(`${command}: ${answer}`);
    },
    async round() {
      const [cpuNs] = (await ask(`run ${kRoundQuanta}`)).split(' ').map(Number);
      return cpuNs / 1e6;
    },
    close: () => server.stdin.end(),
  };
}

const cpuMs = () => {
  const {user, system} = process.cpuUsage();
  return (user + system) / 1000;
};

const engines = [];
for (const target of wasm.targets()) {
  const work = wasm.open(target);
  engines.push({name: `wasm ${target} (node ${process.versions.node})`, round: async () => timed(() => work.run(kRoundQuanta), cpuMs)});
}
const natives = [
  ['native module sse2', 'module build/release/plinka.so sse2'],
  ['native sse2', 'target sse2'],
  ['native avx512', 'target avx512'],
];
for (const [name, command] of natives) {
  const native = nativeEngine(command);
  try {
    await native.open();
  } catch (e) {
    console.log(`  (${name} left out: ${e.message})`);
    native.close();
    continue;
  }
  engines.push({name, round: native.round, close: native.close});
}

for (const engine of engines) for (let i = 0; i < 5; ++i) await engine.round();  // compiled, warm
const fastest = engines.map(() => Infinity);
for (let r = 0; r < rounds; ++r)
  for (const [i, engine] of engines.entries()) fastest[i] = Math.min(fastest[i], await engine.round());

const sse2 = engines.findIndex((e) => e.name === 'native module sse2');
console.log(`fastest of ${rounds} rounds of ${kRoundQuanta} quanta (1 s at 48 kHz), 16 strings:`);
for (const [i, engine] of engines.entries()) {
  const ns = (fastest[i] * 1e6) / (kRoundQuanta * 128);
  const vs = sse2 >= 0 ? `, ${(fastest[i] / fastest[sse2]).toFixed(2)} x native module sse2` : '';
  console.log(`  ${engine.name.padEnd(34)} ${ns.toFixed(1).padStart(6)} ns/frame, ${timesRealTime(fastest[i]).toFixed(0).padStart(5)} x real time${vs}`);
}
for (const engine of engines) engine.close?.();
