// The on-screen keyboard (mouse, pen and touch, several fingers at once) and
// the computer keyboard in the two-row layout soft synths use: the bottom row
// from Z plays the lowest C of the range upwards, the top row from Q an
// octave higher. Physical key positions are used, so any layout works.
import { isBlackKey, noteName } from './pitch.js';

const BOTTOM_ROW = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM',
  'Comma', 'KeyL', 'Period', 'Semicolon', 'Slash'];
const TOP_ROW = ['KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6', 'KeyY', 'Digit7',
  'KeyU', 'KeyI', 'Digit9', 'KeyO', 'Digit0', 'KeyP', 'BracketLeft', 'Equal', 'BracketRight'];

export const KEYS_SHOWN = 44;  // 84 to 127 by default: where Plinka sounds from 64 Hz up

export class Keyboard {
  // onDown(note) and onUp(note) play; label(note) gives {name, detail, title}.
  constructor(container, { low = 84, onDown, onUp, label }) {
    this.container = container;
    this.onDown = onDown;
    this.onUp = onUp;
    this.label = label;
    this.pointers = new Map();   // pointer id -> note under it
    this.computer = new Map();   // key code -> note it plays
    this.setRange(low);
    this.listen();
  }

  get high() {
    return Math.min(127, this.low + KEYS_SHOWN - 1);
  }

  // The lowest key, moved by octaves from C; the computer rows follow it.
  setRange(low) {
    this.low = Math.max(0, Math.min(low, 96));
    this.releaseAll();
    this.draw();
  }

  draw() {
    this.container.replaceChildren();
    this.keys = new Map();
    let white = 0;
    for (let note = this.low; note <= this.high; ++note) {
      const key = document.createElement('div');
      const black = isBlackKey(note);
      key.className = black ? 'key black' : 'key white';
      key.dataset.note = note;
      const { name, detail, title } = this.label(note);
      key.title = title;
      key.setAttribute('role', 'button');
      key.setAttribute('aria-label', `${noteName(note)}: ${title}`);
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = note;
      const sound = document.createElement('span');
      sound.className = 'sound';
      sound.textContent = name;
      const cents = document.createElement('span');
      cents.className = 'cents';
      cents.textContent = detail;
      key.append(number, sound, cents);
      if (black) key.style.setProperty('--at', white);
      else white += 1;
      this.container.append(key);
      this.keys.set(note, key);
    }
    this.container.style.setProperty('--whites', white);
  }

  relabel() {
    for (const [note, key] of this.keys) {
      const { name, detail, title } = this.label(note);
      key.title = title;
      key.querySelector('.sound').textContent = name;
      key.querySelector('.cents').textContent = detail;
    }
  }

  press(note) {
    this.keys.get(note)?.classList.add('down');
    this.onDown(note);
  }

  release(note) {
    this.keys.get(note)?.classList.remove('down');
    this.onUp(note);
  }

  releaseAll() {
    for (const note of this.pointers.values()) if (note !== null) this.release(note);
    for (const note of this.computer.values()) this.release(note);
    this.pointers.clear();
    this.computer.clear();
  }

  noteAt(x, y) {
    const key = document.elementFromPoint(x, y)?.closest('.key');
    return key && this.container.contains(key) ? Number(key.dataset.note) : null;
  }

  listen() {
    const box = this.container;
    // Each pointer plays the key under it, and a new one as it slides onto it.
    box.addEventListener('pointerdown', (event) => {
      const note = this.noteAt(event.clientX, event.clientY);
      if (note === null) return;
      event.preventDefault();
      // Every move and the release come here, wherever the pointer goes;
      // the key under it is looked up by position, so sliding still works.
      box.setPointerCapture(event.pointerId);
      this.pointers.set(event.pointerId, note);
      this.press(note);
    });
    box.addEventListener('pointermove', (event) => {
      if (!this.pointers.has(event.pointerId)) return;
      const note = this.noteAt(event.clientX, event.clientY);
      const was = this.pointers.get(event.pointerId);
      if (note === was) return;
      if (was !== null) this.release(was);
      this.pointers.set(event.pointerId, note);
      if (note !== null) this.press(note);
    });
    const lift = (event) => {
      if (!this.pointers.has(event.pointerId)) return;
      const note = this.pointers.get(event.pointerId);
      this.pointers.delete(event.pointerId);
      if (note !== null) this.release(note);
    };
    box.addEventListener('pointerup', lift);
    box.addEventListener('pointercancel', lift);
    box.addEventListener('contextmenu', (event) => event.preventDefault());

    window.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || typing(event.target)) return;
      if (event.code === 'ArrowLeft' || event.code === 'ArrowRight') {
        event.preventDefault();
        this.setRange(this.low + (event.code === 'ArrowLeft' ? -12 : 12));
        this.onRange?.(this.low);
        return;
      }
      const note = this.computerNote(event.code);
      if (note === null || event.repeat) return;
      event.preventDefault();
      if (this.computer.has(event.code)) return;
      this.computer.set(event.code, note);
      this.press(note);
    });
    window.addEventListener('keyup', (event) => {
      const note = this.computer.get(event.code);
      if (note === undefined) return;
      this.computer.delete(event.code);
      this.release(note);
    });
    window.addEventListener('blur', () => this.releaseAll());
  }

  computerNote(code) {
    const base = this.low + ((12 - (this.low % 12)) % 12);  // the lowest C shown
    let offset = BOTTOM_ROW.indexOf(code);
    if (offset < 0) {
      offset = TOP_ROW.indexOf(code);
      if (offset >= 0) offset += 12;
    }
    const note = base + offset;
    return offset < 0 || note > 127 ? null : note;
  }
}

function typing(target) {
  return target instanceof HTMLElement && target.matches('input:not([type=checkbox]):not([type=radio]):not([type=range]), select, textarea');
}
