// A minimal LV2 host for the door's tests: loads a bundle's object with
// dlopen, asks lv2_descriptor for the plug-in and drives an instance through
// the descriptor with features of its own (a URID map, the block length as
// an option), as any LV2 host does.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/aeffect.h"
#include "framework/timed_midi.h"
#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/core/lv2.h"
#include "lv2/door_access.h"
#include "lv2/midi/midi.h"
#include "lv2/options/options.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

namespace plinka::test {

class UridMap {
 public:
  UridMap() : map_{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->id(uri); }} {}
  LV2_URID id(const char* uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  const char* uri(LV2_URID id) const { return id > 0 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }
  LV2_URID_Map* map() { return &map_; }

 private:
  std::deque<std::string> uris_;  // never moves a string: uri() hands out their texts
  LV2_URID_Map map_;
};

// The object of a bundle folder and its one descriptor; stays loaded for the
// whole test program, as the door keeps state per loaded object.
// The object inside a bundle folder NAME.lv2 is NAME.so.
inline std::string bundleObject(const std::string& bundle) {
  const std::string folder = std::filesystem::path(bundle).filename().string();
  return bundle + "/" + folder.substr(0, folder.size() - 4) + ".so";
}

inline const LV2_Descriptor* bundleDescriptor(const std::string& bundle) {
  static std::map<std::string, const LV2_Descriptor*> loaded;
  const std::string path = bundleObject(bundle);
  auto found = loaded.find(path);
  if (found != loaded.end()) return found->second;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
  const LV2_Descriptor* d = entry ? entry(0) : nullptr;
  if (!d) ADD_FAILURE() << path << " has no lv2_descriptor or no plug-in";
  return loaded[path] = d;
}

// A private copy of a bundle's object, loaded on its own: a plug-in with
// module-wide state (Plinka's noise and filter states) starts from its load
// values, whatever other tests played before. See tests/module/fresh_module.h.
class FreshLv2Object {
 public:
  explicit FreshLv2Object(const std::string& bundle) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::random_device entropy;
    copy_ = fs::temp_directory_path(ec) / ("plinka-lv2-fresh-" + std::to_string(entropy()) + "-" +
                                           std::to_string(entropy()) + ".so");
    if (ec || !fs::copy_file(bundleObject(bundle), copy_, ec)) {
      ADD_FAILURE() << "cannot copy " << bundleObject(bundle) << ": " << ec.message();
      copy_.clear();
      return;
    }
    library_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
      ADD_FAILURE() << "cannot load " << copy_ << ": " << dlerror();
      return;
    }
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library_, "lv2_descriptor"));
    descriptor_ = entry ? entry(0) : nullptr;
  }
  ~FreshLv2Object() {
    if (library_) dlclose(library_);
    std::error_code ec;
    if (!copy_.empty()) std::filesystem::remove(copy_, ec);
  }
  FreshLv2Object(const FreshLv2Object&) = delete;
  FreshLv2Object& operator=(const FreshLv2Object&) = delete;

  const LV2_Descriptor* descriptor() const { return descriptor_; }

 private:
  std::filesystem::path copy_;
  void* library_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
};

