// Storage for the instrument's large objects, taken from the system already
// zero instead of zeroed by the constructors: the rings and comb lines are
// megabytes, most of which a session never touches, so an instance is made
// in microseconds and its pages become resident only as they are used.
//
// A class derives from ZeroedStorage to be allocated this way; its members
// that start at zero (the rings, the lines) then have no initialisers. Such
// objects must be made with new: on the stack or inside another object their
// storage would not be zero.
#pragma once

#include <cstddef>
#include <new>

namespace plinka {

struct ZeroedStorage {
  static void* operator new(std::size_t bytes);  // throws std::bad_alloc
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;  // null when none is left
  static void operator delete(void* object) noexcept;
  static void operator delete(void* object, const std::nothrow_t&) noexcept;
};

}  // namespace plinka
