// Which of the sixteen strings a key plays. Plinka has one string per MIDI
// channel, so in "spread" mode every held key gets a channel of its own and a
// chord rings. A new key takes, among the channels no held key has, the one
// plucked longest ago (its string has decayed most); when all sixteen are
// held, the one held longest. In "keep" mode a note plays on the channel it
// came in on, as in a host.

export const CHANNELS = 16;

export class ChannelSpreader {
  constructor() {
    this.spread = true;
    this.held = new Map();  // key (incoming channel and note) -> the channel it plays
    this.order = [];        // channels by their last pluck, the oldest first
    for (let c = 0; c < CHANNELS; ++c) this.order.push(c);
  }

  // The channel for a note-on of `note` arriving on `channel`.
  noteOn(note, channel) {
    if (!this.spread) return channel;
    const key = channel * 128 + note;
    this.held.delete(key);  // the same key again (MIDI allows it): it moves on
    const taken = new Set(this.held.values());
    const chosen = this.order.find((c) => !taken.has(c)) ?? this.order[0];
    for (const [k, c] of this.held) if (c === chosen) this.held.delete(k);
    this.held.set(key, chosen);
    this.order.splice(this.order.indexOf(chosen), 1);
    this.order.push(chosen);
    return chosen;
  }

  // A key let go: its string rings on, and its channel is free again.
  noteOff(note, channel) {
    if (this.spread) this.held.delete(channel * 128 + note);
  }
}
