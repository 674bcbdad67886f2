/*
 * Gives openLv2 for builds without lilv: it always returns null, with an error naming the argument
 * and saying the build takes VST 2.4 modules.
 */
#include "host/lv2_open.h"

namespace plinka::host {

std::unique_ptr<PluginLibrary> openLv2(const std::string& bundleOrUri, std::string& error) {
#if defined(_WIN32)
  error = bundleOrUri + ": LV2 plug-ins are played on Linux only; this Windows build takes VST 2.4 modules";
#else
  error = bundleOrUri + ": LV2 plug-ins need lilv, which this build was made without; it takes VST 2.4 modules";
#endif
  return nullptr;
}

}  // namespace plinka::host
