// Counts the calls an audio thread must never make, while a window is open:
// allocation (the malloc family, operator new, page mappings), locks (mutexes,
// read-write locks) and sleeps. The generator opens the window around an
// instance's run() calls to decide lv2:hardRTCapable.
//
// Counting works by defining those functions in the generator itself, ahead
// of the C library, for every library it loads. Sanitizer builds bring their
// own allocator and interceptors: there allocations are counted through the
// sanitizer's hooks, and locks and sleeps are not counted.
#pragma once

namespace plinka::lv2::probe {

struct Counts {
  long allocations = 0;
  long locks = 0;  // and sleeps
};

void open();
Counts close();

// Whether locks are counted in this build.
bool countsLocks();

}  // namespace plinka::lv2::probe
