#include "lv2/plugin_description.h"

#include <cstring>
#include <memory>

#include "framework/vendor_queries.h"
#include "lv2/probe_host.h"
#include "lv2/realtime_probe.h"

namespace plinka::lv2 {
namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 512;

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
  return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
}

// A text opcode's answer, from a buffer far longer than any the interface
// promises, so that a long answer is cut rather than overrun.
std::string text(AEffect* e, VstInt32 opcode, VstInt32 index = 0) {
  char buffer[512] = {};
  dispatch(e, opcode, index, 0, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

struct Instance {
  const LV2_Descriptor& descriptor;
  LV2_Handle handle;
  ~Instance() {
    if (handle) descriptor.cleanup(handle);
  }
};

// A stepped parameter's values, each named by the plug-in's display (and
// unit) at it, asked through Plinka's own question: the record has no word
// for steps. The parameter is set back to the very value it had. Past
// kMaxSteps a list is no use to anyone, and the port stays continuous.
void readSteps(AEffect* e, VstInt32 index, ParameterDescription& p) {
  constexpr VstIntPtr kMaxSteps = 128;
  const VstIntPtr count = dispatch(e, effVendorSpecific, kQueryParameterSteps, index);
  if (count < 2 || count > kMaxSteps) return;
  for (VstIntPtr k = 0; k < count; ++k) {
    ScalePoint point;
    point.value = static_cast<float>(k) / static_cast<float>(count - 1);
    e->setParameter(e, index, point.value);
    point.label = text(e, effGetParamDisplay, index);
    const std::string unit = text(e, effGetParamLabel, index);
    if (!unit.empty()) point.label += " " + unit;
    if (point.label.empty()) point.label = std::to_string(k + 1);
    p.steps.push_back(point);
  }
  e->setParameter(e, index, p.defaultValue);
}

void readNames(AEffect* e, const std::string& fallbackName, PluginDescription& out) {
  out.name = text(e, effGetEffectName);
  if (out.name.empty()) out.name = text(e, effGetProductString);
  if (out.name.empty()) out.name = fallbackName;
  out.vendor = text(e, effGetVendorString);
  out.instrument = (e->flags & effFlagsIsSynth) != 0;
  out.chunks = (e->flags & effFlagsProgramChunks) != 0;
  for (VstInt32 i = 0; i < e->numParams; ++i) {
    ParameterDescription p;
    p.name = text(e, effGetParamName, i);
    if (p.name.empty()) p.name = "Parameter " + std::to_string(i + 1);
    p.defaultValue = e->getParameter(e, i);
    readSteps(e, i, p);
    out.parameters.push_back(p);
  }
}

// Presets only when there is a choice: a single program is what a new
// instance has anyway.
void readPrograms(AEffect* e, PluginDescription& out) {
  if (e->numPrograms < 2) return;
  for (VstInt32 i = 0; i < e->numPrograms; ++i) {
    dispatch(e, effSetProgram, 0, i);
    ProgramDescription p;
    p.name = text(e, effGetProgramName);
    if (p.name.empty()) p.name = "Program " + std::to_string(i + 1);
    for (VstInt32 j = 0; j < e->numParams; ++j) p.values.push_back(e->getParameter(e, j));
    if (out.chunks) {
      void* data = nullptr;
      const VstIntPtr size = dispatch(e, effGetChunk, 1, 0, &data);
      if (data && size > 0) p.chunk.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    out.programs.push_back(p);
  }
}

// Plays a started instance as a host would, through run(): notes on every
// channel, with note-offs and controllers, every control moving, runs of
// the full block, short ones, an empty one and one longer than the block.
// Everything the host side needs is made before the window opens.
void measureRun(const LV2_Descriptor& d, LV2_Handle h, const PortLayout& l, ProbeHost& host, PluginDescription& out) {
  constexpr int kRuns = 48;
  constexpr std::uint32_t kSizes[] = {512, 64, 1, 700, 0, 333, 512, 128};
  const std::uint32_t channels = l.audioInputs + l.audioOutputs;
  std::vector<std::vector<float>> audio(channels, std::vector<float>(1024, 0.0f));
  for (std::uint32_t c = 0; c < l.audioInputs; ++c)
    for (std::size_t i = 0; i < audio[c].size(); ++i) audio[c][i] = (i % 64) / 64.0f - 0.5f;
  std::vector<float> controls(l.controls, 0.0f);
  float latency = 0.0f;
  std::vector<std::unique_ptr<MidiSequence>> sequences;
  for (int r = 0; r < kRuns; ++r) {
    sequences.push_back(std::make_unique<MidiSequence>(host, 4096));
    const std::uint32_t size = kSizes[r % 8];
    for (int c = 0; c < 16 && r % 3 == 0; ++c) {
      const std::int64_t at = size ? (c * 37) % size : 0;
      sequences.back()->add(at, static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(36 + (c * 5 + r) % 80), 100);
      sequences.back()->add(at, static_cast<unsigned char>(0xB0 | c), 1, static_cast<unsigned char>(r));
    }
    for (int c = 0; c < 16 && r % 3 == 1; ++c)
      sequences.back()->add(0, static_cast<unsigned char>(0x80 | c), static_cast<unsigned char>(36 + (c * 5 + r - 1) % 80), 0);
  }
  for (std::uint32_t c = 0; c < channels; ++c) d.connect_port(h, c, audio[c].data());
  for (std::uint32_t c = 0; c < l.controls; ++c) d.connect_port(h, l.firstControl() + c, &controls[c]);
  if (l.latencyOutput) d.connect_port(h, l.latencyPort(), &latency);
  if (d.activate) d.activate(h);

  probe::open();
  for (int r = 0; r < kRuns; ++r) {
    for (std::uint32_t c = 0; c < l.controls; ++c) controls[c] = static_cast<float>((r * 7 + c * 3) % 11) / 10.0f;
    if (l.midiInput) d.connect_port(h, l.midiPort(), sequences[r]->get());
    d.run(h, kSizes[r % 8]);
  }
  const probe::Counts counts = probe::close();
  if (d.deactivate) d.deactivate(h);
  out.runAllocations = counts.allocations;
  out.runLocks = counts.locks;
  out.hardRealtime = counts.allocations == 0 && counts.locks == 0;
}

}  // namespace

bool describePlugin(const LV2_Descriptor& d, const DoorAccess& access, const std::string& bundlePath,
                    const std::string& fallbackName, PluginDescription& out, std::string& error) {
  out.uri = d.URI;
  {
    ProbeHost host(kBlock);
    Instance fresh{d, d.instantiate(&d, kRate, bundlePath.c_str(), host.features())};
    if (!fresh.handle) {
      error = "the plug-in's LV2 door makes no instance";
      return false;
    }
    AEffect* e = access.effect(fresh.handle);
    out.layout = *access.layout(fresh.handle);
    readNames(e, fallbackName, out);
    readPrograms(e, out);
  }
  ProbeHost host(kBlock);
  Instance played{d, d.instantiate(&d, kRate, bundlePath.c_str(), host.features())};
  if (!played.handle) {
    error = "the plug-in's LV2 door makes no second instance";
    return false;
  }
  measureRun(d, played.handle, *access.layout(played.handle), host, out);
  return true;
}

}  // namespace plinka::lv2
