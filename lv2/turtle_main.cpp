// plinka-lv2-turtle OBJECT BUNDLE NAME
//
// Writes the Turtle of an LV2 bundle from the plug-in itself: loads OBJECT
// (the module plinka_add_module built with the LV2 door), makes instances
// through its descriptor the way a host does, and writes BUNDLE/manifest.ttl,
// BUNDLE/NAME.ttl and, when the plug-in has more than one program,
// BUNDLE/presets.ttl. Every other .ttl file in BUNDLE is removed: the build
// runs this after every link of the object, so no Turtle outlives the
// plug-in it was written for.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "lv2/door_access.h"
#include "lv2/plugin_description.h"
#include "lv2/realtime_probe.h"
#include "lv2/turtle_writer.h"

namespace fs = std::filesystem;
using namespace plinka::lv2;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "plinka-lv2-turtle: %s\n", message.c_str());
  return 1;
}

// Whole or not at all: a reader never sees half a file.
bool writeFile(const fs::path& path, const std::string& text) {
  const fs::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(part, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: plinka-lv2-turtle OBJECT BUNDLE NAME");
  const fs::path object = fs::absolute(argv[1]);
  const fs::path bundle = fs::absolute(argv[2]);
  const std::string name = argv[3];

  void* library = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail("cannot load " + object.string() + ": " + dlerror());
  using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
  auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
  const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
  if (!descriptor) return fail(object.string() + " has no LV2 plug-in");
  const auto* access =
      descriptor->extension_data ? static_cast<const DoorAccess*>(descriptor->extension_data(kDoorAccessUri)) : nullptr;
  if (!access || access->version != kDoorAccessVersion)
    return fail(object.string() + " was not built with this version of Plinka's LV2 door");

  PluginDescription plugin;
  std::string error;
  if (!describePlugin(*descriptor, *access, bundle.string() + "/", name, plugin, error))
    return fail(object.string() + ": " + error);

  const std::string pluginFileName = name + ".ttl";
  const BundleTurtle turtle = writeTurtle(plugin, object.filename().string(), pluginFileName);
  std::set<std::string> written = {"manifest.ttl", pluginFileName};
  if (!turtle.presets.empty()) written.insert("presets.ttl");
  if (!writeFile(bundle / "manifest.ttl", turtle.manifest) || !writeFile(bundle / pluginFileName, turtle.plugin) ||
      (!turtle.presets.empty() && !writeFile(bundle / "presets.ttl", turtle.presets)))
    return fail("cannot write the Turtle into " + bundle.string());
  for (const fs::directory_entry& entry : fs::directory_iterator(bundle)) {
    const fs::path file = entry.path();
    if (file.extension() == ".ttl" && !written.count(file.filename().string())) fs::remove(file);
  }

  if (!plugin.hardRealtime)
    std::printf("plinka-lv2-turtle: %s is not marked hard real-time capable: its run() made %ld allocations and %ld%s "
                "locks or sleeps\n",
                name.c_str(), plugin.runAllocations, plugin.runLocks, probe::countsLocks() ? "" : " (uncounted)");
  return 0;
}
