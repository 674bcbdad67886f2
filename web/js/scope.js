// What the output looks like: a level meter for each side (peak, in dBFS,
// with the last second's highest held) and a scrolling spectrogram on a
// logarithmic frequency axis. Both read AnalyserNodes on the main thread;
// the audio thread does nothing for them.

const FLOOR_DB = -60;
const TOP_DB = 12;  // many strings together pass full scale

export class Scope {
  constructor(context, source, meterCanvas, spectrogramCanvas) {
    this.meter = meterCanvas;
    this.spectrogram = spectrogramCanvas;
    const splitter = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
    source.connect(splitter);
    this.sides = [0, 1].map((output) => {
      const analyser = new AnalyserNode(context, { fftSize: 2048 });
      splitter.connect(analyser, output);
      return { analyser, samples: new Float32Array(analyser.fftSize), held: FLOOR_DB, heldAt: 0 };
    });
    this.spectrum = new AnalyserNode(context, { fftSize: 8192, smoothingTimeConstant: 0, minDecibels: -110, maxDecibels: -20 });
    source.connect(this.spectrum);
    this.bins = new Uint8Array(this.spectrum.frequencyBinCount);
    this.rate = context.sampleRate;
    this.column = this.spectrogram.getContext('2d').createImageData(1, this.spectrogram.height);
    this.rowBins = this.mapRows();
    this.peaks = [FLOOR_DB, FLOOR_DB];
    const tick = (time) => {
      this.draw(time);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // The highest level of each side since the last call, in dBFS.
  levels() {
    return this.peaks.slice();
  }

  // Spectrogram rows from 20 Hz to 10 kHz on a log scale, each to its FFT
  // bin; the frequencies marked beside it, where their rows are.
  mapRows() {
    const rows = this.spectrogram.height;
    const binHz = this.rate / this.spectrum.fftSize;
    const top = Math.min(10000, this.rate / 2);
    const rowOf = (hz) => (rows - 1) * (1 - Math.log(hz / 20) / Math.log(top / 20));
    const axis = this.spectrogram.parentElement.querySelector('.axis');
    if (axis) {
      axis.replaceChildren(...[50, 100, 200, 500, 1000, 2000, 5000].filter((hz) => hz < top).map((hz) => {
        const mark = document.createElement('span');
        mark.textContent = hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`;
        mark.style.top = `${(100 * rowOf(hz)) / rows}%`;
        return mark;
      }));
    }
    return Array.from({ length: rows }, (_, row) => {
      const hz = 20 * (top / 20) ** ((rows - 1 - row) / (rows - 1));
      return Math.min(this.bins.length - 1, Math.round(hz / binHz));
    });
  }

  draw(time) {
    this.drawMeter(time);
    this.drawSpectrogram();
  }

  drawMeter(time) {
    const g = this.meter.getContext('2d');
    const { width, height } = this.meter;
    g.fillStyle = '#14161a';
    g.fillRect(0, 0, width, height);
    const y = (db) => height * (1 - (Math.max(FLOOR_DB, Math.min(TOP_DB, db)) - FLOOR_DB) / (TOP_DB - FLOOR_DB));
    const barWidth = (width - 24) / 2;
    this.sides.forEach((side, i) => {
      side.analyser.getFloatTimeDomainData(side.samples);
      let peak = 0;
      for (const v of side.samples) peak = Math.max(peak, Math.abs(v));
      const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
      this.peaks[i] = db;
      if (db >= side.held || time - side.heldAt > 1000) {
        side.held = db;
        side.heldAt = time;
      }
      const x = 2 + i * (barWidth + 2);
      const gradient = g.createLinearGradient(0, height, 0, 0);
      gradient.addColorStop(0, '#2f9e44');
      gradient.addColorStop((0 - 6 - FLOOR_DB) / (TOP_DB - FLOOR_DB), '#f2c94c');
      gradient.addColorStop((0 - FLOOR_DB) / (TOP_DB - FLOOR_DB), '#e03131');
      g.fillStyle = gradient;
      g.fillRect(x, y(db), barWidth, height - y(db));
      g.fillStyle = side.held > 0 ? '#ff6b6b' : '#e9ecef';
      g.fillRect(x, y(side.held) - 1, barWidth, 2);
    });
    g.font = '10px sans-serif';
    g.textAlign = 'right';
    for (const mark of [6, 0, -12, -24, -36, -48]) {
      g.fillStyle = 'rgb(20 22 26 / 60%)';
      g.fillRect(2, y(mark), width - 26, 1);
      g.fillStyle = mark === 0 ? '#ff8787' : '#adb5bd';
      g.fillText(mark > 0 ? `+${mark}` : `${mark}`, width - 2, y(mark) + 3);
    }
  }

  drawSpectrogram() {
    const g = this.spectrogram.getContext('2d');
    const { width, height } = this.spectrogram;
    g.drawImage(this.spectrogram, -1, 0);
    this.spectrum.getByteFrequencyData(this.bins);
    const pixels = this.column.data;
    for (let row = 0; row < height; ++row) {
      const [r, gr, b] = heat(this.bins[this.rowBins[row]] / 255);
      pixels[4 * row] = r;
      pixels[4 * row + 1] = gr;
      pixels[4 * row + 2] = b;
      pixels[4 * row + 3] = 255;
    }
    g.putImageData(this.column, width - 1, 0);
  }
}

// The canvas's own dark at silence, through red to pale yellow.
function heat(v) {
  const t = Math.max(0, Math.min(1, v));
  return [Math.round(20 + 235 * Math.min(1, 1.6 * t)), Math.round(22 + 233 * Math.max(0, 1.8 * t - 0.8)),
    Math.round(26 + 60 * Math.min(t, 1 - t) + 160 * Math.max(0, t - 0.85))];
}
