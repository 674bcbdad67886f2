/*
 * Opens one LV2 plug-in through lilv. open makes a lilv world, and find then picks the plug-in,
 * either from a single bundle folder or from everything installed. readPresets collects the
 * plug-in's presets in sorted order. instantiate builds an Lv2Plugin under worldMutex_. Lv2Nodes
 * creates the URI nodes that lookups compare against once per world. The library owns the world
 * and releases the nodes and preset URIs before freeing it.
 */
#include "host/lv2_library.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/units/units.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/lv2_plugin.h"

namespace plinka::host {

namespace {

// RDF and RDFS vocabulary terms, spelled out here; rdfsLabel gives each preset its label.
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// Follows symbolic links; false for a missing path.
bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Lv2Nodes::Lv2Nodes(LilvWorld* world)
    : audioPort(lilv_new_uri(world, LV2_CORE__AudioPort)),
      controlPort(lilv_new_uri(world, LV2_CORE__ControlPort)),
      cvPort(lilv_new_uri(world, LV2_CORE__CVPort)),
      atomPort(lilv_new_uri(world, LV2_ATOM__AtomPort)),
      inputPort(lilv_new_uri(world, LV2_CORE__InputPort)),
      outputPort(lilv_new_uri(world, LV2_CORE__OutputPort)),
      connectionOptional(lilv_new_uri(world, LV2_CORE__connectionOptional)),
      midiEvent(lilv_new_uri(world, LV2_MIDI__MidiEvent)),
      minimumSize(lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize)),
      instrumentPlugin(lilv_new_uri(world, LV2_CORE__InstrumentPlugin)),
      rdfType(lilv_new_uri(world, kRdfType)),
      rdfsLabel(lilv_new_uri(world, kRdfsLabel)),
      preset(lilv_new_uri(world, LV2_PRESETS__Preset)),
      requiredOption(lilv_new_uri(world, LV2_OPTIONS__requiredOption)),
      unit(lilv_new_uri(world, LV2_UNITS__unit)),
      unitSymbol(lilv_new_uri(world, LV2_UNITS__symbol)) {}

// Each node is freed here; the library destructor runs this before it frees the world.
Lv2Nodes::~Lv2Nodes() {
  for (LilvNode* n : {audioPort, controlPort, cvPort, atomPort, inputPort, outputPort, connectionOptional, midiEvent,
                      minimumSize, instrumentPlugin, rdfType, rdfsLabel, preset, requiredOption, unit, unitSymbol}) {
    lilv_node_free(n);
  }
}

Lv2Library::Lv2Library(const std::string& location, LilvWorld* world)
    : location_(location), world_(world), nodes_(std::make_unique<Lv2Nodes>(world)) {}

Lv2Library::~Lv2Library() {
  // These are the duplicates readPresets made, owned by the library.
  for (Lv2Preset& p : presets_) lilv_node_free(p.uri);
  nodes_.reset();
  lilv_world_free(world_);
}

// On failure the half-built library is dropped, and its destructor frees the world. On success
// error is emptied.
std::unique_ptr<Lv2Library> Lv2Library::open(const std::string& argument, std::string& error) {
  LilvWorld* world = lilv_world_new();
  if (!world) {
    error = argument + ": lilv cannot start";
    return nullptr;
  }
  std::unique_ptr<Lv2Library> library(new Lv2Library(argument, world));
  if (!library->find(argument, error)) return nullptr;
  library->readPresets();
  error.clear();
  return library;
}

// A bundle is read alone, so that the plug-in played is the one in that
// folder even where another copy of it is installed; a URI is looked up
// among everything installed (LV2_PATH, or ~/.lv2, /usr/local/lib/lv2,
// /usr/lib/lv2).
bool Lv2Library::find(const std::string& argument, std::string& error) {
  // A folder is always treated as a bundle, even one whose path looks like a URI; anything that is
  // neither is reported as a missing bundle.
  if (isFolder(argument) || !looksLikeUri(argument)) {
    if (!isFolder(argument)) {
      error = argument + ": no such LV2 bundle (expected a folder holding manifest.ttl)";
      return false;
    }
    // lilv says as much on stderr, at length; one line of ours is enough.
    struct stat manifest;
    if (::stat((argument + "/manifest.ttl").c_str(), &manifest) != 0) {
      error = argument + ": not an LV2 bundle (no manifest.ttl in it)";
      return false;
    }
    // Resolves relative paths and links, so that the file URI has the same form lilv gives the
    // bundle; if resolution fails, the argument is used as given.
    char* real = ::realpath(argument.c_str(), nullptr);
    std::string path = real ? real : argument;
    ::free(real);
    // Bundle URIs are folders ending in '/', and the equality test below compares nodes exactly,
    // so the slash must be present.
    if (path.empty() || path.back() != '/') path += '/';
    LilvNode* uri = lilv_new_file_uri(world_, nullptr, path.c_str());
    lilv_world_load_bundle(world_, uri);
    const LilvPlugins* all = lilv_world_get_all_plugins(world_);
    LILV_FOREACH(plugins, i, all) {
      const LilvPlugin* p = lilv_plugins_get(all, i);
      // The first plug-in lilv lists from this bundle is the one taken.
      if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), uri)) {
        plugin_ = p;
        break;
      }
    }
    lilv_node_free(uri);
    if (!plugin_) {
      error = argument + ": no LV2 plug-in in this bundle (its manifest.ttl describes none)";
      return false;
    }
  } else {
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, argument.c_str());
    plugin_ = uri ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri) : nullptr;
    lilv_node_free(uri);
    if (!plugin_) {
      // The message names LV2_PATH when it is set, and otherwise the default folders.
      const char* searched = std::getenv("LV2_PATH") ? "LV2_PATH" : "~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2";
      error = argument + ": no LV2 plug-in with this URI is installed (searched " + searched + ")";
      return false;
    }
  }
  // Fails for a description lacking what lilv needs to load the plug-in.
  if (!lilv_plugin_verify(plugin_)) {
    error = argument + ": the plug-in's description is incomplete (no name, binary or ports lilv can use)";
    return false;
  }
  return true;
}

