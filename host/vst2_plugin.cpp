/*
 * Adapts a VST 2.4 Instance to the Plugin interface. The constructor reads the record's counts and
 * flags and the module's texts once into info_, and it keeps each parameter's starting value as
 * its default. send() turns messages into a VstEvents list held in member buffers, and processing
 * calls go straight to the record. save and restore store either the module's chunk or the program
 * and parameter values, behind a one-byte tag.
 */
#include "host/vst2_plugin.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace plinka::host {

namespace {

// Texts the interface caps at 8 to 64 characters; modules are known to write
// more, so every buffer has room to spare.
constexpr std::size_t kTextRoom = 256;

// Drops the folders and the last extension, though a leading dot stays. "/p/Synth.x.so" gives
// "Synth.x".
std::string fileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Reads the ID from its most significant byte down. If any byte is unprintable, the whole ID is
// written as eight hex digits instead, so ID 1 gives "0x00000001".
std::string fourCharacters(VstInt32 id) {
  const auto bits = static_cast<std::uint32_t>(id);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>(bits >> shift);
    if (!std::isprint(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(bits));
      return hex;
    }
    text += static_cast<char>(c);
  }
  return text;
}

// State as bytes: 'C' and the bank chunk, or 'P', the program and the
// parameter values, each as its four bytes.
constexpr unsigned char kChunkState = 'C';
constexpr unsigned char kValueState = 'P';

