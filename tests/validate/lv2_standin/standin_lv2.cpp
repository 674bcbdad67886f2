// Stand-in LV2 plug-ins for the validator's tests: one small, well-behaved
// instrument (a decaying sine per note-on from the frame it arrives on, the
// inputs passed through at the gain control's level), built once as it is and
// once per broken contract, chosen by a compile definition:
//   STANDIN_good              keeps every contract
//   STANDIN_nan_output        a NaN in the output 100 frames after a note-on
//   STANDIN_unwritten_output  never writes its second output
//   STANDIN_crash_in_process  a segmentation fault once 1000 frames are played
//   STANDIN_breaks_in_place   reads an input after writing the output it shares
//   STANDIN_in_place_broken   the same, but says so (lv2:inPlaceBroken)
//   STANDIN_changes_fp_state  leaves flush-to-zero set after run()
// Its Turtle (standin.ttl.in) gives each the URI urn:plinka:test:standin:KIND.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(STANDIN_changes_fp_state)
#include <xmmintrin.h>
#endif

#if !defined(STANDIN_URI)
#error "STANDIN_URI names the plug-in"
#endif

namespace {

enum Port : std::uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kMidi, kGain, kDecay, kPorts };

struct StandIn {
  const float* in[2] = {};
  float* out[2] = {};
  const LV2_Atom_Sequence* midi = nullptr;
  const float* gain = nullptr;
  const float* decay = nullptr;
  LV2_URID midiEvent = 0;
  double rate = 44100.0;
  double phase = 0.0, step = 0.0;
  float level = 0.0f;
  long long position = 0, noteAt = -1;
};

// The crash is raised rather than made, so that sanitizers, which would
// report a null write and exit, let the signal through as a host sees it.
[[maybe_unused]] void crash() { std::raise(SIGSEGV); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
  }
  if (!map) return nullptr;
  StandIn* s = new (std::nothrow) StandIn;
  if (!s) return nullptr;
  s->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  s->rate = rate;
  return s;
}

void connect(LV2_Handle h, std::uint32_t port, void* data) {
  StandIn* s = static_cast<StandIn*>(h);
  switch (port) {
    case kInLeft: case kInRight: s->in[port - kInLeft] = static_cast<const float*>(data); break;
    case kOutLeft: case kOutRight: s->out[port - kOutLeft] = static_cast<float*>(data); break;
    case kMidi: s->midi = static_cast<const LV2_Atom_Sequence*>(data); break;
    case kGain: s->gain = static_cast<const float*>(data); break;
    case kDecay: s->decay = static_cast<const float*>(data); break;
    default: break;
  }
}

void activate(LV2_Handle) {}

void noteOn(StandIn* s, const std::uint8_t* msg, std::uint32_t size, long long at) {
  if (size < 3 || (msg[0] & 0xF0) != 0x90 || (msg[2] & 0x7F) == 0) return;
  s->step = 440.0 * std::pow(2.0, ((msg[1] & 0x7F) - 69) / 12.0) / s->rate;
  s->level = 0.25f;
  s->noteAt = at;
}

// Frames [from, to) of the call.
void render(StandIn* s, std::uint32_t from, std::uint32_t to) {
  const float gain = s->gain ? std::fmin(std::fmax(*s->gain, 0.0f), 1.0f) : 0.5f;
  const float decayControl = s->decay ? std::fmin(std::fmax(*s->decay, 0.0f), 1.0f) : 0.5f;
  // The level falls by half in 0.05 s to 1 s, whatever the rate.
  const float decay = static_cast<float>(std::pow(0.5, 1.0 / ((0.05 + 0.95 * decayControl) * s->rate)));
  for (std::uint32_t i = from; i < to; ++i) {
    const float tone = s->level * static_cast<float>(std::sin(6.283185307179586 * s->phase));
    s->phase += s->step;
    s->phase -= std::floor(s->phase);
    s->level *= decay;
    if (s->level < 1e-20f) s->level = 0.0f;
    for (int c = 0; c < 2; ++c) {
      float out = s->in[c][i] * gain + tone;
      if (std::fabs(out) < 1e-30f) out = 0.0f;  // no subnormal ever leaves
#if defined(STANDIN_nan_output)
      if (s->noteAt >= 0 && s->position + i == s->noteAt + 100) out = std::nanf("");
#endif
#if defined(STANDIN_unwritten_output)
      if (c == 1) continue;
#endif
#if defined(STANDIN_breaks_in_place) || defined(STANDIN_in_place_broken)
      // Channel 1 reads input 0 after output 0 (the same memory in place) was written.
      if (c == 1) out = s->in[0][i] * gain + tone;
#endif
      s->out[c][i] = out;
    }
  }
}

void run(LV2_Handle h, std::uint32_t frames) {
  StandIn* s = static_cast<StandIn*>(h);
#if defined(STANDIN_crash_in_process)
  if (s->position + frames >= 1000) crash();
#endif
  std::uint32_t done = 0;
  if (s->midi) {
    LV2_ATOM_SEQUENCE_FOREACH(s->midi, ev) {
      if (ev->body.type != s->midiEvent) continue;
      // Events outside the call, or out of order, count from where the call is.
      const auto at = static_cast<std::uint32_t>(
          std::fmin(std::fmax(static_cast<double>(ev->time.frames), static_cast<double>(done)), frames));
      render(s, done, at);
      done = at;
      noteOn(s, reinterpret_cast<const std::uint8_t*>(ev + 1), ev->body.size, s->position + at);
    }
  }
  render(s, done, frames);
  s->position += frames;
#if defined(STANDIN_changes_fp_state)
  _mm_setcsr(_mm_getcsr() | 0x8000);
#endif
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle h) { delete static_cast<StandIn*>(h); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {STANDIN_URI, instantiate, connect, activate, run, deactivate, cleanup,
                                    extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
