/*
 * Wraps one lilv instance of the library's plug-in behind the Plugin interface. create runs
 * describePorts, which sorts ports into audio, control and atom lists and fills info_, then
 * checkNeeds, which refuses features and options the host does not give, then makeFeatures. Only
 * after that does it instantiate and connect the buffers the object owns. send queues MIDI in
 * pending_, and process connects the caller's audio, turns pending_ into an atom sequence and
 * runs. Presets and state pass through lilv under the library's world mutex, with port values
 * found by symbol in controls_.
 */
#include "host/lv2_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plinka::host {

namespace {

// Atom buffers hold at least this many bytes: room for 340 messages in one
// call before the MIDI input's has to grow.
constexpr std::size_t kAtomBytes = 8192;

// Bytes of the message a status byte starts; 0 for what three bytes cannot
// carry (a data byte where the status belongs, system exclusive).
std::uint32_t midiLength(unsigned char status) {
  // Channel messages go by their top bits. 0x80–0xBF and 0xE0–0xEF carry two data bytes, so 0x90
  // (note on) gives 3, and 0xC0–0xDF carry one, so 0xC5 (program change) gives 2.
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  // Among system messages, 0xF1 and 0xF3 have one data byte and 0xF2 has two. 0xF0 and 0xF7 bound
  // system exclusive, so they give 0, and the rest are a lone status byte.
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF0:
    case 0xF7:
      return 0;
    default:
      return 1;
  }
}

// An upper bound: the 16-byte sequence header plus, per message, a 16-byte event header and a body
// of at most three bytes padded to 8. For 340 messages that is 16 + 340 × 24 = 8176, within
// kAtomBytes.
std::size_t sequenceBytes(std::size_t messages) {
  return sizeof(LV2_Atom_Sequence) + messages * (sizeof(LV2_Atom_Event) + 8);
}

// Takes ownership: the text is copied out before the node is freed, and a null node gives an empty
// string.
std::string nodeText(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

// The LV2 features a host may be asked for that need nothing from it.
bool promiseOnly(const std::string& uri) {
  return uri == LV2_CORE__hardRTCapable || uri == LV2_CORE__inPlaceBroken || uri == LV2_CORE__isLive;
}

}  // namespace

