// A MIDI file opened or dropped on the page: rendered with plinka-render's
// options, with a progress bar; then drawn, played and offered as a WAV.
// A file plinka-render would refuse shows its one-line message, and the page
// goes on as before.

export class FilePanel {
  // output(): the AudioContext and node that playback goes to, made on demand.
  constructor(plinka, output) {
    this.plinka = plinka;
    this.output = output;
    this.$ = (id) => document.getElementById(id);
    this.file = null;      // {name, bytes} of the last file opened
    this.render = null;    // the last render's result
    this.url = null;       // its WAV, for the download link
    this.playing = null;   // the AudioBufferSourceNode playing it
    this.busy = false;
    this.again = false;
    this.listen();
  }

  listen() {
    const $ = this.$;
    $('midi-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      if (file) this.open(file);
    });
    $('render-form').addEventListener('submit', (event) => {
      event.preventDefault();
      if (this.file) this.run();
    });
    $('play').addEventListener('click', () => this.play());
    $('stop').addEventListener('click', () => this.stop());

    const overlay = $('drop-overlay');
    const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    window.addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      overlay.hidden = false;
    });
    window.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) overlay.hidden = true;
    });
    window.addEventListener('drop', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      overlay.hidden = true;
      const [file] = event.dataTransfer.files;
      if (file) this.open(file);
    });
  }

  async open(file) {
    this.file = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    this.$('render').disabled = false;
    await this.run();
  }

  options() {
    const $ = this.$;
    const options = { rate: $('rate').value.trim(), block: $('block').value.trim(), tail: $('tail').value.trim() };
    if (document.querySelector('input[name=level]:checked').value === 'normalize') {
      options.normalize = $('normalize').value.trim();
    } else {
      options.gain = $('gain').value.trim();
    }
    return options;
  }

  async run() {
    if (this.busy) {
      this.again = true;  // rendered as soon as the current render ends
      return;
    }
    const $ = this.$;
    this.busy = true;
    this.stop();
    $('render').disabled = true;
    $('file-error').hidden = true;
    $('warnings').replaceChildren();
    const progress = $('progress');
    progress.value = 0;
    progress.hidden = false;
    const { name, bytes } = this.file;
    const started = performance.now();
    try {
      const render = await this.plinka.renderMidi(bytes, {
        ...this.options(), name, onProgress: (fraction) => { progress.value = fraction; },
      });
      this.show(render, name, (performance.now() - started) / 1000);
    } catch (error) {
      $('file-error').textContent = error.message;
      $('file-error').hidden = false;
      $('result').hidden = true;
    } finally {
      progress.hidden = true;
      $('render').disabled = false;
      this.busy = false;
    }
    if (this.again) {
      this.again = false;
      await this.run();
    }
  }

  show(render, name, seconds) {
    const $ = this.$;
    this.render = render;
    for (const warning of render.warnings) {
      const item = document.createElement('li');
      item.textContent = `warning: ${warning}`;
      $('warnings').append(item);
    }
    const duration = render.left.length / render.rate;
    const decibels = (v, unit) => `${v >= 0 ? '+' : ''}${v.toFixed(1)} ${unit}`;
    const dbfs = (v) => (v > 0 ? decibels(20 * Math.log10(v), 'dBFS') : '-inf dBFS');
    const gain = render.gain !== 1 ? ` (gain ${decibels(20 * Math.log10(render.gain), 'dB')})` : '';
    $('summary').textContent = `${name}: ${duration.toFixed(2)} s, 2 ch, ${render.rate} Hz, 32-bit float; ` +
      `peak ${dbfs(render.peak)}${gain}; rendered in ${seconds.toFixed(1)} s`;
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = URL.createObjectURL(new Blob([render.wav], { type: 'audio/wav' }));
    $('download').href = this.url;
    $('download').download = `${name.replace(/\.(midi?|smf)$/i, '')}.wav`;
    $('result').hidden = false;
    this.drawWaveform();
  }

  // Each side's smallest and largest sample under every column of pixels,
  // the left side above, the right below, full scale at the lanes' edges.
  drawWaveform(playhead = null) {
    const canvas = this.$('waveform');
    const g = canvas.getContext('2d');
    const { width, height } = canvas;
    g.fillStyle = '#14161a';
    g.fillRect(0, 0, width, height);
    const { left, right } = this.render;
    const lane = height / 2;
    [left, right].forEach((samples, side) => {
      const middle = lane * side + lane / 2;
      const per = samples.length / width;
      g.fillStyle = side ? '#74c0fc' : '#63e6be';
      for (let x = 0; x < width; ++x) {
        let low = 0;
        let high = 0;
        const end = Math.min(samples.length, Math.ceil((x + 1) * per));
        for (let i = Math.floor(x * per); i < end; ++i) {
          const v = samples[i];
          if (v < low) low = v;
          if (v > high) high = v;
        }
        const top = middle - Math.min(1, high) * (lane / 2);
        const bottom = middle - Math.max(-1, low) * (lane / 2);
        g.fillRect(x, top, 1, Math.max(1, bottom - top));
      }
    });
    if (playhead !== null) {
      g.fillStyle = '#fff';
      g.fillRect(Math.round(playhead * width), 0, 1, height);
    }
  }

  async play() {
    this.stop();
    const { context, node } = await this.output();
    await context.resume();
    const { left, right, rate } = this.render;
    let buffer;
    try {
      buffer = new AudioBuffer({ numberOfChannels: 2, length: left.length, sampleRate: rate });
    } catch {
      this.$('summary').textContent += `. This browser cannot play ${rate} Hz; the download can be played elsewhere.`;
      return;
    }
    buffer.copyToChannel(left, 0);
    buffer.copyToChannel(right, 1);
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(node);
    source.onended = () => {
      if (this.playing === source) this.stop();
    };
    const startedAt = context.currentTime;
    source.start();
    this.playing = source;
    this.$('stop').disabled = false;
    const duration = left.length / rate;
    const follow = () => {
      if (this.playing !== source) return;
      this.drawWaveform(Math.min(1, (context.currentTime - startedAt) / duration));
      requestAnimationFrame(follow);
    };
    requestAnimationFrame(follow);
  }

  stop() {
    if (!this.playing) return;
    const source = this.playing;
    this.playing = null;
    source.onended = null;
    source.stop();
    this.$('stop').disabled = true;
    this.drawWaveform();
  }
}