// Stores the value's bytes in the machine's own byte order, so saved values read back correctly
// only on a machine of the same order.
template <typename T>
void put(std::vector<unsigned char>& out, T value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

template <typename T>
bool take(const std::vector<unsigned char>& in, std::size_t& at, T& value) {
  // Comparing against the bytes left, rather than adding to `at`, is enough because `at` only ever
  // advances through take and so stays within the vector.
  if (in.size() - at < sizeof value) return false;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

}  // namespace

std::unique_ptr<Vst2Plugin> Vst2Plugin::create(const Module& module, const Settings& settings, std::string& error,
                                               Responder responder) {
  HostSettings hostSettings;
  // The host settings hold the rate as a float, so it is narrowed here.
  hostSettings.sampleRate = static_cast<float>(settings.sampleRate);
  hostSettings.blockSize = settings.blockSize;
  std::unique_ptr<Instance> instance = Instance::create(module, hostSettings, error, std::move(responder));
  if (!instance) return nullptr;
  return std::unique_ptr<Vst2Plugin>(new Vst2Plugin(std::move(instance), settings, module.path()));
}

Vst2Plugin::Vst2Plugin(std::unique_ptr<Instance> instance, const Settings& settings, const std::string& path)
    : instance_(std::move(instance)), settings_(settings) {
  const AEffect* e = instance_->effect();
  info_.format = Format::kVst2;
  info_.location = path;
  info_.name = text(effGetEffectName, 0);
  if (info_.name.empty()) info_.name = text(effGetProductString, 0);
  if (info_.name.empty()) info_.name = fileStem(path);
  info_.id = fourCharacters(e->uniqueID);
  info_.numInputs = std::max(e->numInputs, 0);
  info_.numOutputs = std::max(e->numOutputs, 0);
  info_.numParameters = std::max(e->numParams, 0);
  info_.numPrograms = std::max(e->numPrograms, 0);
  info_.instrument = (e->flags & effFlagsIsSynth) != 0;
  // dispatch takes a non-const pointer, so the can-do text is passed as a local writable array.
  char receive[] = "receiveVstMidiEvent";
  // A module takes MIDI when it is a synth, or when it answers exactly 1 to the can-do. Any other
  // answer counts as no.
  info_.takesMidi = info_.instrument || instance_->dispatch(effCanDo, 0, 0, receive) == 1;
  // Both the flag and the routine pointer are required, because processDouble does nothing when
  // the pointer is missing.
  info_.canDouble = (e->flags & effFlagsCanDoubleReplacing) != 0 && e->processDoubleReplacing;
  // These values are read right after creation, before start, and parameterInfo reports them as
  // defaults.
  for (int i = 0; i < info_.numParameters; ++i) defaults_.push_back(parameter(i));
}

Vst2Plugin::~Vst2Plugin() = default;

std::string Vst2Plugin::text(VstInt32 opcode, VstInt32 index) {
  // The buffer starts zeroed and its last byte is forced to zero. A module that writes an
  // unterminated text within the room still yields a bounded string.
  char buffer[kTextRoom] = {};
  instance_->dispatch(opcode, index, 0, buffer);
  buffer[kTextRoom - 1] = '\0';
  return buffer;
}

void Vst2Plugin::reserveEvents(std::size_t count) {
  // Both buffers only grow, so a shorter send reuses them. The list is the VstEvents header
  // followed by `count` pointers. Those pointers are rewritten after every growth, since resizing
  // events_ may move its elements.
  if (count <= events_.size()) return;
  events_.resize(count);
  list_.assign(offsetof(VstEvents, events) + count * sizeof(VstEvent*), 0);
  auto** pointers = reinterpret_cast<VstEvent**>(list_.data() + offsetof(VstEvents, events));
  for (std::size_t i = 0; i < count; ++i) pointers[i] = reinterpret_cast<VstEvent*>(&events_[i]);
}

void Vst2Plugin::send(const TimedMidi* messages, std::size_t count) {
  if (count == 0) return;
  reserveEvents(count);
  for (std::size_t i = 0; i < count; ++i) {
    VstMidiEvent& e = events_[i];
    // Each event is reset first, so fields that this loop does not set start at zero on every
    // send.
    e = VstMidiEvent{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    // Frames must already be relative to the next call's start. They are narrowed to the event's
    // 32-bit offset.
    e.deltaFrames = static_cast<VstInt32>(messages[i].frame);
    for (int b = 0; b < 3; ++b) e.midiData[b] = static_cast<char>(messages[i].bytes[b]);
  }
  auto* list = reinterpret_cast<VstEvents*>(list_.data());
  // Only the first `count` events are announced; entries beyond them from an earlier, longer send
  // are ignored.
  list->numEvents = static_cast<VstInt32>(count);
  list->reserved = 0;
  instance_->dispatch(effProcessEvents, 0, 0, list);
}

void Vst2Plugin::process(float* const* inputs, float* const* outputs, int frames) {
  instance_->processReplacing(const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
}

void Vst2Plugin::processDouble(double* const* inputs, double* const* outputs, int frames) {
  AEffect* e = instance_->effect();
  // Without a double routine the call does nothing, and the outputs keep whatever they held.
  if (e && e->processDoubleReplacing) {
    e->processDoubleReplacing(e, const_cast<double**>(inputs), const_cast<double**>(outputs), frames);
  }
}

int Vst2Plugin::latency() {
  const AEffect* e = instance_->effect();
  // initialDelay is read from the record on every call, so a value the module changes later is
  // seen.
  return e ? e->initialDelay : 0;
}

int Vst2Plugin::tail() { return static_cast<int>(instance_->dispatch(effGetTailSize)); }

ParameterInfo Vst2Plugin::parameterInfo(int index) {
  ParameterInfo p;
  p.name = text(effGetParamName, index);
  p.label = text(effGetParamLabel, index);
  // An index outside the values read at creation keeps ParameterInfo's default of 0. Minimum and
  // maximum always stay at the struct's 0 and 1.
  if (index >= 0 && static_cast<std::size_t>(index) < defaults_.size()) {
    p.defaultValue = defaults_[static_cast<std::size_t>(index)];
  }
  return p;
}

float Vst2Plugin::parameter(int index) {
  AEffect* e = instance_->effect();
  return e && e->getParameter ? e->getParameter(e, index) : 0.0f;
}

void Vst2Plugin::setParameter(int index, float value) {
  AEffect* e = instance_->effect();
  if (e && e->setParameter) e->setParameter(e, index, value);
}

std::string Vst2Plugin::parameterText(int index) {
  const std::string display = text(effGetParamDisplay, index);
  const std::string label = text(effGetParamLabel, index);
  // Display "-6.0" with label "dB" gives "-6.0 dB". With no label, only the display is returned.
  return label.empty() ? display : display + " " + label;
}

std::string Vst2Plugin::programName(int index) { return text(effGetProgramNameIndexed, index); }

bool Vst2Plugin::setProgram(int index) {
  // An out-of-range index returns false without dispatching anything. Otherwise the change is
  // bracketed by the begin and end calls.
  if (index < 0 || index >= info_.numPrograms) return false;
  instance_->dispatch(effBeginSetProgram);
  instance_->dispatch(effSetProgram, 0, index);
  instance_->dispatch(effEndSetProgram);
  return true;
}

bool Vst2Plugin::save(std::vector<unsigned char>& state) {
  state.clear();
  const AEffect* e = instance_->effect();
  if (!e) return false;
  if (e->flags & effFlagsProgramChunks) {
    void* data = nullptr;
    // The module hands back a pointer to its own chunk memory along with its size. The bytes are
    // copied into state at once, after the 'C' tag.
    const VstIntPtr size = instance_->dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return false;
    state.push_back(kChunkState);
    const auto* bytes = static_cast<const unsigned char*>(data);
    state.insert(state.end(), bytes, bytes + size);
    return true;
  }
  state.push_back(kValueState);
  // The layout is 'P', the current program as four bytes, then four bytes per parameter. Three
  // parameters give 1 + 4 + 12 = 17 bytes.
  put(state, static_cast<std::int32_t>(instance_->dispatch(effGetProgram)));
  for (int i = 0; i < info_.numParameters; ++i) put(state, parameter(i));
  return true;
}

bool Vst2Plugin::restore(const std::vector<unsigned char>& state) {
  if (state.empty() || !instance_->effect()) return false;
  // The chunk is copied so that effSetChunk gets a writable buffer of its own. Any other bytes
  // after the tag go to the module unchecked.
  if (state[0] == kChunkState) {
    // Modules answer effSetChunk as they please; many say 0 when all went well.
    std::vector<unsigned char> chunk(state.begin() + 1, state.end());
    instance_->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
    return true;
  }
  if (state[0] != kValueState) return false;
  std::size_t at = 1;
  std::int32_t program = 0;
  if (!take(state, at, program)) return false;
  // Every value is read before any is applied, so a short state changes nothing. Extra trailing
  // bytes are ignored.
  std::vector<float> values(static_cast<std::size_t>(info_.numParameters));
  for (float& v : values) {
    if (!take(state, at, v)) return false;
  }
  // The program is set before the values, so the saved parameter values are the ones that remain.
  // A program number out of range is skipped, but the values are still applied.
  if (program >= 0 && program < info_.numPrograms) setProgram(program);
  for (int i = 0; i < info_.numParameters; ++i) setParameter(i, values[static_cast<std::size_t>(i)]);
  return true;
}

}  // namespace plinka::host
