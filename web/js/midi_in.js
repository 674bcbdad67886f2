// Web MIDI inputs, where the browser offers them: every input's messages go
// to the live instrument as a host would send them. Asked for only on a click,
// since browsers ask the user's leave for MIDI access.

export function midiSupported() {
  return typeof navigator.requestMIDIAccess === 'function';
}

// Listens to every input, now and as they are plugged in; tells `show` the
// names of the inputs in use.
export async function connectMidi(live, show) {
  const access = await navigator.requestMIDIAccess();
  const attach = () => {
    const names = [];
    for (const input of access.inputs.values()) {
      input.onmidimessage = (event) => live.midi(event.data);
      names.push(input.name);
    }
    show(names);
  };
  access.onstatechange = attach;
  attach();
}
