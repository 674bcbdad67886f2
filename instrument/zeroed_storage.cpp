#include "instrument/zeroed_storage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define PLINKA_ZEROED_FROM_HEAP 1  // so that the address sanitizer guards the object's ends
#elif defined(__wasm__)
#define PLINKA_ZEROED_FROM_HEAP 1  // one linear memory, no pages to map: the heap is all there is
#elif defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace plinka {

namespace {

// The size of the whole allocation is kept in front of the object, one cache
// line ahead so that the object keeps the alignment its vectors may want.
constexpr std::size_t kHeader = 64;

void* obtain(std::size_t bytes) {
#if defined(PLINKA_ZEROED_FROM_HEAP)
  return std::calloc(1, bytes);
#elif defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_NOHUGEPAGE)
  // Huge pages would make every first touch resident by the 2 MB.
  madvise(p, bytes, MADV_NOHUGEPAGE);
#endif
  return p;
#endif
}

void release(void* p, std::size_t bytes) {
#if defined(PLINKA_ZEROED_FROM_HEAP)
  (void)bytes;
  std::free(p);
#elif defined(_WIN32)
  (void)bytes;
  VirtualFree(p, 0, MEM_RELEASE);
#else
  munmap(p, bytes);
#endif
}

}  // namespace

void* ZeroedStorage::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  const std::size_t total = bytes + kHeader;
  auto* base = static_cast<unsigned char*>(obtain(total));
  if (!base) return nullptr;
  std::memcpy(base, &total, sizeof total);
  return base + kHeader;
}

void* ZeroedStorage::operator new(std::size_t bytes) {
  void* object = operator new(bytes, std::nothrow);
  if (!object) throw std::bad_alloc();
  return object;
}

void ZeroedStorage::operator delete(void* object) noexcept {
  if (!object) return;
  unsigned char* base = static_cast<unsigned char*>(object) - kHeader;
  std::size_t total;
  std::memcpy(&total, base, sizeof total);
  release(base, total);
}

void ZeroedStorage::operator delete(void* object, const std::nothrow_t&) noexcept { operator delete(object); }

}  // namespace plinka
