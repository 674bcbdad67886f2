// Renders one MIDI file off the main thread, in a plinka.wasm instance of its
// own, and hands back the samples (as two channels and as the WAV file).
import { renderFile } from './file_render.js';
import { wavFile } from './wav.js';

self.onmessage = ({ data }) => {
  const { module, bytes, options } = data;
  let result;
  try {
    result = renderFile(module, bytes, options, (fraction) => self.postMessage({ progress: fraction }));
  } catch (error) {
    self.postMessage({ error: error.message });
    return;
  }
  const { frames, rate, warnings, peak, gain } = result;
  // Copied as bits, so that every sample arrives exactly as rendered.
  const count = frames.length / 2;
  const both = new Uint32Array(frames.buffer, frames.byteOffset, frames.length);
  const left = new Uint32Array(count);
  const right = new Uint32Array(count);
  for (let i = 0; i < count; ++i) {
    left[i] = both[2 * i];
    right[i] = both[2 * i + 1];
  }
  const wav = wavFile(frames, rate);
  self.postMessage({ result: { left: left.buffer, right: right.buffer, rate, warnings, peak, gain, wav } },
                   [left.buffer, right.buffer, wav]);
};
