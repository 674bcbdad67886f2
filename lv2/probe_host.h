// The little LV2 host inside the Turtle generator: the features the door
// asks for, and buffers to play an instance with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lv2/atom/atom.h"
#include "lv2/core/lv2.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

namespace plinka::lv2 {

class ProbeHost {
 public:
  explicit ProbeHost(std::int32_t maxBlock);
  ProbeHost(const ProbeHost&) = delete;
  ProbeHost& operator=(const ProbeHost&) = delete;

  LV2_URID map(const char* uri);
  const LV2_Feature* const* features() const { return features_; }
  std::int32_t maxBlock() const { return maxBlock_; }

 private:
  static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);

  std::vector<std::string> uris_;
  std::int32_t maxBlock_;
  LV2_URID_Map map_;
  LV2_Options_Option options_[2];
  LV2_Feature mapFeature_;
  LV2_Feature optionsFeature_;
  const LV2_Feature* features_[3];
};

// An atom sequence of MIDI events in a buffer of fixed size.
class MidiSequence {
 public:
  MidiSequence(ProbeHost& host, std::size_t bytes);
  void clear();
  // False when the buffer is full.
  bool add(std::int64_t frame, unsigned char status, unsigned char data1, unsigned char data2);
  LV2_Atom_Sequence* get() { return reinterpret_cast<LV2_Atom_Sequence*>(words_.get()); }
  std::size_t capacity() const { return bytes_; }

 private:
  std::unique_ptr<std::uint64_t[]> words_;  // 8-byte aligned, as atoms are
  std::size_t bytes_;
  LV2_URID sequence_;
  LV2_URID midi_;
};

}  // namespace plinka::lv2