void Lv2Library::readPresets() {
  LilvNodes* related = lilv_plugin_get_related(plugin_, nodes_->preset);
  LILV_FOREACH(nodes, i, related) {
    const LilvNode* uri = lilv_nodes_get(related, i);
    // Loads the preset's own description, so that its label can be read below.
    lilv_world_load_resource(world_, uri);
    // Duplicated because the related collection is freed after the loop, while presets_ keeps the
    // URI until the library is destroyed.
    Lv2Preset p{lilv_node_duplicate(uri), lilv_node_as_uri(uri)};
    if (LilvNode* label = lilv_world_get(world_, uri, nodes_->rdfsLabel, nullptr)) {
      p.label = lilv_node_as_string(label);
      lilv_node_free(label);
    }
    presets_.push_back(p);
  }
  lilv_nodes_free(related);
  // Ordered by label, then by URI for equal labels, so the order does not depend on the order lilv
  // lists them in.
  std::sort(presets_.begin(), presets_.end(), [](const Lv2Preset& a, const Lv2Preset& b) {
    if (a.label != b.label) return a.label < b.label;
    return std::string(lilv_node_as_uri(a.uri)) < lilv_node_as_uri(b.uri);
  });
}

std::unique_ptr<Plugin> Lv2Library::instantiate(const Settings& settings, std::string& error) {
  // Instantiations that share this library's world run one at a time.
  std::lock_guard<std::mutex> lock(worldMutex_);
  return Lv2Plugin::create(*this, settings, error);
}

std::unique_ptr<PluginLibrary> openLv2(const std::string& bundleOrUri, std::string& error) {
  return Lv2Library::open(bundleOrUri, error);
}

}  // namespace plinka::host
