/*
 * Decides a plug-in's format from its name, or failing that from a stat of the path, then opens
 * it. LV2 goes through openLv2, and anything else is loaded as a VST 2.4 module and wrapped in a
 * Vst2Library.
 */
#include <sys/stat.h>

#include <cctype>

#include "host/lv2_open.h"
#include "host/plugin.h"
#include "host/vst2_plugin.h"

namespace plinka::host {

namespace {

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing slashes are dropped first, so a bundle given as "x.lv2/" still matches. A lone "/" is
// kept.
bool endsWithLv2(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".lv2") == 0;
}

}  // namespace

bool looksLikeUri(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

Format PluginLibrary::formatOf(const std::string& pathOrUri) {
  if (endsWithLv2(pathOrUri) || looksLikeUri(pathOrUri) || isFolder(pathOrUri)) return Format::kLv2;
  return Format::kVst2;
}

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& pathOrUri, std::string& error) {
  if (formatOf(pathOrUri) == Format::kLv2) return openLv2(pathOrUri, error);
  std::unique_ptr<Module> module = Module::open(pathOrUri, error);
  if (!module) return nullptr;
  return std::make_unique<Vst2Library>(std::move(module));
}

}  // namespace plinka::host
