// The LV2 door's one exported name: lv2_descriptor, answering the descriptor
// of the module's one plug-in.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "lv2/core/lv2.h"
#include "lv2/door_access.h"
#include "lv2/door_host.h"
#include "lv2/door_instance.h"
#include "lv2/state/state.h"

// The plug-in's URI, defined by the file plinka_add_module makes for each
// module: its LV2_URI, or empty for the default, derived from the unique ID.
extern "C" const char plinka_lv2_uri[];

namespace plinka::lv2 {
namespace {

DoorInstance* door(LV2_Handle instance) { return static_cast<DoorInstance*>(instance); }

// urn:plinka: and the unique ID in eight lowercase hexadecimal digits. The
// ID is read from an object made for the purpose and closed again, as VST 2.4
// hosts do when they scan; only the first call pays for it.
std::string derivedUri() {
  AEffect* e = createEffect(HostAnswers{});
  if (!e) return "urn:plinka:unknown";
  char text[32];
  std::snprintf(text, sizeof text, "urn:plinka:%08x", static_cast<unsigned>(e->uniqueID));
  e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
  return text;
}

const char* pluginUri() {
  static const std::string uri = plinka_lv2_uri[0] ? std::string(plinka_lv2_uri) : derivedUri();
  return uri.c_str();
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  try {
    return DoorInstance::create(rate, features).release();
  } catch (const std::exception&) {
    return nullptr;  // out of memory
  }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) { door(instance)->connect(port, data); }
void activate(LV2_Handle instance) { door(instance)->activate(); }
void run(LV2_Handle instance, uint32_t frames) { door(instance)->run(frames); }
void deactivate(LV2_Handle instance) { door(instance)->deactivate(); }
void cleanup(LV2_Handle instance) { delete door(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  try {
    return saveState(door(instance)->effect(), door(instance)->urids(), store, handle);
  } catch (const std::exception&) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t, const LV2_Feature* const*) {
  try {
    return door(instance)->restore(retrieve, handle);
  } catch (const std::exception&) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

AEffect* accessEffect(void* instance) { return door(instance)->effect(); }
const PortLayout* accessLayout(void* instance) { return &door(instance)->layout(); }

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state = {save, restore};
  static const DoorAccess access = {kDoorAccessVersion, accessEffect, accessLayout};
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  if (std::strcmp(uri, kDoorAccessUri) == 0) return &access;
  return nullptr;
}

}  // namespace
}  // namespace plinka::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  using namespace plinka::lv2;
  if (index != 0) return nullptr;
  try {
    static const LV2_Descriptor descriptor = {pluginUri(), instantiate, connectPort, activate,
                                              run,         deactivate,  cleanup,     extensionData};
    return &descriptor;
  } catch (const std::exception&) {
    return nullptr;  // out of memory; the next call tries again
  }
}
