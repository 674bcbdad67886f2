// The module's only exported functions: the entry a host calls by name, under
// both of the names hosts look for, and on Windows the load notification.
// Every module built with plinka_add_module gets this file's object; the
// module's own sources supply the factory, createEffectInstance.
#include "framework/audio_effect.h"
#include "framework/aeffect.h"

#if defined(_WIN32)
#include <windows.h>
#define PLINKA_EXPORT __declspec(dllexport)
#else
#define PLINKA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Host's thread, once per instance it wants. Null when the host does not
// answer the version request, gives no callback, or the factory makes no
// object (out of memory, or an exception it threw).
PLINKA_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  try {
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"

#if defined(_WIN32)
// The module instance handle from the loader; nothing reads it.
void* moduleHandle = nullptr;

// Loader's thread, on every attach and detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  moduleHandle = instance;
  return 1;
}
#endif

// Older hosts look for "main". C++ will not let us define a function of that
// name with this signature, so the second name is an assembler-level alias.
#if defined(__ELF__)
extern "C" PLINKA_EXPORT AEffect* vstPluginMainAlias(audioMasterCallback) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
