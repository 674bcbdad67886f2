// The module's only exported functions: the entry a host calls by name, under
// both of the names hosts look for, and the Windows load notification.
#include "framework/audio_effect.h"
#include "plugin/aeffect.h"

AudioEffect* createInstrument(audioMasterCallback audioMaster);

#if defined(_WIN32)
#include <windows.h>
#define PLINKA_EXPORT __declspec(dllexport)
#else
#define PLINKA_EXPORT __attribute__((visibility("default")))
#endif

// The module instance handle from the loader; nothing reads it.
void* moduleHandle = nullptr;

extern "C" {

// Host's thread, once per instance it wants. Null when the host does not
// answer the version request, gives no callback, or memory is short.
PLINKA_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  try {
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = createInstrument(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

#if defined(_WIN32)
// Loader's thread, on every attach and detach.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  moduleHandle = instance;
  return 1;
}
#endif

}  // extern "C"

// Older hosts look for "main". C++ will not let us define a function of that
// name with this signature, so the second name is an assembler-level alias.
#if defined(__ELF__)
extern "C" PLINKA_EXPORT AEffect* vstPluginMainAlias(audioMasterCallback) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
