// LV2 stand-ins for the host library's tests, one bundle each, built from
// this file with one definition:
//   STANDIN_echo    audio through at the "gain" control; every MIDI event
//                   written into the outputs on its frame (left: its length
//                   in bytes, right: its bytes as one number); counts
//                   note-ons, keeps the count as state and reports it on the
//                   latency port, so a test can read it; checks what the
//                   host promised (block length, atom output capacity) and
//                   answers a broken promise with NaN
//   STANDIN_cv      a CV input it cannot do without
//   STANDIN_worker  needs a feature the host does not offer
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

#if defined(STANDIN_echo)
constexpr const char* kUri = "urn:plinka:standin:echo";
#elif defined(STANDIN_cv)
constexpr const char* kUri = "urn:plinka:standin:cv";
#else
constexpr const char* kUri = "urn:plinka:standin:worker";
#endif
constexpr const char* kNotesKey = "urn:plinka:standin:echo#notes";

enum Port : std::uint32_t { kInL, kInR, kOutL, kOutR, kEvents, kNotify, kGain, kLatency, kCv, kPorts };

struct Standin {
  const LV2_URID_Map* map = nullptr;
  LV2_URID midiEvent = 0, atomInt = 0, atomSequence = 0, notesKey = 0;
  std::int32_t maxBlock = 0;  // 0: the host gave none
  void* ports[kPorts] = {};
  std::int32_t notes = 0;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* s = new (std::nothrow) Standin;
  if (!s) return nullptr;
  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      s->map = static_cast<const LV2_URID_Map*>(features[i]->data);
    }
    if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
  }
  if (!s->map || !options) {
    delete s;
    return nullptr;
  }
  s->midiEvent = s->map->map(s->map->handle, LV2_MIDI__MidiEvent);
  s->atomInt = s->map->map(s->map->handle, LV2_ATOM__Int);
  s->atomSequence = s->map->map(s->map->handle, LV2_ATOM__Sequence);
  s->notesKey = s->map->map(s->map->handle, kNotesKey);
  const LV2_URID maxKey = s->map->map(s->map->handle, LV2_BUF_SIZE__maxBlockLength);
  for (const LV2_Options_Option* o = options; o->key; ++o) {
    if (o->key == maxKey && o->type == s->atomInt) s->maxBlock = *static_cast<const std::int32_t*>(o->value);
  }
  if (s->maxBlock <= 0) {  // a required option missing
    delete s;
    return nullptr;
  }
  return s;
}

void connect(LV2_Handle handle, std::uint32_t port, void* data) {
  if (port < kPorts) static_cast<Standin*>(handle)->ports[port] = data;
}

void run(LV2_Handle handle, std::uint32_t frames) {
  auto* s = static_cast<Standin*>(handle);
  auto* inL = static_cast<const float*>(s->ports[kInL]);
  auto* inR = static_cast<const float*>(s->ports[kInR]);
  auto* outL = static_cast<float*>(s->ports[kOutL]);
  auto* outR = static_cast<float*>(s->ports[kOutR]);
  const float gain = *static_cast<const float*>(s->ports[kGain]);
  auto* notify = static_cast<LV2_Atom_Sequence*>(s->ports[kNotify]);
  // The host must hand the output its whole capacity, at least a sequence's header.
  const bool kept =
      static_cast<std::int32_t>(frames) <= s->maxBlock && notify->atom.size >= sizeof(LV2_Atom_Sequence_Body);
  for (std::uint32_t i = 0; i < frames; ++i) {
    outL[i] = kept ? inL[i] * gain : std::numeric_limits<float>::quiet_NaN();
    outR[i] = kept ? inR[i] * gain : std::numeric_limits<float>::quiet_NaN();
  }
  notify->atom.type = s->atomSequence;
  notify->atom.size = sizeof(LV2_Atom_Sequence_Body);
  notify->body.unit = 0;
  notify->body.pad = 0;

  const auto* events = static_cast<const LV2_Atom_Sequence*>(s->ports[kEvents]);
  LV2_ATOM_SEQUENCE_FOREACH(events, e) {
    if (e->body.type != s->midiEvent || e->time.frames < 0 || e->time.frames >= frames) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(e + 1);
    float code = 0.0f;  // status * 65536 + data1 * 256 + data2: exact in a float
    for (std::uint32_t b = 0; b < e->body.size && b < 3; ++b) {
      code += static_cast<float>(bytes[b]) * std::ldexp(1.0f, 8 * (2 - static_cast<int>(b)));
    }
    outL[e->time.frames] += static_cast<float>(e->body.size);
    outR[e->time.frames] += code;
    if (e->body.size == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) ++s->notes;
  }
  *static_cast<float*>(s->ports[kLatency]) = static_cast<float>(s->notes);
}

void cleanup(LV2_Handle handle) { delete static_cast<Standin*>(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, std::uint32_t,
                      const LV2_Feature* const*) {
  auto* s = static_cast<Standin*>(handle);
  return store(state, s->notesKey, &s->notes, sizeof s->notes, s->atomInt, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         std::uint32_t, const LV2_Feature* const*) {
  auto* s = static_cast<Standin*>(handle);
  std::size_t size = 0;
  std::uint32_t type = 0, flags = 0;
  const void* value = retrieve(state, s->notesKey, &size, &type, &flags);
  if (value && size == sizeof s->notes && type == s->atomInt) std::memcpy(&s->notes, value, sizeof s->notes);
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state = {save, restore};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor kDescriptor = {kUri, instantiate, connect, nullptr, run, nullptr, cleanup, extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
