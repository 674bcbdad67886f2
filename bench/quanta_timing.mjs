// Timing the engine's quanta (bench/engine_quanta.h) in a WebAssembly
// instance, the same way in node (bench/wasm_bench.mjs) and in a page: give
// it the instance's exports (with or without Emscripten's leading
// underscores) and its memory.
export const kQuantum = 128;
export const kRate = 48000;
// A round is a second of sound: 375 quanta, with one pluck of the strings.
export const kRoundQuanta = kRate / kQuantum;

export function quantaEngine(exports, memory) {
  const pick = (name) => exports[name] ?? exports[`_${name}`];
  const f = {
    targets: pick('plinka_quanta_targets'),
    name: pick('plinka_quanta_target_name'),
    create: pick('plinka_quanta_create'),
    run: pick('plinka_quanta_run'),
    free: pick('plinka_quanta_free'),
  };
  const text = (pointer) => {
    const bytes = new Uint8Array(memory.buffer, pointer);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  };
  return {
    // The render targets of the build, by name, in the order of its table.
    targets: () => Array.from({length: f.targets()}, (_, i) => text(f.name(i))),
    // An engine on the named target: run(quanta) renders them, free() ends it.
    open(target) {
      const handle = f.create(this.targets().indexOf(target));
      if (!handle) throw new Error(`no render target ${target} here`);
      return {run: (quanta) => f.run(handle, quanta), free: () => f.free(handle)};
    },
  };
}

// The time `work` takes, on `clock` (milliseconds; performance.now() where
// nothing better is at hand).
export function timed(work, clock = () => performance.now()) {
  const start = clock();
  work();
  return clock() - start;
}

// How many times real time a round of `quanta` quanta that took `ms` is.
export function timesRealTime(ms, quanta = kRoundQuanta) {
  return (quanta * kQuantum * 1000) / kRate / ms;
}
