// The audio thread must never wait on the allocator or a lock, nor call the
// host. The allocator and pthread_mutex_lock are interposed for the whole test
// program (definitions in the executable win over the C library's, also for
// the module that is loaded later) and counted while a playing instrument
// processes events and renders.
//
// Sanitizers bring their own allocator and lock interceptors, which these
// definitions would fight, and Windows binds every DLL's imports to the DLL
// that exports them, so that the module would never see these definitions.
// In those builds nothing is interposed and the test is skipped; the Linux
// release and 32-bit builds run it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "host/plugin.h"
#include "tests/module/module_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define PLINKA_INTERPOSE 0
#else
#define PLINKA_INTERPOSE 1
#endif

#if PLINKA_INTERPOSE
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#endif

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gLocks{0};

inline void countAllocation() {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if PLINKA_INTERPOSE

// The library's own function behind an interposed name, resolved without a
// function-local static: its guard could itself lock.
template <typename Fn>
static Fn resolveAny(std::atomic<Fn>& slot, const char* name) {
  Fn f = slot.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
  countAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  countAllocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  countAllocation();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  countAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  countAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  countAllocation();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* q = __libc_memalign(alignment, size);
  if (!q) return 12;  // ENOMEM
  *p = q;
  return 0;
}
void free(void* p) {
  countAllocation();
  __libc_free(p);
}

using MutexFn = int (*)(pthread_mutex_t*);
static std::atomic<MutexFn> realLock{nullptr};
static std::atomic<MutexFn> realTrylock{nullptr};

// Pages straight from the system count as allocations too: the instrument
// takes its storage that way. Both names, for builds with 64-bit offsets;
// visible by hand, as no system header this file includes declares them.
using MapFn = void* (*)(void*, std::size_t, int, int, int, long);
using Map64Fn = void* (*)(void*, std::size_t, int, int, int, long long);
using UnmapFn = int (*)(void*, std::size_t);
static std::atomic<MapFn> realMap{nullptr};
static std::atomic<Map64Fn> realMap64{nullptr};
static std::atomic<UnmapFn> realUnmap{nullptr};

__attribute__((visibility("default"))) void* mmap(void* address, std::size_t length, int protection, int flags, int fd, long offset) {
  countAllocation();
  return resolveAny(realMap, "mmap")(address, length, protection, flags, fd, offset);
}
__attribute__((visibility("default"))) void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, long long offset) {
  countAllocation();
  return resolveAny(realMap64, "mmap64")(address, length, protection, flags, fd, offset);
}
__attribute__((visibility("default"))) int munmap(void* address, std::size_t length) {
  countAllocation();
  return resolveAny(realUnmap, "munmap")(address, length);
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  if (gCounting.load(std::memory_order_relaxed)) gLocks.fetch_add(1, std::memory_order_relaxed);
  return resolveAny(realLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (gCounting.load(std::memory_order_relaxed)) gLocks.fetch_add(1, std::memory_order_relaxed);
  return resolveAny(realTrylock, "pthread_mutex_trylock")(m);
}
}  // extern "C"

