// The instrument inside the audio thread: an AudioWorkletProcessor around a
// plinka.wasm instance. The main thread only posts plucks (channel and note
// packed in one number); they take effect at the start of the next render
// quantum, as a host's events do at the start of its next block. Nothing is
// allocated while rendering: the output blocks are views made once.
import { instantiate } from './wasm_engine.js';

const QUEUE = 256;  // plucks waiting for the next quantum; more in one quantum are dropped
const MAX_FRAMES = 4096;  // the largest render quantum a browser may choose
const TAKE_PLUCKS = 4096;  // plucks a take remembers

class PlinkaProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    // Making the engine writes its 9 MB once, and the first calls compile;
    // the page does this while the context is suspended, and a quantum of
    // silence rendered now keeps that work out of the first one played.
    this.wasm = instantiate(options.processorOptions.module);
    this.engine = this.wasm.plinka_live_create(MAX_FRAMES);
    this.wasm.plinka_live_render(this.engine, 128);
    this.views(128);
    this.queue = new Int32Array(QUEUE);
    this.queued = 0;
    // What the page and the tests read: quanta rendered, and gaps between
    // consecutive quanta's frames (a quantum the browser skipped).
    this.quanta = 0;
    this.gaps = 0;
    this.skipped = 0;  // frames between them
    this.lastFrame = -1;
    this.recording = null;
    this.port.onmessage = (event) => this.receive(event.data);
    this.port.postMessage({ ready: true });
  }

  // Views of the engine's output blocks, remade only when the memory grows
  // or the quantum changes size (neither happens while playing).
  views(frames) {
    const { buffer } = this.wasm.memory;
    this.left = new Float32Array(buffer, this.wasm.plinka_live_left(this.engine), frames);
    this.right = new Float32Array(buffer, this.wasm.plinka_live_right(this.engine), frames);
  }

  receive(message) {
    if (typeof message === 'number') {
      if (this.queued < QUEUE) this.queue[this.queued++] = message;
    } else if (message.record) {
      // Made here, not while rendering: the buffers for a take of the output.
      const frames = message.record;
      this.recording = { left: new Float32Array(frames), right: new Float32Array(frames), at: 0,
                         start: -1, plucks: new Float64Array(3 * TAKE_PLUCKS), plucked: 0 };
    } else if (message.stats) {
      this.port.postMessage({ stats: { quanta: this.quanta, gaps: this.gaps, skipped: this.skipped, frame: currentFrame } });
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = Math.min(out[0].length, MAX_FRAMES);
    if (this.left.buffer !== this.wasm.memory.buffer || this.left.length !== frames) this.views(frames);
    const recording = this.recording;
    for (let i = 0; i < this.queued; ++i) {
      const pluck = this.queue[i];
      this.wasm.plinka_live_midi(this.engine, 0x90 | (pluck >> 8), pluck & 0x7F);
      if (recording && recording.plucked < TAKE_PLUCKS) {
        const at = 3 * recording.plucked++;
        recording.plucks[at] = currentFrame;
        recording.plucks[at + 1] = pluck >> 8;
        recording.plucks[at + 2] = pluck & 0x7F;
      }
    }
    this.queued = 0;

    this.wasm.plinka_live_render(this.engine, frames);
    out[0].set(this.left);
    if (out.length > 1) out[1].set(this.right);

    if (this.lastFrame >= 0 && currentFrame !== this.lastFrame + frames) {
      ++this.gaps;
      this.skipped += currentFrame - this.lastFrame - frames;
    }
    this.lastFrame = currentFrame;
    ++this.quanta;
    if (recording) this.record(recording, out, frames);
    return true;
  }

  record(recording, out, frames) {
    if (recording.start < 0) recording.start = currentFrame;
    const n = Math.min(frames, recording.left.length - recording.at);
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    for (let i = 0; i < n; ++i) {
      recording.left[recording.at + i] = left[i];
      recording.right[recording.at + i] = right[i];
    }
    recording.at += n;
    if (recording.at === recording.left.length) {
      this.recording = null;
      this.port.postMessage({ take: recording }, [recording.left.buffer, recording.right.buffer]);
    }
  }
}

registerProcessor('plinka', PlinkaProcessor);
