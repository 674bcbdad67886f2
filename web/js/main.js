// The page: the API first (window.plinkaReady, for the page and for tests),
// then the keyboard, the scopes and the file panel on top of it.
import { FilePanel } from './file_panel.js';
import { Keyboard } from './keyboard.js';
import { connectMidi, midiSupported } from './midi_in.js';
import { loadPlinka } from './plinka.js';
import { Scope } from './scope.js';

window.plinkaReady = loadPlinka();

const $ = (id) => document.getElementById(id);

function say(text) {
  $('status').textContent = text;
}

function refuse(text) {
  const box = $('unsupported');
  box.textContent = text;
  box.hidden = false;
}

window.plinkaReady.then(setUp, (error) => {
  say('');
  refuse(error.message);
  for (const control of document.querySelectorAll('main button, main input, main select')) control.disabled = true;
});

async function setUp(plinka) {
  const live = await plinka.live();
  const rate = live ? live.rate : 44100;
  const keyboardChannel = () => Number($('channel').value);
  const keyboard = new Keyboard($('keyboard'), {
    label(note) {
      const p = plinka.pitch(note, rate);
      const cents = `${p.cents > 0 ? '+' : p.cents < 0 ? '−' : '±'}${Math.abs(p.cents)}`;
      return {
        name: p.name,
        detail: cents,
        title: `note ${note}: a string of ${p.period} samples, ${p.hz.toFixed(2)} Hz at ${rate} Hz, ${p.name} ${cents} cents`,
      };
    },
    onDown(note) {
      if (!live) return;
      live.start();
      const string = live.noteOn(note, keyboardChannel());
      keyboard.keys.get(note)?.setAttribute('data-string', string + 1);
    },
    onUp(note) {
      live?.noteOff(note, keyboardChannel());
    },
  });
  const showRange = () => { $('range').textContent = `${keyboard.low}–${keyboard.high}`; };
  keyboard.onRange = showRange;
  showRange();
  $('range-down').addEventListener('click', () => { keyboard.setRange(keyboard.low - 12); showRange(); });
  $('range-up').addEventListener('click', () => { keyboard.setRange(keyboard.low + 12); showRange(); });

  for (let c = 1; c <= 16; ++c) $('channel').append(new Option(String(c), String(c - 1)));

  let output;
  if (live) {
    setUpLive(live, keyboard);
    output = async () => ({ context: live.context, node: live.volume });
  } else {
    refuse(`This browser has no ${plinka.liveMissing.join(' and no ')}, which live playing needs: ` +
      'the keyboard is silent here. MIDI files still render, and their WAV files download.');
    $('keyboard').classList.add('silent');
    let fallback = null;
    output = async () => {
      fallback ??= { context: new AudioContext() };
      fallback.node ??= fallback.context.destination;
      return fallback;
    };
  }
  new FilePanel(plinka, output);
  say(live ? `Ready: playing at ${rate} Hz. Click or touch the keys, or use the computer keyboard.`
    : 'Ready to render MIDI files.');
}

function setUpLive(live, keyboard) {
  const startButton = $('start-audio');
  // Kept in its place when not needed, so that nothing under the player's
  // fingers moves as the sound starts.
  const showState = () => { startButton.style.visibility = live.context.state === 'running' ? 'hidden' : 'visible'; };
  live.context.addEventListener('statechange', showState);
  showState();
  startButton.addEventListener('click', () => live.start());
  // Browsers let audio start on a click or a key; any will do.
  for (const kind of ['pointerdown', 'keydown']) window.addEventListener(kind, () => live.start(), { once: true });

  $('spread').addEventListener('change', (event) => {
    live.spread = event.target.checked;
    keyboard.releaseAll();
    $('channel-choice').hidden = event.target.checked;
  });
  $('volume').addEventListener('input', (event) => {
    const db = Number(event.target.value);
    live.volume.gain.value = 10 ** (db / 20);
    $('volume-value').textContent = `${db} dB`;
  });
  if (midiSupported()) {
    $('midi-button').hidden = false;
    $('midi-button').addEventListener('click', async () => {
      try {
        await connectMidi(live, (names) => {
          $('midi-status').textContent = names.length ? `MIDI: ${names.join(', ')}` : 'MIDI: no inputs connected';
        });
        live.start();
      } catch (error) {
        $('midi-status').textContent = `MIDI: ${error.message}`;
      }
    });
  }
  new Scope(live.context, live.volume, $('meter'), $('spectrogram'));
}