// Counted in their own right as well, in case a library's operator new does
// not go through malloc.
void* operator new(std::size_t size) {
  countAllocation();
  if (void* p = __libc_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  countAllocation();
  return __libc_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
  countAllocation();
  __libc_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

#endif  // PLINKA_INTERPOSE

namespace plinka::test {
namespace {

struct Counts {
  long allocations;
  long locks;
};

template <typename Body>
Counts counted(Body body) {
  gAllocations = 0;
  gLocks = 0;
  gCounting = true;
  body();
  gCounting = false;
  return {gAllocations.load(), gLocks.load()};
}

#define SKIP_UNDER_SANITIZERS()                                                                 \
  if (!PLINKA_INTERPOSE) GTEST_SKIP() << "the allocator and locks cannot be interposed in this " \
                                         "build; the Linux release and i686 builds run it"

// The counters must see what they are meant to see, or zero proves nothing:
// the entry allocates the instrument inside the module, and a lock taken here
// goes through the interposed function.
TEST(RealtimeSafety, CountersSeeTheModuleAndTheTest) {
  SKIP_UNDER_SANITIZERS();
  std::string error;
  auto module = host::Module::open(PLINKA_MODULE_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  AEffect* effect = nullptr;
  const Counts entry = counted([&] {
    effect = module->entry()([](AEffect*, VstInt32 op, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
      return op == audioMasterVersion ? 2400 : 0;
    });
  });
  ASSERT_NE(effect, nullptr);
  EXPECT_GE(entry.allocations, 1);
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

  std::mutex mutex;
  const Counts lock = counted([&] { std::lock_guard<std::mutex> hold(mutex); });
  EXPECT_EQ(lock.locks, 1);
}

TEST(RealtimeSafety, EventsAndRenderingAllocateNothingLockNothingCallNothing) {
  SKIP_UNDER_SANITIZERS();
  std::string error;
  auto module = host::Module::open(PLINKA_MODULE_PATH, error);
  ASSERT_NE(module, nullptr) << error;
  Session p(*module);
  ASSERT_TRUE(p.ok());
  AEffect* e = p.effect();

  // Lists and buffers are made before counting starts, as a host would.
  std::vector<host::EventList> lists(4);
  std::vector<VstEvents*> raw;
  for (int l = 0; l < 4; ++l) {
    for (int c = 0; c < 16; ++c) {
      lists[l].addMidi(c, static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>((c * 7 + l * 31) % 128), 90);
      lists[l].addMidi(c, static_cast<unsigned char>(0x80 | c), 60, 0);
    }
    lists[l].addMidi(0, 0xB0, 7, 100);
    raw.push_back(lists[l].get());
  }
  constexpr int kBlock = 512;
  std::vector<float> in0(kBlock), in1(kBlock), out0(kBlock), out1(kBlock);
  float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {out0.data(), out1.data()};
  p.instance().clearCalls();

  float peak = 0.0f;
  const Counts counts = counted([&] {
    for (int block = 0; block < 64; ++block) {
      if (block % 4 == 0) e->dispatcher(e, effProcessEvents, 0, 0, raw[(block / 4) % 4], 0.0f);
      e->processReplacing(e, inputs, outputs, kBlock);
      for (float v : out0) peak = v > peak ? v : peak;
    }
  });
  EXPECT_GT(peak, 0.0f);
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.locks, 0);
  EXPECT_TRUE(p.instance().calls().empty());
}

}  // namespace
}  // namespace plinka::test

namespace plinka::test {
namespace {

// The host library's own side of a call, in either format: after the first
// call of a size, sending messages and processing take nothing from the
// allocator and no lock (the plug-in's part included).
TEST(RealtimeSafety, PluginFaceSendsAndProcessesWithoutAllocatingOrLocking) {
  SKIP_UNDER_SANITIZERS();
  std::vector<std::string> plugins = {PLINKA_MODULE_PATH};
#ifdef PLINKA_LV2_BUNDLE_PATH
  plugins.push_back(PLINKA_LV2_BUNDLE_PATH);
#endif
  for (const std::string& path : plugins) {
    SCOPED_TRACE(path);
    std::string error;
    auto library = host::PluginLibrary::open(path, error);
    ASSERT_NE(library, nullptr) << error;
    host::Settings settings;
    settings.blockSize = 512;
    auto plugin = library->instantiate(settings, error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->start();

    std::vector<TimedMidi> notes;
    for (int c = 0; c < 16; ++c) {
      notes.push_back({c, {static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(84 + c), 90}});
      notes.push_back({c + 1, {static_cast<unsigned char>(0x80 | c), 60, 0}});
    }
    std::vector<float> in0(512), in1(512), out0(512), out1(512);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    plugin->send(notes.data(), notes.size());  // the first call of its size
    plugin->process(inputs, outputs, 512);

    float peak = 0.0f;
    const Counts counts = counted([&] {
      for (int block = 0; block < 64; ++block) {
        if (block % 4 == 0) plugin->send(notes.data(), notes.size());
        plugin->process(inputs, outputs, 512);
        for (float v : out0) peak = v > peak ? v : peak;
      }
    });
    EXPECT_GT(peak, 0.0f);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
  }
}

}  // namespace
}  // namespace plinka::test
