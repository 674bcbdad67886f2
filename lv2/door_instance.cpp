#include "lv2/door_instance.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

namespace plinka::lv2 {
namespace {

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features && *features; ++features)
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  return nullptr;
}

// The host's maximum block length, else its nominal one, else our default;
// never more than we take.
std::int32_t blockLength(const LV2_Options_Option* options, const DoorUrids& u) {
  std::int32_t found[2] = {0, 0};
  for (; options && options->key; ++options) {
    if (options->type != u.atomInt || options->size != sizeof(std::int32_t) || !options->value) continue;
    std::int32_t value;
    std::memcpy(&value, options->value, sizeof value);
    if (options->key == u.maxBlockLength) found[0] = value;
    if (options->key == u.nominalBlockLength) found[1] = value;
  }
  const std::int32_t block = found[0] > 0 ? found[0] : found[1] > 0 ? found[1] : DoorInstance::kDefaultBlock;
  return block < DoorInstance::kLargestBlock ? block : DoorInstance::kLargestBlock;
}

bool overlaps(const float* a, const float* b, std::uint32_t frames) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = frames * sizeof(float);
  return x < y + bytes && y < x + bytes;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::unique_ptr<DoorInstance> DoorInstance::create(double sampleRate, const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  if (!map || !map->map) return nullptr;
  std::unique_ptr<DoorInstance> door(new DoorInstance);
  door->urids_.mapAll(*map);
  door->answers_.sampleRate = static_cast<float>(sampleRate);
  door->answers_.blockSize =
      blockLength(static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options)), door->urids_);

  AEffect* e = createEffect(door->answers_);
  if (!e) return nullptr;
  door->effect_ = e;
  e->user = &door->answers_;
  dispatch(e, effOpen);
  dispatch(e, effSetSampleRate, 0, 0, nullptr, door->answers_.sampleRate);
  dispatch(e, effSetBlockSize, 0, door->answers_.blockSize);
  if (e->magic != kEffectMagic || !e->processReplacing || !readPortLayout(e, door->layout_)) return nullptr;

  const PortLayout& l = door->layout_;
  door->initial_ = readState(e);
  for (std::uint32_t i = 0; i < l.controls; ++i)
    door->lastControls_.push_back(e->getParameter(e, static_cast<VstInt32>(i)));
  const std::uint32_t channels = l.audioInputs + l.audioOutputs;
  door->audioPorts_.assign(channels, nullptr);
  door->controlPorts_.assign(l.controls, nullptr);
  door->scratch_.assign(static_cast<std::size_t>(channels) * door->answers_.blockSize, 0.0f);
  door->inputs_.assign(l.audioInputs > 0 ? l.audioInputs : 1, nullptr);
  door->outputs_.assign(l.audioOutputs > 0 ? l.audioOutputs : 1, nullptr);
  return door;
}

DoorInstance::~DoorInstance() {
  if (!effect_) return;
  deactivate();
  dispatch(effect_, effClose);  // deletes the object and its record
}

void DoorInstance::connect(std::uint32_t port, void* data) {
  const PortLayout& l = layout_;
  if (port < l.audioInputs + l.audioOutputs)
    audioPorts_[port] = static_cast<float*>(data);
  else if (l.midiInput && port == l.midiPort())
    midiPort_ = static_cast<const LV2_Atom_Sequence*>(data);
  else if (port >= l.firstControl() && port < l.firstControl() + l.controls)
    controlPorts_[port - l.firstControl()] = static_cast<const float*>(data);
  else if (l.latencyOutput && port == l.latencyPort())
    latencyPort_ = static_cast<float*>(data);
}

void DoorInstance::activate() {
  if (active_) return;
  dispatch(effect_, effMainsChanged, 0, 1);
  dispatch(effect_, effStartProcess);
  active_ = true;
}

void DoorInstance::deactivate() {
  if (!active_) return;
  dispatch(effect_, effStopProcess);
  dispatch(effect_, effMainsChanged, 0, 0);
  active_ = false;
}

// Events first, then the controls that changed, then one processing call: a
// VST 2.4 host's order. A run longer than the block the object was promised
// (hosts must not, but nothing may break) goes in pieces of that block, each
// after its own events.
void DoorInstance::run(std::uint32_t frames) {
  midi_.gather(midiPort_, urids_.midiEvent, frames);
  const auto block = static_cast<std::uint32_t>(answers_.blockSize);
  std::uint32_t start = 0;
  do {
    const std::uint32_t n = frames - start < block ? frames - start : block;
    const bool last = start + n == frames;
    if (VstEvents* list = midi_.take(start, last ? UINT32_MAX : start + n))
      dispatch(effect_, effProcessEvents, 0, 0, list);
    if (start == 0) deliverControls();
    // No processing call for an empty run: VST 2.4 hosts never make one, so
    // plug-ins need not expect it. Its events act in the next run.
    if (n > 0) processPiece(start, n);
    start += n;
  } while (start < frames);
  if (latencyPort_) *latencyPort_ = effect_->initialDelay > 0 ? static_cast<float>(effect_->initialDelay) : 0.0f;
}

LV2_State_Status DoorInstance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  const LV2_State_Status status = restoreState(effect_, urids_, initial_, retrieve, handle);
  // Hosts set the ports from the state too, and from then on a port that
  // differs from the restored value is a move: even one back to the value it
  // held before the restore, which the object would otherwise never hear of.
  for (std::uint32_t i = 0; i < layout_.controls; ++i)
    lastControls_[i] = effect_->getParameter(effect_, static_cast<VstInt32>(i));
  return status;
}

// Only changes reach the object, so a value the object set itself (a program
// or a restored state) stands until the host moves the port. NaN is never
// sent; other values are held to 0..1, the only range a parameter has.
void DoorInstance::deliverControls() {
  for (std::uint32_t i = 0; i < layout_.controls; ++i) {
    const float* port = controlPorts_[i];
    if (!port) continue;
    float value = *port;
    if (sameBits(value, lastControls_[i])) continue;
    lastControls_[i] = value;
    if (value != value) continue;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    effect_->setParameter(effect_, static_cast<VstInt32>(i), value);
  }
}

void DoorInstance::processPiece(std::uint32_t start, std::uint32_t frames) {
  const std::uint32_t ins = layout_.audioInputs;
  const std::uint32_t outs = layout_.audioOutputs;
  const std::size_t block = static_cast<std::size_t>(answers_.blockSize);
  for (std::uint32_t i = 0; i < ins; ++i) {
    float* port = audioPorts_[i];
    float* scratch = scratch_.data() + i * block;
    bool copy = !port;
    for (std::uint32_t o = 0; port && o < outs && !copy; ++o)
      copy = audioPorts_[ins + o] && overlaps(port + start, audioPorts_[ins + o] + start, frames);
    if (!port)
      std::memset(scratch, 0, frames * sizeof(float));
    else if (copy)
      std::memcpy(scratch, port + start, frames * sizeof(float));
    inputs_[i] = copy ? scratch : port + start;
  }
  for (std::uint32_t o = 0; o < outs; ++o) {
    float* port = audioPorts_[ins + o];
    outputs_[o] = port ? port + start : scratch_.data() + (ins + o) * block;
  }
  effect_->processReplacing(effect_, inputs_.data(), outputs_.data(), static_cast<VstInt32>(frames));
}

}  // namespace plinka::lv2
