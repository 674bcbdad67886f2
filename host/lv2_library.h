// One LV2 plug-in found through lilv: the world it was read into, its
// presets, and the URID map its instances share. Lv2Plugin (lv2_plugin.h)
// is an instance of it.
#pragma once

#include <lilv/lilv.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lv2_open.h"
#include "lv2_urid_map.h"
#include "plugin.h"

namespace plinka::host {

// The URIs the host asks the world about, made once.
struct Lv2Nodes {
  explicit Lv2Nodes(LilvWorld* world);
  ~Lv2Nodes();
  Lv2Nodes(const Lv2Nodes&) = delete;
  Lv2Nodes& operator=(const Lv2Nodes&) = delete;

  LilvNode* audioPort;
  LilvNode* controlPort;
  LilvNode* cvPort;
  LilvNode* atomPort;
  LilvNode* inputPort;
  LilvNode* outputPort;
  LilvNode* connectionOptional;
  LilvNode* midiEvent;
  LilvNode* minimumSize;
  LilvNode* instrumentPlugin;
  LilvNode* rdfType;
  LilvNode* rdfsLabel;
  LilvNode* preset;
  LilvNode* requiredOption;
  LilvNode* unit;
  LilvNode* unitSymbol;
};

struct Lv2Preset {
  LilvNode* uri;  // owned
  std::string label;
};

class Lv2Library : public PluginLibrary {
 public:
  // `argument` is a bundle folder or a plug-in URI, as PluginLibrary::open.
  static std::unique_ptr<Lv2Library> open(const std::string& argument, std::string& error);
  ~Lv2Library() override;

  Format format() const override { return Format::kLv2; }
  const std::string& location() const override { return location_; }
  std::unique_ptr<Plugin> instantiate(const Settings& settings, std::string& error) override;

  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  const Lv2Nodes& nodes() const { return *nodes_; }
  UridMap& urids() { return urids_; }
  // Sorted by label, then URI; unlabelled ones go by their URI.
  const std::vector<Lv2Preset>& presets() const { return presets_; }
  // lilv's world is not to be used from two threads at once: instances take
  // this around everything that reads it after creation (states, presets).
  std::mutex& worldMutex() { return worldMutex_; }

 private:
  Lv2Library(const std::string& location, LilvWorld* world);
  bool find(const std::string& argument, std::string& error);
  void readPresets();

  std::string location_;
  LilvWorld* world_;
  std::unique_ptr<Lv2Nodes> nodes_;
  const LilvPlugin* plugin_ = nullptr;
  std::vector<Lv2Preset> presets_;
  UridMap urids_;
  std::mutex worldMutex_;
};

}  // namespace plinka::host
