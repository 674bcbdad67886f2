// A 32-bit float stereo WAV file laid out as plinka-render (through
// libsndfile) writes it: fmt, fact and PAD chunks, then the data. The same
// samples therefore make the same file, byte for byte.

const HEADER_BYTES = 88;

export function wavFile(frames, rate, channels = 2) {
  const dataBytes = frames.length * 4;
  const buffer = new ArrayBuffer(HEADER_BYTES + dataBytes);
  const view = new DataView(buffer);
  const tag = (at, text) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, text.charCodeAt(i)); };
  tag(0, 'RIFF');
  view.setUint32(4, HEADER_BYTES - 8 + dataBytes, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true);  // IEEE float
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * 4, true);
  view.setUint16(32, channels * 4, true);
  view.setUint16(34, 32, true);
  tag(36, 'fact');
  view.setUint32(40, 4, true);
  view.setUint32(44, frames.length / channels, true);
  tag(48, 'PAD ');
  view.setUint32(52, 24, true);  // 24 zero bytes: the data starts at byte 88
  tag(80, 'data');
  view.setUint32(84, dataBytes, true);
  // Little-endian floats, as the data chunk holds them, whatever this machine's order.
  const little = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  if (little) {
    new Float32Array(buffer, HEADER_BYTES).set(frames);
  } else {
    for (let i = 0; i < frames.length; ++i) view.setFloat32(HEADER_BYTES + 4 * i, frames[i], true);
  }
  return buffer;
}
