// The URID features LV2 plug-ins are handed: URIs to numbers and back. One
// map per plug-in library, so every instance of it numbers alike. Safe from
// any thread (plug-ins map from wherever they like).
#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plinka::host {

class UridMap {
 public:
  UridMap();
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid);  // null for a number never handed out

  LV2_URID_Map* mapFeature() { return &map_; }
  LV2_URID_Unmap* unmapFeature() { return &unmap_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, LV2_URID> ids_;
  std::deque<std::string> uris_;  // uris_[id - 1]; a deque keeps every c_str() where it is
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

}  // namespace plinka::host