// An atom sequence of MIDI events.
class Sequence {
 public:
  explicit Sequence(UridMap& urids, std::size_t bytes = 1 << 16)
      : words_((bytes + 7) / 8), sequence_(urids.id(LV2_ATOM__Sequence)), midi_(urids.id(LV2_MIDI__MidiEvent)) {
    clear();
  }
  void clear() {
    get()->atom.type = sequence_;
    get()->atom.size = sizeof(LV2_Atom_Sequence_Body);
    get()->body.unit = 0;
    get()->body.pad = 0;
  }
  // Any event: a MIDI message of `bytes.size()` bytes, or another type.
  void add(std::int64_t frame, std::vector<unsigned char> bytes, LV2_URID type = 0) {
    LV2_Atom_Sequence* s = get();
    auto* e = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<unsigned char*>(s) + sizeof(LV2_Atom) + s->atom.size);
    e->time.frames = frame;
    e->body.type = type ? type : midi_;
    e->body.size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(e + 1, bytes.data(), bytes.size());
    s->atom.size += static_cast<std::uint32_t>((sizeof(LV2_Atom_Event) + bytes.size() + 7) / 8 * 8);
  }
  // A message as a host's score holds it, all three bytes.
  void add(const TimedMidi& m) { add(m.frame, {m.bytes[0], m.bytes[1], m.bytes[2]}); }
  LV2_Atom_Sequence* get() { return reinterpret_cast<LV2_Atom_Sequence*>(words_.data()); }

 private:
  std::vector<std::uint64_t> words_;
  LV2_URID sequence_;
  LV2_URID midi_;
};

// What a host saved: each key's type and bytes.
struct SavedValue {
  LV2_URID type;
  std::vector<unsigned char> bytes;
};
using SavedState = std::map<LV2_URID, SavedValue>;

// One instance. maxBlock 0 gives the door no options at all.
class Lv2Instance {
 public:
  Lv2Instance(const LV2_Descriptor* d, UridMap& urids, std::int32_t maxBlock = 512, double rate = 44100.0)
      : d_(d), maxBlock_(maxBlock) {
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                   urids.id(LV2_ATOM__Int), &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mapFeature_ = {LV2_URID__map, urids.map()};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    const LV2_Feature* features[] = {&mapFeature_, maxBlock > 0 ? &optionsFeature_ : nullptr, nullptr};
    if (!d_) return;
    handle_ = d_->instantiate(d_, rate, "", features);
    access_ = static_cast<const plinka::lv2::DoorAccess*>(d_->extension_data(plinka::lv2::kDoorAccessUri));
  }
  ~Lv2Instance() {
    if (handle_) d_->cleanup(handle_);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool ok() const { return handle_ && access_; }
  const plinka::lv2::PortLayout& layout() const { return *access_->layout(handle_); }
  AEffect* effect() const { return access_->effect(handle_); }
  VstIntPtr counter(VstInt32 index) const {
    return effect()->dispatcher(effect(), effVendorSpecific, index, 0, nullptr, 0.0f);
  }

  void connect(std::uint32_t port, void* data) { d_->connect_port(handle_, port, data); }
  void activate() { d_->activate(handle_); }
  void deactivate() { d_->deactivate(handle_); }
  void run(std::uint32_t frames) { d_->run(handle_, frames); }

  LV2_State_Status save(SavedState& state) {
    state.clear();
    return stateInterface()->save(
        handle_,
        [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) {
          const auto* bytes = static_cast<const unsigned char*>(value);
          (*static_cast<SavedState*>(h))[key] = {type, std::vector<unsigned char>(bytes, bytes + size)};
          return LV2_STATE_SUCCESS;
        },
        &state, 0, nullptr);
  }
  LV2_State_Status restore(const SavedState& state) {
    return stateInterface()->restore(
        handle_,
        [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
          const auto& s = *static_cast<const SavedState*>(h);
          auto found = s.find(key);
          if (found == s.end()) return nullptr;
          *size = found->second.bytes.size();
          *type = found->second.type;
          *flags = LV2_STATE_IS_POD;
          return found->second.bytes.data();
        },
        const_cast<SavedState*>(&state), 0, nullptr);
  }

 private:
  const LV2_State_Interface* stateInterface() const {
    return static_cast<const LV2_State_Interface*>(d_->extension_data(LV2_STATE__interface));
  }

  const LV2_Descriptor* d_;
  std::int32_t maxBlock_;
  LV2_Handle handle_ = nullptr;
  const plinka::lv2::DoorAccess* access_ = nullptr;
  LV2_Options_Option options_[2];
  LV2_Feature mapFeature_;
  LV2_Feature optionsFeature_;
};

}  // namespace plinka::test
