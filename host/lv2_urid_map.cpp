/*
 * Numbers URIs from 1 upward in first-mapped order and keeps each string for unmap. The LV2
 * feature structs call back into the same mutex-guarded member functions.
 */
#include "host/lv2_urid_map.h"

namespace plinka::host {

UridMap::UridMap() {
  map_.handle = this;
  map_.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
  unmap_.handle = this;
  unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<UridMap*>(handle)->unmap(urid);
  };
}

LV2_URID UridMap::map(const char* uri) {
  if (!uri) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a new URI is inserted, taking the next number (the first gets 1). A repeat returns its
  // existing number.
  auto [at, added] = ids_.emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
  if (added) uris_.push_back(at->first);
  return at->second;
}

const char* UridMap::unmap(LV2_URID urid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (urid == 0 || urid > uris_.size()) return nullptr;
  return uris_[urid - 1].c_str();
}

}  // namespace plinka::host
