// Two instances of one loaded module, each created, played and closed on its
// own thread at the same time. They share the module-wide noise words and
// tone-filter states; under ThreadSanitizer any unsynchronised access to them
// fails this test, elsewhere it checks that both threads made sound.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/module/module_fixture.h"

namespace plinka::test {
namespace {

struct Result {
  bool created = false;
  bool finite = true;
  float peak = 0.0f;
};

void playOnThisThread(const host::Module& module, int firstChannel, std::atomic<int>& ready, Result& result) {
  std::string error;
  auto instance = host::Instance::create(module, host::HostSettings{}, error);
  ready.fetch_add(1);
  while (ready.load() < 2) std::this_thread::yield();  // both render at the same time
  if (!instance) return;
  result.created = true;
  instance->start();
  AEffect* e = instance->effect();

  host::EventList notes;
  for (int c = firstChannel; c < firstChannel + 8; ++c)
    notes.addMidi(0, static_cast<unsigned char>(0x90 | c), static_cast<unsigned char>(40 + 9 * (c - firstChannel)), 100);
  VstEvents* list = notes.get();
  constexpr int kBlock = 256;
  std::vector<float> l(kBlock), r(kBlock);
  float* out[2] = {l.data(), r.data()};
  for (int block = 0; block < 200; ++block) {
    if (block % 25 == 0) e->dispatcher(e, effProcessEvents, 0, 0, list, 0.0f);
    e->processReplacing(e, nullptr, out, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      result.finite = result.finite && std::isfinite(l[i]) && std::isfinite(r[i]);
      result.peak = std::fmax(result.peak, std::fabs(l[i]));
      result.peak = std::fmax(result.peak, std::fabs(r[i]));
    }
  }
  instance->close();
}

TEST(Threads, TwoInstancesPlayAtTheSameTime) {
  FreshModule m;
  ASSERT_NE(m.get(), nullptr) << m.error();
  std::atomic<int> ready{0};
  Result results[2];
  std::thread first(playOnThisThread, std::cref(*m.get()), 0, std::ref(ready), std::ref(results[0]));
  std::thread second(playOnThisThread, std::cref(*m.get()), 8, std::ref(ready), std::ref(results[1]));
  first.join();
  second.join();
  for (const Result& r : results) {
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.finite);
    EXPECT_GT(r.peak, 0.0f);
  }
}

}  // namespace
}  // namespace plinka::test
