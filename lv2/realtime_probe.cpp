/*
 * Counts allocations and lock or sleep calls made between open() and close(). A normal build
 * defines the malloc family, operator new and delete, mmap, the pthread lock calls and the sleeps
 * itself, each bumping a counter before handing on to the C library's own function. A sanitizer
 * build installs malloc and free hooks instead and counts no locks. The counters are atomics with
 * relaxed increments, read by close() once the window is shut.
 */
#include "lv2/realtime_probe.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLINKA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PLINKA_SANITIZED 1
#endif
#endif
#ifndef PLINKA_SANITIZED
#define PLINKA_SANITIZED 0
#endif

namespace {

// While false, every interposed call passes straight through uncounted, at the cost of one relaxed
// load.
std::atomic<bool> gOpen{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gLocks{0};

// Frees and unmaps go through here too, so one malloc and its free count as two.
inline void allocation() {
  if (gOpen.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
// Unused where locks are not counted.
[[maybe_unused]] inline void lock() {
  if (gOpen.load(std::memory_order_relaxed)) gLocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if PLINKA_SANITIZED

// Every sanitizer runtime has it; GCC installs no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void onMalloc(const volatile void*, std::size_t) { allocation(); }
void onFree(const volatile void*) { allocation(); }
// Runs during static initialisation, so the hooks are in place before main; the result is kept
// only to force that call.
[[maybe_unused]] const int gHooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace

namespace plinka::lv2::probe {
bool countsLocks() { return false; }
}  // namespace plinka::lv2::probe

#else

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <new>

// The library's own function behind an interposed name, looked up without a
// function-local static: its guard could itself lock.
template <typename Fn>
static Fn next(std::atomic<Fn>& slot, const char* name) {
  // Two threads that find the slot empty both call dlsym and store its answer; later calls reuse
  // the stored pointer without looking it up again.
  Fn f = slot.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

extern "C" {
// These internal glibc names reach the allocator without coming back through the definitions
// below, which would otherwise call themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Each allocation function counts before calling on, so a request that fails is counted as well.
void* malloc(std::size_t size) {
  allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  allocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  allocation();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  allocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  allocation();
  // The alignment must be a power of two no smaller than a pointer, e.g. 8 or 16 on a 64-bit
  // build; 24 is refused before any memory is taken.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* q = __libc_memalign(alignment, size);
  if (!q) return 12;  // ENOMEM
  *p = q;
  return 0;
}
void free(void* p) {
  allocation();
  __libc_free(p);
}

// Pages from the system are allocations too. Both names, for builds with
// 64-bit offsets; declared by hand, as <sys/mman.h> would fight the second.
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, long offset) {
  allocation();
  // The real function is the next definition after this one in load order, found through dlsym
  // with RTLD_NEXT.
  static std::atomic<void* (*)(void*, std::size_t, int, int, int, long)> real{nullptr};
  return next(real, "mmap")(address, length, protection, flags, fd, offset);
}
void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, long long offset) {
  allocation();
  static std::atomic<void* (*)(void*, std::size_t, int, int, int, long long)> real{nullptr};
  return next(real, "mmap64")(address, length, protection, flags, fd, offset);
}
int munmap(void* address, std::size_t length) {
  allocation();
  static std::atomic<int (*)(void*, std::size_t)> real{nullptr};
  return next(real, "munmap")(address, length);
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  // Counted before the call, so a lock or sleep counts whether or not it blocks, and a trylock
  // counts even when it returns at once.
  lock();
  static std::atomic<int (*)(pthread_mutex_t*)> real{nullptr};
  return next(real, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  lock();
  static std::atomic<int (*)(pthread_mutex_t*)> real{nullptr};
  return next(real, "pthread_mutex_trylock")(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  lock();
  static std::atomic<int (*)(pthread_rwlock_t*)> real{nullptr};
  return next(real, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  lock();
  static std::atomic<int (*)(pthread_rwlock_t*)> real{nullptr};
  return next(real, "pthread_rwlock_wrlock")(l);
}
int nanosleep(const struct timespec* request, struct timespec* remaining) {
  lock();
  static std::atomic<int (*)(const struct timespec*, struct timespec*)> real{nullptr};
  return next(real, "nanosleep")(request, remaining);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining) {
  lock();
  static std::atomic<int (*)(clockid_t, int, const struct timespec*, struct timespec*)> real{nullptr};
  return next(real, "clock_nanosleep")(clock, flags, request, remaining);
}
}  // extern "C"

// Counted in their own right as well, for a library whose operator new does
// not go through malloc.
void* operator new(std::size_t size) {
  allocation();
  // A zero-byte request asks for one byte, so each new returns a distinct pointer; failure throws,
  // as the throwing form requires.
  if (void* p = __libc_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocation();
  return __libc_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
  allocation();
  __libc_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The sized and nothrow deletes all end in the plain one, so each delete is counted once.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace plinka::lv2::probe {
bool countsLocks() { return true; }
}  // namespace plinka::lv2::probe

#endif

namespace plinka::lv2::probe {

// Resets both counters before opening, so each window counts from zero and earlier counts are
// lost.
void open() {
  gAllocations = 0;
  gLocks = 0;
  gOpen = true;
}

Counts close() {
  // Closing before the loads means calls made while the result is built are not counted.
  gOpen = false;
  return {gAllocations.load(), gLocks.load()};
}

}  // namespace plinka::lv2::probe
