// The LV2 door of PluginLibrary::open: lv2_library.cpp where lilv is, and
// lv2_unavailable.cpp where it is not (Windows, 32-bit cross builds).
#pragma once

#include <memory>
#include <string>

#include "plugin.h"

namespace plinka::host {

// "http:", "urn:", "file:": a scheme of two letters or more and a colon, so
// that a Windows drive ("C:") stays a path.
bool looksLikeUri(const std::string& text);

// A bundle folder (its first plug-in) or a plug-in URI.
std::unique_ptr<PluginLibrary> openLv2(const std::string& bundleOrUri, std::string& error);

}  // namespace plinka::host
