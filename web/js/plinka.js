// The page's API, which the page itself and its tests use: file renders
// that equal plinka-render's, live playing through an AudioWorklet, and the
// pitch of every key. web/README.md describes it.
import { ChannelSpreader } from './channels.js';
import { soundingPitch } from './pitch.js';
import { instantiate } from './wasm_engine.js';

// What this browser lacks for each half of the page, in words for the page.
export function missingFeatures() {
  const missing = { render: [], live: [] };
  if (typeof WebAssembly !== 'object') missing.render.push('WebAssembly');
  if (typeof Worker !== 'function') missing.render.push('Web Workers');
  missing.live.push(...missing.render);
  if (typeof AudioContext !== 'function') missing.live.push('the Web Audio API');
  else if (typeof AudioWorkletNode !== 'function') missing.live.push('AudioWorklet');
  return missing;
}

export async function loadPlinka() {
  const missing = missingFeatures();
  if (missing.render.length) {
    throw new Error(`This browser has no ${missing.render.join(' and no ')}: Plinka cannot run in it.`);
  }
  const response = await fetch(new URL('../plinka.wasm', import.meta.url));
  if (!response.ok) throw new Error(`plinka.wasm: ${response.status} ${response.statusText}`);
  const module = await WebAssembly.compile(await response.arrayBuffer());
  const probe = instantiate(module);
  const periods = Array.from({ length: 128 }, (_, note) => probe.plinka_note_period(note));
  return new Plinka(module, periods, missing.live);
}

class Plinka {
  constructor(module, periods, liveMissing) {
    this.module = module;
    this.periods = periods;
    this.liveMissing = liveMissing;
    this.livePlayer = null;
  }

  // The string length in samples for a note, and what it sounds like at `rate`.
  period(note) {
    return this.periods[note & 0x7F];
  }

  pitch(note, rate) {
    return { note, period: this.period(note), ...soundingPitch(this.period(note), rate) };
  }

  // A Standard MIDI File (ArrayBuffer or typed array) rendered as
  // plinka-render renders it, in a worker; see web/README.md.
  renderMidi(bytes, options = {}) {
    const { onProgress, ...rest } = options;
    const copy = bytes instanceof ArrayBuffer ? new Uint8Array(bytes.slice(0))
      : new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    return new Promise((resolve, reject) => {
      const worker = new Worker(new URL('render_worker.js', import.meta.url), { type: 'module' });
      const end = () => worker.terminate();
      worker.onmessage = ({ data }) => {
        if (data.progress !== undefined) {
          if (onProgress) onProgress(data.progress);
        } else if (data.error !== undefined) {
          end();
          reject(new Error(data.error));
        } else {
          end();
          const { left, right, ...result } = data.result;
          resolve({ left: new Float32Array(left), right: new Float32Array(right), ...result });
        }
      };
      worker.onerror = (event) => {
        end();
        reject(new Error(`the render worker failed: ${event.message ?? 'could not start'}`));
      };
      worker.postMessage({ module: this.module, bytes: copy, options: rest }, [copy.buffer]);
    });
  }

  // The live instrument, made on first use; null in a browser without
  // AudioWorklet (liveMissing says what is missing).
  async live() {
    if (this.liveMissing.length) return null;
    this.livePlayer ??= LivePlayer.create(this.module);
    return this.livePlayer;
  }
}

// The instrument in an AudioWorklet, its output through a volume control to
// the speakers. Notes are posted to the worklet and sound from the start of
// its next render quantum.
class LivePlayer {
  static async create(module) {
    // Suspended until start(): the worklet makes its engine on the audio
    // thread, which would stall a running context for tens of milliseconds.
    const context = new AudioContext({ latencyHint: 'interactive' });
    await context.suspend();
    await context.audioWorklet.addModule(new URL('live_processor.js', import.meta.url));
    const node = new AudioWorkletNode(context, 'plinka', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { module },
    });
    await new Promise((resolve) => { node.port.onmessage = resolve; });
    return new LivePlayer(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    // Many strings together pass full scale; -10 dB leaves room for them.
    this.volume = new GainNode(context, { gain: 10 ** (-10 / 20) });
    node.connect(this.volume).connect(context.destination);
    this.channels = new ChannelSpreader();
    this.waiting = { stats: [], take: [] };
    node.port.onmessage = ({ data }) => {
      const [kind] = Object.keys(data);
      this.waiting[kind].shift()?.(data[kind]);
    };
  }

  get rate() {
    return this.context.sampleRate;
  }

  // Spread chords over channels (the default), or keep the incoming channels.
  get spread() {
    return this.channels.spread;
  }

  set spread(on) {
    this.channels = new ChannelSpreader();
    this.channels.spread = on;
  }

  // Browsers start audio only after a click or key: call from one.
  start() {
    return this.context.resume();
  }

  noteOn(note, channel = 0) {
    const string = this.channels.noteOn(note & 0x7F, channel & 0x0F);
    this.node.port.postMessage((string << 8) | (note & 0x7F));
    return string;
  }

  noteOff(note, channel = 0) {
    this.channels.noteOff(note & 0x7F, channel & 0x0F);
  }

  // A MIDI message as a host hears it: note-ons pluck, a note-on of
  // velocity 0 is the note-off it stands for, the rest Plinka ignores.
  midi([status, note, velocity]) {
    const kind = status & 0xF0;
    if (kind === 0x90 && velocity > 0) this.noteOn(note, status & 0x0F);
    else if (kind === 0x80 || kind === 0x90) this.noteOff(note, status & 0x0F);
  }

  // The next `seconds` of the instrument's output (before the volume), with
  // the frame at which it starts and the plucks it heard.
  record(seconds) {
    const frames = Math.max(1, Math.round(seconds * this.rate));
    this.node.port.postMessage({ record: frames });
    return new Promise((resolve) => this.waiting.take.push(resolve)).then((take) => {
      const plucks = [];
      for (let i = 0; i < take.plucked; ++i) {
        plucks.push({ frame: take.plucks[3 * i], channel: take.plucks[3 * i + 1], note: take.plucks[3 * i + 2] });
      }
      return { left: take.left, right: take.right, rate: this.rate, start: take.start, plucks };
    });
  }

  // Quanta the worklet rendered, gaps between them, its current frame, and
  // the browser's count and length of output underruns where it keeps them.
  stats() {
    this.node.port.postMessage({ stats: true });
    return new Promise((resolve) => this.waiting.stats.push(resolve)).then((stats) => ({
      ...stats,
      underruns: this.context.playbackStats?.underrunEvents ?? null,
      underrunSeconds: this.context.playbackStats?.underrunDuration ?? null,
    }));
  }
}