// minBlock_ stays 0, maxBlock_ and nominalBlock_ take the block size raised to at least 1, and
// sequenceSize_ is kAtomBytes. Types are mapped through the library-wide map, so the comparisons
// in setPortValue and writeSequences use the plug-in's own numbers.
Lv2Plugin::Lv2Plugin(Lv2Library& library, const Settings& settings)
    : library_(library),
      settings_(settings),
      sampleRate_(static_cast<float>(settings.sampleRate)),
      maxBlock_(std::max(settings.blockSize, 1)),
      nominalBlock_(std::max(settings.blockSize, 1)),
      sequenceSize_(static_cast<std::int32_t>(kAtomBytes)) {
  UridMap& u = library.urids();
  floatType_ = u.map(LV2_ATOM__Float);
  doubleType_ = u.map(LV2_ATOM__Double);
  intType_ = u.map(LV2_ATOM__Int);
  longType_ = u.map(LV2_ATOM__Long);
  boolType_ = u.map(LV2_ATOM__Bool);
  sequenceType_ = u.map(LV2_ATOM__Sequence);
  chunkType_ = u.map(LV2_ATOM__Chunk);
  midiType_ = u.map(LV2_MIDI__MidiEvent);
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::create(Lv2Library& library, const Settings& settings, std::string& error) {
  // Built on the heap before any feature is made, so the option and feature pointers into its
  // fields stay valid for the instance's life.
  std::unique_ptr<Lv2Plugin> self(new Lv2Plugin(library, settings));
  if (!self->describePorts(error) || !self->checkNeeds(error)) return nullptr;
  // The feature array is passed to instantiation, so it must exist first; ports can only be
  // connected once an instance exists.
  self->makeFeatures();
  self->instance_ = lilv_plugin_instantiate(library.plugin(), settings.sampleRate, self->features_);
  if (!self->instance_) {
    // The rate is truncated to whole hertz in the message, so 44100.0 gives "44100 Hz".
    error = "the plug-in's instantiate() failed at " + std::to_string(static_cast<int>(settings.sampleRate)) + " Hz";
    return nullptr;
  }
  self->connectFixedPorts();
  error.clear();
  return self;
}

Lv2Plugin::~Lv2Plugin() {
  // instance_ is null when create failed at or before instantiation, leaving nothing to deactivate
  // or free.
  if (!instance_) return;
  stop();
  // Freeing may unload the plug-in's library, which lilv keeps in the world.
  std::lock_guard<std::mutex> lock(library_.worldMutex());
  lilv_instance_free(instance_);
}

// Every port must be one this host can feed, or one the plug-in lets go
// unconnected.
bool Lv2Plugin::describePorts(std::string& error) {
  const LilvPlugin* p = library_.plugin();
  const Lv2Nodes& n = library_.nodes();
  const std::uint32_t count = lilv_plugin_get_num_ports(p);
  // Indexed by port number, so controls_[i] is port i's value; entries for other kinds of port
  // stay 0.
  controls_.assign(count, 0.0f);
  const int latency = lilv_plugin_has_latency(p) ? static_cast<int>(lilv_plugin_get_latency_port_index(p)) : -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
    symbols_[symbol] = i;
    const bool input = lilv_port_is_a(p, port, n.inputPort);
    const bool output = lilv_port_is_a(p, port, n.outputPort);
    const bool optional = lilv_port_has_property(p, port, n.connectionOptional);
    const std::string which = "port " + std::to_string(i) + " (" + symbol + ")";
    // Equal flags mean the port claims both directions or neither. An optional port of that sort
    // is skipped and stays connected to null.
    if (input == output) {
      if (optional) continue;
      error = which + " is neither an input nor an output";
      return false;
    }
    if (lilv_port_is_a(p, port, n.audioPort)) {
      (input ? audioIns_ : audioOuts_).push_back(i);
    } else if (lilv_port_is_a(p, port, n.controlPort)) {
      // Recorded before outputs are dropped on the next line, since the latency port may be an
      // output.
      if (static_cast<int>(i) == latency) latencyPort_ = latency;
      if (!input) continue;
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(p, port, &def, &min, &max);
      ParameterInfo info;
      info.name = nodeText(lilv_port_get_name(p, port));
      // Missing bounds fall back to 0 and 1, and a missing default to the minimum. A port giving
      // only a maximum of 10 reads 0 to 10, with default 0.
      info.minimum = min ? lilv_node_as_float(min) : 0.0f;
      info.maximum = max ? lilv_node_as_float(max) : 1.0f;
      info.defaultValue = def ? lilv_node_as_float(def) : info.minimum;
      for (LilvNode* node : {def, min, max}) lilv_node_free(node);
      // The unit's symbol is looked up in the world and becomes the label parameterText appends.
      if (LilvNode* unit = lilv_port_get(p, port, n.unit)) {
        info.label = nodeText(lilv_world_get(library_.world(), unit, n.unitSymbol, nullptr));
        lilv_node_free(unit);
      }
      controls_[i] = info.defaultValue;
      parameterPorts_.push_back(i);
      parameters_.push_back(info);
    } else if (lilv_port_is_a(p, port, n.atomPort)) {
      // Room is kAtomBytes, or the port's stated minimum if larger; a negative minimum counts as
      // 0.
      std::size_t bytes = kAtomBytes;
      if (LilvNode* minimum = lilv_port_get(p, port, n.minimumSize)) {
        bytes = std::max(bytes, static_cast<std::size_t>(std::max(lilv_node_as_int(minimum), 0)));
        lilv_node_free(minimum);
      }
      // Only the first atom input supporting MIDI events takes messages. midiAtom_ indexes atoms_,
      // not the plug-in's ports.
      if (input && midiAtom_ < 0 && lilv_port_supports_event(p, port, n.midiEvent)) {
        midiAtom_ = static_cast<int>(atoms_.size());
      }
      // Bytes are rounded up to whole 64-bit words, so 10001 bytes gives 1251 words, which is
      // 10008 bytes.
      atoms_.push_back({i, input, std::vector<std::uint64_t>((bytes + 7) / 8)});
    } else if (!optional) {
      error = which + (lilv_port_is_a(p, port, n.cvPort) ? " is a CV port" : " is of a kind") +
              ", which this host cannot connect (it plays audio, control and atom ports)";
      return false;
    }
  }

  info_.format = Format::kLv2;
  info_.location = library_.location();
  info_.name = nodeText(lilv_plugin_get_name(p));
  info_.id = lilv_node_as_uri(lilv_plugin_get_uri(p));
  info_.numInputs = static_cast<int>(audioIns_.size());
  info_.numOutputs = static_cast<int>(audioOuts_.size());
  info_.numParameters = static_cast<int>(parameterPorts_.size());
  info_.numPrograms = static_cast<int>(library_.presets().size());
  info_.instrument = lilv_world_ask(library_.world(), lilv_plugin_get_uri(p), n.rdfType, n.instrumentPlugin);
  info_.takesMidi = midiAtom_ >= 0;
  info_.canDouble = false;
  LilvNode* inPlaceBroken = lilv_new_uri(library_.world(), LV2_CORE__inPlaceBroken);
  info_.inPlaceBroken = lilv_plugin_has_feature(p, inPlaceBroken);
  lilv_node_free(inPlaceBroken);
  if (info_.numOutputs < 1) {
    error = "the plug-in has no audio outputs";
    return false;
  }
  return true;
}

