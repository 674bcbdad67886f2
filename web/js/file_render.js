// A file render in a fresh plinka.wasm instance: the options as
// plinka-render reads them, its messages, its samples.
import { instantiate } from './wasm_engine.js';

const decoder = new TextDecoder();
const encoder = new TextEncoder();

// A zero-terminated UTF-8 string in the instance's memory.
export function readText(wasm, pointer) {
  const bytes = new Uint8Array(wasm.memory.buffer, pointer);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// Copies of `text` and of `bytes` into the instance's memory, freed by the
// instance going away.
function writeText(wasm, text) {
  const encoded = encoder.encode(`${text}\0`);
  const pointer = wasm.malloc(encoded.length);
  new Uint8Array(wasm.memory.buffer, pointer, encoded.length).set(encoded);
  return pointer;
}

function writeBytes(wasm, bytes) {
  const pointer = wasm.malloc(Math.max(bytes.length, 1));
  new Uint8Array(wasm.memory.buffer, pointer, bytes.length).set(bytes);
  return pointer;
}

// The options as plinka-render reads them from its command line: numbers
// become the text a user would type (JavaScript writes every number so that
// it reads back as the same double). `normalize` is true for -1 dBFS or a
// level in dBFS; false or absent for none.
export function optionTexts(options = {}) {
  const text = (value, fallback) => (value === undefined || value === null ? fallback : String(value));
  const normalize = options.normalize;
  const hasGain = options.gain !== undefined && options.gain !== null;
  if (hasGain && normalize !== undefined && normalize !== null && normalize !== false) {
    throw new Error('--gain excludes --normalize');
  }
  return {
    rate: text(options.rate, '44100'),
    block: text(options.block, '512'),
    tail: text(options.tail, '2'),
    gain: text(options.gain, '0'),
    level: normalize === undefined || normalize === null || normalize === false ? null : normalize === true ? '-1' : String(normalize),
  };
}

// Renders a Standard MIDI File in a fresh instance, as plinka-render would
// write it as a 32-bit float WAV. Answers the interleaved stereo frames (the
// WAV's data, in the instance's memory) and what plinka-render would say;
// throws an Error with plinka-render's one-line message, without its
// program name.
export function renderFile(module, bytes, options = {}, onProgress = () => {}) {
  const texts = optionTexts(options);
  const wasm = instantiate(module);
  const midi = writeBytes(wasm, bytes);
  const ok = wasm.plinka_render_open(
    midi, bytes.length,
    writeText(wasm, texts.rate), writeText(wasm, texts.block), writeText(wasm, texts.tail),
    writeText(wasm, texts.gain), texts.level === null ? 0 : writeText(wasm, texts.level),
    writeText(wasm, options.name ?? ''));
  if (!ok) throw new Error(readText(wasm, wasm.plinka_render_error()));

  const total = wasm.plinka_render_total_frames();
  const step = Math.max(1, Math.ceil(total / 100));
  let done = 0;
  do {
    done = wasm.plinka_render_run(step);
    onProgress(total > 0 ? done / total : 1);
  } while (done < total);
  wasm.plinka_render_finish();

  const warnings = [];
  for (let i = 0; i < wasm.plinka_render_warning_count(); ++i) warnings.push(readText(wasm, wasm.plinka_render_warning(i)));
  // A view of the instance's memory: the caller copies what it keeps.
  const frames = new Float32Array(wasm.memory.buffer, wasm.plinka_render_samples(), 2 * total);
  return {
    frames,
    rate: wasm.plinka_render_rate(),
    warnings,
    peak: wasm.plinka_render_peak(),
    gain: wasm.plinka_render_gain(),
  };
}
