/*
 * Implements ModuleQuanta::open and the Played object it returns. open names the render target in
 * PLINKA_TARGET, loads the module, makes and starts one instance at 48 kHz with 128-frame blocks,
 * and hands library and instance to Played. Played::run sends sixteen note-ons, one string per
 * channel, before the first quantum and again once kRepluckFrames frames have passed, then makes
 * one process call per quantum.
 */
#include "bench/module_quanta.h"

#include <cstdlib>
#include <vector>

#include "bench/engine_quanta.h"
#include "host/plugin.h"

namespace plinka::bench {
namespace {

using quanta::kQuantum;
using quanta::kRepluckFrames;

class Played : public ModuleQuanta {
 public:
  Played(std::unique_ptr<host::PluginLibrary> library, std::unique_ptr<host::Plugin> plugin)
      : library_(std::move(library)), plugin_(std::move(plugin)) {
    const host::PluginInfo& info = plugin_->info();
    buffers_.assign(static_cast<std::size_t>(info.numInputs + info.numOutputs), std::vector<float>(kQuantum));
    // channels_ is filled only after buffers_ is sized, so its pointers stay valid; the outputs
    // start numInputs in.
    for (auto& b : buffers_) channels_.push_back(b.data());
    // engine_quanta.cpp's plucks as note-ons, one string per channel.
    for (int c = 0; c < quanta::kStrings; ++c)
      notes_.push_back({0, {static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(quanta::note(c)), 100}});
  }

  void run(int quanta) override {
    float* const* inputs = channels_.data();
    float* const* outputs = channels_.data() + plugin_->info().numInputs;
    for (int q = 0; q < quanta; ++q) {
      // sincePluck_ starts at 0, so first_ makes the opening quantum pluck too.
      if (sincePluck_ >= kRepluckFrames || first_) {
        plugin_->send(notes_.data(), notes_.size());
        sincePluck_ = 0;
        first_ = false;
      }
      plugin_->process(inputs, outputs, kQuantum);
      sincePluck_ += kQuantum;
    }
  }

 private:
  std::unique_ptr<host::PluginLibrary> library_;  // outlives the instance
  std::unique_ptr<host::Plugin> plugin_;
  std::vector<std::vector<float>> buffers_;  // inputs (silence), then outputs
  std::vector<float*> channels_;
  std::vector<TimedMidi> notes_;
  int sincePluck_ = 0;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<ModuleQuanta> ModuleQuanta::open(const std::string& path, const std::string& target,
                                                 std::string& error) {
  ::setenv("PLINKA_TARGET", target.c_str(), 1);  // read when the instance is made
  std::unique_ptr<host::PluginLibrary> library = host::PluginLibrary::open(path, error);
  if (!library) return nullptr;
  host::Settings settings;
  settings.sampleRate = 48000.0;
  settings.blockSize = kQuantum;
  std::unique_ptr<host::Plugin> plugin = library->instantiate(settings, error);
  if (!plugin) return nullptr;
  plugin->start();
  return std::make_unique<Played>(std::move(library), std::move(plugin));
}

}  // namespace plinka::bench
