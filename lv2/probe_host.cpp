/*
 * Supplies an LV2 instance with a URID map and an options list giving maxBlockLength, and builds
 * atom sequences of MIDI events to play it with, both taking their URIDs from the same map. The
 * features point at this object and its members, so a copy would point back at the original;
 * copying is deleted.
 */
#include "lv2/probe_host.h"

#include <cstring>

#include "lv2/atom/util.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/midi/midi.h"

namespace plinka::lv2 {

ProbeHost::ProbeHost(std::int32_t maxBlock) : maxBlock_(maxBlock) {
  map_ = {this, mapCallback};
  options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                 map(LV2_ATOM__Int), &maxBlock_};
  // The all-zero entry ends the options array, since LV2 option lists stop at a key of 0.
  options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  mapFeature_ = {LV2_URID__map, &map_};
  optionsFeature_ = {LV2_OPTIONS__options, options_};
  features_[0] = &mapFeature_;
  features_[1] = &optionsFeature_;
  features_[2] = nullptr;
}

// Ids are list positions plus 1, so 0, which LV2 reserves for no URID, is never returned; the same
// URI always maps to the same id.
LV2_URID ProbeHost::map(const char* uri) {
  for (std::size_t i = 0; i < uris_.size(); ++i)
    if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris_.emplace_back(uri);
  return static_cast<LV2_URID>(uris_.size());
}

LV2_URID ProbeHost::mapCallback(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<ProbeHost*>(handle)->map(uri);
}

// Rounds up to whole 8-byte words and zero-fills them, e.g. 100 bytes become 13 words, a capacity
// of 104.
MidiSequence::MidiSequence(ProbeHost& host, std::size_t bytes)
    : words_(new std::uint64_t[(bytes + 7) / 8]()),
      bytes_((bytes + 7) / 8 * 8),
      sequence_(host.map(LV2_ATOM__Sequence)),
      midi_(host.map(LV2_MIDI__MidiEvent)) {
  clear();
}

void MidiSequence::clear() {
  LV2_Atom_Sequence* s = get();
  s->atom.type = sequence_;
  s->atom.size = sizeof(LV2_Atom_Sequence_Body);
  s->body.unit = 0;
  s->body.pad = 0;
}

bool MidiSequence::add(std::int64_t frame, unsigned char status, unsigned char data1, unsigned char data2) {
  LV2_Atom_Sequence* s = get();
  // Space used is the atom header plus its size; each event takes its header and three MIDI bytes,
  // padded to a multiple of 8.
  const std::size_t used = sizeof(LV2_Atom) + s->atom.size;
  const std::size_t event = lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
  if (used + event > bytes_) return false;
  auto* e = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<unsigned char*>(s) + used);
  e->time.frames = frame;
  e->body.type = midi_;
  e->body.size = 3;
  unsigned char* body = reinterpret_cast<unsigned char*>(e + 1);
  body[0] = status;
  body[1] = data1;
  body[2] = data2;
  s->atom.size += static_cast<std::uint32_t>(event);
  return true;
}

}  // namespace plinka::lv2
