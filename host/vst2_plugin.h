// The VST 2.4 side of the plug-in face: an Instance of a loaded Module behind
// Plugin, and the module as a PluginLibrary. Everything goes through the
// module's entry and record, so a test that plays through this face still
// drives the module exactly as a host does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"
#include "plugin.h"
#include "vst_host.h"

namespace plinka::host {

class Vst2Plugin : public Plugin {
 public:
  // An instance of `module` (which must outlive it), not started. Null with
  // `error` set on failure. The responder is Instance::create's.
  static std::unique_ptr<Vst2Plugin> create(const Module& module, const Settings& settings, std::string& error,
                                            Responder responder = {});
  ~Vst2Plugin() override;

  const PluginInfo& info() const override { return info_; }
  const Settings& settings() const override { return settings_; }
  void start() override { instance_->start(); }
  void stop() override { instance_->stop(); }
  void send(const TimedMidi* messages, std::size_t count) override;
  void process(float* const* inputs, float* const* outputs, int frames) override;
  void processDouble(double* const* inputs, double* const* outputs, int frames) override;
  int latency() override;
  int tail() override;
  ParameterInfo parameterInfo(int index) override;
  float parameter(int index) override;
  void setParameter(int index, float value) override;
  std::string parameterText(int index) override;
  std::string programName(int index) override;
  bool setProgram(int index) override;
  bool save(std::vector<unsigned char>& state) override;
  bool restore(const std::vector<unsigned char>& state) override;
  Instance* vst2() override { return instance_.get(); }

 private:
  Vst2Plugin(std::unique_ptr<Instance> instance, const Settings& settings, const std::string& path);
  std::string text(VstInt32 opcode, VstInt32 index);
  void reserveEvents(std::size_t count);

  std::unique_ptr<Instance> instance_;
  Settings settings_;
  PluginInfo info_;
  std::vector<float> defaults_;  // parameter values as the instance came
  // The event list of the last send: the module may read it until the next
  // process call. Grows only.
  std::vector<VstMidiEvent> events_;
  std::vector<unsigned char> list_;
};

// A VST 2.4 module file, loaded.
class Vst2Library : public PluginLibrary {
 public:
  explicit Vst2Library(std::unique_ptr<Module> module) : module_(std::move(module)) {}

  Format format() const override { return Format::kVst2; }
  const std::string& location() const override { return module_->path(); }
  std::unique_ptr<Plugin> instantiate(const Settings& settings, std::string& error) override {
    return Vst2Plugin::create(*module_, settings, error);
  }
  const Module& module() const { return *module_; }

 private:
  std::unique_ptr<Module> module_;
};

}  // namespace plinka::host
