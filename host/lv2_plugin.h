// An LV2 plug-in instance behind the plug-in face: its features (URID map
// and unmap, options, bounded block length), its ports connected to buffers
// of its own (controls at their defaults, an atom sequence of MIDI messages,
// empty atom outputs), and presets and state through lilv.
#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lv2_library.h"
#include "plugin.h"

namespace plinka::host {

class Lv2Plugin : public Plugin {
 public:
  // Null with `error` set when the plug-in needs what this host does not
  // offer (a feature, an option, a port it cannot connect) or its own
  // instantiation fails. The caller holds the library's world mutex.
  static std::unique_ptr<Lv2Plugin> create(Lv2Library& library, const Settings& settings, std::string& error);
  ~Lv2Plugin() override;

  const PluginInfo& info() const override { return info_; }
  const Settings& settings() const override { return settings_; }
  void start() override;
  void stop() override;
  void send(const TimedMidi* messages, std::size_t count) override;
  void process(float* const* inputs, float* const* outputs, int frames) override;
  void processDouble(double* const*, double* const*, int) override {}
  int latency() override;
  int tail() override { return 0; }
  ParameterInfo parameterInfo(int index) override;
  float parameter(int index) override;
  void setParameter(int index, float value) override;
  std::string parameterText(int index) override;
  std::string programName(int index) override;
  bool setProgram(int index) override;
  bool save(std::vector<unsigned char>& state) override;
  bool restore(const std::vector<unsigned char>& state) override;

 private:
  // An atom port's buffer, 8-byte aligned as atoms must be.
  struct AtomPort {
    std::uint32_t index;
    bool input;
    std::vector<std::uint64_t> storage;
    std::size_t bytes() const { return storage.size() * sizeof(std::uint64_t); }
  };

  Lv2Plugin(Lv2Library& library, const Settings& settings);
  bool describePorts(std::string& error);
  bool checkNeeds(std::string& error);
  void makeFeatures();
  void connectFixedPorts();
  void writeSequences();
  bool restoreState(const LilvState* state);
  void setPortValue(const char* symbol, const void* value, std::uint32_t size, std::uint32_t type);
  const void* portValue(const char* symbol, std::uint32_t* size, std::uint32_t* type);

  Lv2Library& library_;
  Settings settings_;
  PluginInfo info_;
  LilvInstance* instance_ = nullptr;
  bool active_ = false;

  // Features and the options they point at.
  float sampleRate_;
  std::int32_t minBlock_ = 0, maxBlock_, nominalBlock_, sequenceSize_;
  LV2_Options_Option options_[6];
  LV2_Feature mapFeature_, unmapFeature_, optionsFeature_, boundedFeature_;
  const LV2_Feature* features_[5];

  // Ports.
  std::vector<std::uint32_t> audioIns_, audioOuts_;
  std::vector<float> controls_;                // one per port, whatever its kind
  std::vector<std::uint32_t> parameterPorts_;  // control inputs, in port order
  std::vector<ParameterInfo> parameters_;
  int latencyPort_ = -1;
  std::vector<AtomPort> atoms_;
  int midiAtom_ = -1;  // the atom input the messages go to
  std::unordered_map<std::string, std::uint32_t> symbols_;
  std::uint32_t floatType_, doubleType_, intType_, longType_, boolType_, sequenceType_, chunkType_, midiType_;

  std::vector<TimedMidi> pending_;  // for the next call; grows only
};

}  // namespace plinka::host