// Required features and options this host does not give are refused here,
// by name, rather than left to the plug-in's instantiate().
bool Lv2Plugin::checkNeeds(std::string& error) {
  const LilvPlugin* p = library_.plugin();
  // These are the four features makeFeatures puts in features_. The promise-only ones pass too.
  const std::string offered[] = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                 LV2_BUF_SIZE__boundedBlockLength};
  LilvNodes* required = lilv_plugin_get_required_features(p);
  LILV_FOREACH(nodes, i, required) {
    const std::string uri = lilv_node_as_uri(lilv_nodes_get(required, i));
    if (promiseOnly(uri) || std::find(std::begin(offered), std::end(offered), uri) != std::end(offered)) continue;
    error = "needs the LV2 feature " + uri + ", which this host does not offer";
    lilv_nodes_free(required);
    return false;
  }
  lilv_nodes_free(required);

  // These are the five options makeFeatures fills in options_[0] to options_[4].
  const std::string given[] = {LV2_PARAMETERS__sampleRate, LV2_BUF_SIZE__minBlockLength,
                               LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength,
                               LV2_BUF_SIZE__sequenceSize};
  LilvNodes* options =
      lilv_world_find_nodes(library_.world(), lilv_plugin_get_uri(p), library_.nodes().requiredOption, nullptr);
  LILV_FOREACH(nodes, i, options) {
    const std::string uri = lilv_node_as_uri(lilv_nodes_get(options, i));
    if (std::find(std::begin(given), std::end(given), uri) != std::end(given)) continue;
    error = "needs the LV2 option " + uri + ", which this host does not give";
    lilv_nodes_free(options);
    return false;
  }
  lilv_nodes_free(options);
  return true;
}

void Lv2Plugin::makeFeatures() {
  UridMap& u = library_.urids();
  const LV2_URID intType = u.map(LV2_ATOM__Int);
  // Each option points at a member field rather than holding a value, so those fields must outlive
  // the instance. Sizes and types match the fields: float for the rate, 32-bit int for the rest.
  options_[0] = {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_PARAMETERS__sampleRate), sizeof(float), u.map(LV2_ATOM__Float),
                 &sampleRate_};
  options_[1] = {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType,
                 &minBlock_};
  options_[2] = {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType,
                 &maxBlock_};
  options_[3] = {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType,
                 &nominalBlock_};
  options_[4] = {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), intType,
                 &sequenceSize_};
  // An all-zero entry ends the option list, just as null ends features_ below.
  options_[5] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  mapFeature_ = {LV2_URID__map, u.mapFeature()};
  unmapFeature_ = {LV2_URID__unmap, u.unmapFeature()};
  optionsFeature_ = {LV2_OPTIONS__options, options_};
  boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  features_[0] = &mapFeature_;
  features_[1] = &unmapFeature_;
  features_[2] = &optionsFeature_;
  features_[3] = &boundedFeature_;
  features_[4] = nullptr;
}

// Controls and atoms keep their buffers for the instance's life; audio ports
// are connected on every call, to the caller's buffers.
void Lv2Plugin::connectFixedPorts() {
  const std::uint32_t count = lilv_plugin_get_num_ports(library_.plugin());
  // Every port is first connected to null, so ports skipped as optional have a defined connection.
  // Audio ports get their buffers in process().
  for (std::uint32_t i = 0; i < count; ++i) lilv_instance_connect_port(instance_, i, nullptr);
  const Lv2Nodes& n = library_.nodes();
  for (std::uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(library_.plugin(), i);
    // Control outputs are connected too, which is how the plug-in's reported latency lands in
    // controls_ for latency().
    if (lilv_port_is_a(library_.plugin(), port, n.controlPort)) lilv_instance_connect_port(instance_, i, &controls_[i]);
  }
  for (AtomPort& a : atoms_) lilv_instance_connect_port(instance_, a.index, a.storage.data());
  // Writes the initial atom headers, so each buffer holds a valid atom before the first run.
  writeSequences();
}

