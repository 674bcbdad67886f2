// The work the WebAssembly engine is timed on, in node and in a page, and
// the native engine beside it: sixteen ringing strings rendered in quanta of
// 128 frames, as a browser's audio thread asks for them, plucked again every
// 48,000 frames (a second at 48 kHz). The same source builds into both.
#pragma once

#include <cstdint>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#define PLINKA_QUANTA_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define PLINKA_QUANTA_EXPORT extern "C"
#endif

struct PlinkaQuanta;

// The work itself, for every side that plays it.
namespace plinka::quanta {
constexpr int kQuantum = 128;           // frames a browser's audio thread asks for at a time
constexpr int kRepluckFrames = 48000;   // the strings are plucked again this often
constexpr int kStrings = 16;            // one per MIDI channel: all of them
constexpr int note(int string) { return 96 + 2 * string; }  // plinka_bench's spread: notes 96 to 126
}  // namespace plinka::quanta

// The render targets this build has, by index; names are zero-terminated.
PLINKA_QUANTA_EXPORT int plinka_quanta_targets();
PLINKA_QUANTA_EXPORT const char* plinka_quanta_target_name(int target);
// An engine on that target with its strings plucked, or null when this
// machine cannot run the target.
PLINKA_QUANTA_EXPORT PlinkaQuanta* plinka_quanta_create(int target);
// Renders `quanta` more quanta.
PLINKA_QUANTA_EXPORT void plinka_quanta_run(PlinkaQuanta* work, int quanta);
PLINKA_QUANTA_EXPORT void plinka_quanta_free(PlinkaQuanta* work);
