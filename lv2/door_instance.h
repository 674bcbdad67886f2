// One plug-in instance behind the LV2 door: the object made by the module's
// factory, driven through its record exactly as a VST 2.4 host drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/aeffect.h"
#include "lv2/core/lv2.h"
#include "lv2/door_host.h"
#include "lv2/door_state.h"
#include "lv2/door_urids.h"
#include "lv2/midi_queue.h"
#include "lv2/port_layout.h"

namespace plinka::lv2 {

class DoorInstance {
 public:
  // The longest processing call when the host gives no maximum block length
  // (buf-size's maxBlockLength, else its nominalBlockLength, through the
  // options feature), and the most the door takes from a host.
  static constexpr std::int32_t kDefaultBlock = 4096;
  static constexpr std::int32_t kLargestBlock = 65536;

  // effOpen, the rate, the block size. Null when the host gives no URID map,
  // the factory makes no object or its record is broken.
  static std::unique_ptr<DoorInstance> create(double sampleRate, const LV2_Feature* const* features);
  ~DoorInstance();  // effMainsChanged 0 if still active, then effClose

  DoorInstance(const DoorInstance&) = delete;
  DoorInstance& operator=(const DoorInstance&) = delete;

  void connect(std::uint32_t port, void* data);
  void activate();    // effMainsChanged 1, effStartProcess
  void deactivate();  // effStopProcess, effMainsChanged 0
  void run(std::uint32_t frames);
  // The state extension's restore, never during run(): the object takes the
  // state, and what it then holds counts as what the control ports last said.
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  AEffect* effect() const { return effect_; }
  const PortLayout& layout() const { return layout_; }
  const DoorUrids& urids() const { return urids_; }
  std::int32_t blockSize() const { return answers_.blockSize; }

 private:
  DoorInstance() = default;
  void deliverControls();
  void processPiece(std::uint32_t start, std::uint32_t frames);

  HostAnswers answers_;  // the record's `user` points here
  AEffect* effect_ = nullptr;
  PortLayout layout_;
  DoorUrids urids_;
  PluginState initial_;
  bool active_ = false;

  // Ports as the host connected them; null until it does.
  std::vector<float*> audioPorts_;  // inputs, then outputs
  const LV2_Atom_Sequence* midiPort_ = nullptr;
  std::vector<const float*> controlPorts_;
  float* latencyPort_ = nullptr;

  std::vector<float> lastControls_;  // what each control port held at the previous run
  MidiQueue midi_;
  // One block per audio port: silence for an unconnected input, a copy of an
  // input that shares memory with an output, a sink for an unconnected output.
  std::vector<float> scratch_;
  std::vector<float*> inputs_;   // what processReplacing gets
  std::vector<float*> outputs_;
};

}  // namespace plinka::lv2