void Lv2Plugin::start() {
  if (active_) return;
  lilv_instance_activate(instance_);
  active_ = true;
}

void Lv2Plugin::stop() {
  if (!active_) return;
  lilv_instance_deactivate(instance_);
  active_ = false;
}

void Lv2Plugin::send(const TimedMidi* messages, std::size_t count) {
  if (midiAtom_ < 0) return;  // nowhere to go
  // Messages pile up across calls until the next writeSequences consumes them.
  pending_.insert(pending_.end(), messages, messages + count);
  // Grown here, never in process().
  AtomPort& a = atoms_[static_cast<std::size_t>(midiAtom_)];
  // The buffer is sized for every queued message and doubles past need. For example, 400 messages
  // need 16 + 400 × 24 = 9616 bytes, so it becomes 2404 words. Resizing may move the data, hence
  // the reconnect.
  if (sequenceBytes(pending_.size()) > a.bytes()) {
    a.storage.resize((sequenceBytes(pending_.size()) * 2 + 7) / 8);
    lilv_instance_connect_port(instance_, a.index, a.storage.data());
  }
}

// Inputs get a sequence (the messages for the MIDI input, empty for the
// rest); outputs get their whole capacity, as the atom rules ask.
void Lv2Plugin::writeSequences() {
  for (std::size_t k = 0; k < atoms_.size(); ++k) {
    AtomPort& a = atoms_[k];
    if (!a.input) {
      // Outputs get a Chunk whose size is the room after its header, for example 8184 for an
      // 8192-byte buffer.
      auto* chunk = reinterpret_cast<LV2_Atom*>(a.storage.data());
      chunk->size = static_cast<std::uint32_t>(a.bytes() - sizeof(LV2_Atom));
      chunk->type = chunkType_;
      continue;
    }
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.storage.data());
    seq->atom.type = sequenceType_;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;  // frames
    seq->body.pad = 0;
    if (static_cast<int>(k) != midiAtom_) continue;
    for (const TimedMidi& m : pending_) {
      const std::uint32_t length = midiLength(m.bytes[0]);
      // Messages midiLength cannot size, such as system exclusive or a stray data byte, are
      // dropped.
      if (length == 0) continue;
      LV2_Atom_Event* e = lv2_atom_sequence_end(&seq->body, seq->atom.size);
      e->time.frames = m.frame;
      e->body.size = length;
      e->body.type = midiType_;
      std::memcpy(e + 1, m.bytes, length);
      // The size grows by the event header plus the body padded to 8, so a three-byte note adds 16
      // + 8 = 24.
      seq->atom.size += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + lv2_atom_pad_size(length));
    }
  }
  // Cleared so each message reaches exactly one run.
  pending_.clear();
}

void Lv2Plugin::process(float* const* inputs, float* const* outputs, int frames) {
  if (!active_) start();  // run() is only for an active instance
  // Reconnected every call because the caller's buffers may move. The arrays must hold at least as
  // many pointers as audioIns_ and audioOuts_.
  for (std::size_t c = 0; c < audioIns_.size(); ++c) lilv_instance_connect_port(instance_, audioIns_[c], inputs[c]);
  for (std::size_t c = 0; c < audioOuts_.size(); ++c) lilv_instance_connect_port(instance_, audioOuts_[c], outputs[c]);
  writeSequences();
  lilv_instance_run(instance_, static_cast<std::uint32_t>(std::max(frames, 0)));
}

int Lv2Plugin::latency() {
  // Reads the value the plug-in writes to its latency port, truncated to whole frames; without
  // such a port the latency is 0.
  return latencyPort_ < 0 ? 0 : static_cast<int>(controls_[static_cast<std::size_t>(latencyPort_)]);
}

ParameterInfo Lv2Plugin::parameterInfo(int index) {
  if (index < 0 || index >= info_.numParameters) return {};
  return parameters_[static_cast<std::size_t>(index)];
}

float Lv2Plugin::parameter(int index) {
  if (index < 0 || index >= info_.numParameters) return 0.0f;
  return controls_[parameterPorts_[static_cast<std::size_t>(index)]];
}

void Lv2Plugin::setParameter(int index, float value) {
  if (index < 0 || index >= info_.numParameters) return;
  controls_[parameterPorts_[static_cast<std::size_t>(index)]] = value;
}

