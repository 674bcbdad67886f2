#include "host/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plinka::host {
namespace {

// Every call as "start+frames[frame:status ...]", for comparing whole runs.
std::string calls(const Score& score, std::int64_t from, std::int64_t to, int block, Timing timing) {
  Schedule schedule(score, from, to, block, timing);
  std::string text;
  for (Call call; schedule.next(call);) {
    text += std::to_string(call.start) + "+" + std::to_string(call.frames) + "[";
    for (std::size_t i = 0; i < call.count; ++i)
      text += (i ? " " : "") + std::to_string(call.messages[i].frame) + ":" + std::to_string(call.messages[i].bytes[0]);
    text += "] ";
  }
  text += "rest " + std::to_string(schedule.restCount());
  return text;
}

TEST(Schedule, CutsCallsAsEachTimingAsks) {
  const Score score = {{0, {0x90}}, {5, {0x91}}, {5, {0x92}}, {12, {0x93}}, {20, {0x94}}};
  struct Case {
    std::int64_t from, to;
    int block;
    Timing timing;
    const char* expected;
  } cases[] = {
      // Exact: calls end at every message, which goes out on frame 0.
      {0, 20, 8, Timing::kExact, "0+5[0:144] 5+7[0:145 0:146] 12+8[0:147] rest 1"},
      {0, 20, 4, Timing::kExact, "0+4[0:144] 4+1[] 5+4[0:145 0:146] 9+3[] 12+4[0:147] 16+4[] rest 1"},
      // A later stretch skips what came before it, and stops short of `to`'s messages.
      {6, 21, 100, Timing::kExact, "6+6[] 12+8[0:147] 20+1[0:148] rest 0"},
      // Block: a fixed grid from frame 0, messages at their offsets.
      {0, 20, 8, Timing::kBlock, "0+8[0:144 5:145 5:146] 8+8[4:147] 16+4[] rest 1"},
      {3, 17, 8, Timing::kBlock, "3+5[2:145 2:146] 8+8[4:147] 16+1[] rest 1"},
      // Nothing to play.
      {7, 7, 8, Timing::kExact, "rest 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calls(score, c.from, c.to, c.block, c.timing), c.expected)
        << "from " << c.from << " to " << c.to << " block " << c.block;
  }
}

}  // namespace
}  // namespace plinka::host
