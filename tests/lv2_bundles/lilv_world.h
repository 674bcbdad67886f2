// Bundles as LV2 hosts read them: through lilv, from the Turtle the build
// wrote. One world per bundle folder.
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/vst_host.h"

namespace plinka::test {

struct LilvWorldDeleter {
  void operator()(LilvWorld* w) const { lilv_world_free(w); }
};
struct LilvNodeDeleter {
  void operator()(LilvNode* n) const { lilv_node_free(n); }
};
using WorldPtr = std::unique_ptr<LilvWorld, LilvWorldDeleter>;
using NodePtr = std::unique_ptr<LilvNode, LilvNodeDeleter>;

// A world that knows exactly one bundle, and the one plug-in in it.
struct BundleWorld {
  explicit BundleWorld(const std::string& bundle) : world(lilv_world_new()) {
    NodePtr uri(lilv_new_file_uri(world.get(), nullptr, (bundle + "/").c_str()));
    lilv_world_load_bundle(world.get(), uri.get());
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
    if (lilv_plugins_size(plugins) != 1) {
      ADD_FAILURE() << bundle << " holds " << lilv_plugins_size(plugins) << " plug-ins";
      return;
    }
    plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
  }
  NodePtr node(const char* uri) const { return NodePtr(lilv_new_uri(world.get(), uri)); }
  std::string text(const LilvNode* n) const { return n ? lilv_node_as_string(n) : ""; }

  WorldPtr world;
  const LilvPlugin* plugin = nullptr;
};

// The VST 2.4 module of the same plug-in, started as a host starts it.
struct VstSide {
  explicit VstSide(const char* path) {
    std::string error;
    module = host::Module::open(path, error);
    if (module) instance = host::Instance::create(*module, host::HostSettings{44100.0f, 512}, error);
    if (!instance) {
      ADD_FAILURE() << path << ": " << error;
      return;
    }
    instance->start();
    effect = instance->effect();
  }
  std::string text(VstInt32 opcode, VstInt32 index = 0) {
    char buffer[512] = {};
    instance->dispatch(opcode, index, 0, buffer);
    return buffer;
  }

  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Instance> instance;
  AEffect* effect = nullptr;
};

}  // namespace plinka::test