std::string Lv2Plugin::parameterText(int index) {
  if (index < 0 || index >= info_.numParameters) return {};
  char text[64];
  // Gives the value in %g form plus the unit label, so 0.5 with label dB gives "0.5 dB".
  std::snprintf(text, sizeof text, "%g", static_cast<double>(parameter(index)));
  const std::string& label = parameters_[static_cast<std::size_t>(index)].label;
  return label.empty() ? text : std::string(text) + " " + label;
}

std::string Lv2Plugin::programName(int index) {
  if (index < 0 || index >= info_.numPrograms) return {};
  return library_.presets()[static_cast<std::size_t>(index)].label;
}

bool Lv2Plugin::restoreState(const LilvState* state) {
  // A null state, as when a preset or text fails to load, is the only failure reported.
  if (!state) return false;
  lilv_state_restore(
      state, instance_,
      [](const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type) {
        static_cast<Lv2Plugin*>(self)->setPortValue(symbol, value, size, type);
      },
      this, 0, features_);
  return true;
}

bool Lv2Plugin::setProgram(int index) {
  if (index < 0 || index >= info_.numPrograms) return false;
  // Held while lilv builds the state from the world and while it is restored.
  std::lock_guard<std::mutex> lock(library_.worldMutex());
  LilvState* state = lilv_state_new_from_world(library_.world(), library_.urids().mapFeature(),
                                               library_.presets()[static_cast<std::size_t>(index)].uri);
  const bool done = restoreState(state);
  lilv_state_free(state);
  return done;
}

bool Lv2Plugin::save(std::vector<unsigned char>& bytes) {
  // Cleared first, so any failure leaves the vector empty.
  bytes.clear();
  std::lock_guard<std::mutex> lock(library_.worldMutex());
  UridMap& u = library_.urids();
  // No directories are given, and portValue supplies values only for control inputs.
  LilvState* state = lilv_state_new_from_instance(
      library_.plugin(), instance_, u.mapFeature(), nullptr, nullptr, nullptr, nullptr,
      [](const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) {
        return static_cast<Lv2Plugin*>(self)->portValue(symbol, size, type);
      },
      this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
  if (!state) return false;
  char* text = lilv_state_to_string(library_.world(), u.mapFeature(), u.unmapFeature(), state,
                                    "urn:plinka:host:state", nullptr);
  lilv_state_free(state);
  if (!text) return false;
  bytes.assign(text, text + std::strlen(text));
  lilv_free(text);
  return true;
}

bool Lv2Plugin::restore(const std::vector<unsigned char>& bytes) {
  // Copied into a string because lilv reads zero-terminated text.
  const std::string text(bytes.begin(), bytes.end());
  std::lock_guard<std::mutex> lock(library_.worldMutex());
  LilvState* state = lilv_state_new_from_string(library_.world(), library_.urids().mapFeature(), text.c_str());
  const bool done = restoreState(state);
  lilv_state_free(state);
  return done;
}

void Lv2Plugin::setPortValue(const char* symbol, const void* value, std::uint32_t size, std::uint32_t type) {
  const auto at = symbols_.find(symbol);
  if (at == symbols_.end() || !value) return;
  float v;
  // Float, double, 32-bit int or bool, and 64-bit long values are converted to float, so a Long 3
  // becomes 3.0f. Any other type or size, an unknown symbol or a null value leaves controls_
  // unchanged.
  if (type == floatType_ && size == sizeof(float)) {
    std::memcpy(&v, value, sizeof v);
  } else if (type == doubleType_ && size == sizeof(double)) {
    double d;
    std::memcpy(&d, value, sizeof d);
    v = static_cast<float>(d);
  } else if ((type == intType_ || type == boolType_) && size == sizeof(std::int32_t)) {
    std::int32_t i;
    std::memcpy(&i, value, sizeof i);
    v = static_cast<float>(i);
  } else if (type == longType_ && size == sizeof(std::int64_t)) {
    std::int64_t l;
    std::memcpy(&l, value, sizeof l);
    v = static_cast<float>(l);
  } else {
    return;
  }
  controls_[at->second] = v;
}

const void* Lv2Plugin::portValue(const char* symbol, std::uint32_t* size, std::uint32_t* type) {
  const auto at = symbols_.find(symbol);
  // Only parameter ports, the control inputs, give a value; any other symbol answers null, with
  // size and type 0.
  if (at == symbols_.end() ||
      std::find(parameterPorts_.begin(), parameterPorts_.end(), at->second) == parameterPorts_.end()) {
    *size = 0;
    *type = 0;
    return nullptr;
  }
  *size = sizeof(float);
  *type = floatType_;
  return &controls_[at->second];
}

}  // namespace plinka::host
