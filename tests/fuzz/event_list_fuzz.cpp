// Event lists through effProcessEvents, each followed by processing calls of
// fuzzed lengths: any event types, byte sizes, frame offsets and MIDI bytes,
// any count the list holds (and counts of 0 or less), with the render target
// and the host's control word chosen per call. Every sample must
// equal the plain reference rendition's, bit for bit.
#include <algorithm>
#include <cstdint>

#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plinka::fuzz;
  FuzzedDataProvider in(data, size);
  InstrumentSession s;
  int frameBudget = 16384;
  int eventBudget = 256;  // a low note's pluck costs 88,200 noise steps in both renditions
  while (in.remaining_bytes() > 0 && eventBudget > 0) {
    EventList list(in, std::min(eventBudget, 64));
    eventBudget -= std::max(list.size(), 1);
    s.sendEvents(list.get(), hostControlWord(in));
    for (int calls = in.ConsumeIntegralInRange<int>(0, 4); calls > 0; --calls) {
      const VstInt32 frames = in.ConsumeIntegralInRange<VstInt32>(-1, std::min(frameBudget, 4096));
      frameBudget -= std::max(frames, 0);
      const int target = in.ConsumeIntegralInRange<int>(0, 3);
      s.render(frames, target, hostControlWord(in), in.ConsumeBool());
    }
  }
  return 0;
}
