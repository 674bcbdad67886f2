// Guarded buffers show every write outside the frames a call was given.
#include "host/guarded_buffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plinka::host {
namespace {

TEST(GuardedBuffers, StartAsSentinelsThatNoArithmeticMakes) {
  GuardedBuffers b(2, 16);
  for (int c = 0; c <= 2; ++c) {
    for (int i = -GuardedBuffers::kGuardFrames; i < 16 + GuardedBuffers::kGuardFrames; ++i) {
      ASSERT_TRUE(GuardedBuffers::isSentinel(b.channel(c)[i]));
    }
  }
  const float s = GuardedBuffers::sentinel();
  EXPECT_TRUE(std::isnan(s));
  volatile float zero = 0.0f;
  EXPECT_FALSE(GuardedBuffers::isSentinel(s + zero));  // any arithmetic quiets the NaN
  EXPECT_FALSE(GuardedBuffers::isSentinel(0.0f / zero));
  EXPECT_FALSE(b.firstWriteOutside(16));
}

TEST(GuardedBuffers, FindTheFirstWriteOutsideTheCallsFrames) {
  struct Case {
    int channel, frame, frames;  // where a write lands, and the call's length
    bool stray;
    int expectChannel;
    long long expectFrame;
  };
  const Case cases[] = {
      {0, 0, 8, false, 0, 0},    {1, 7, 8, false, 0, 0},
      {0, 8, 8, true, 0, 8},     {1, 15, 8, true, 1, 15},  // past the call, inside the capacity
      {0, 0, 0, true, 0, 0},                               // anything on a zero-frame call
      {1, -1, 8, true, 1, -1},   {0, -GuardedBuffers::kGuardFrames, 8, true, 0, -GuardedBuffers::kGuardFrames},
      {1, 16 + GuardedBuffers::kGuardFrames - 1, 16, true, 1, 16 + GuardedBuffers::kGuardFrames - 1},
      {2, 0, 8, true, 2, 0},                               // the spare channel behind the declared ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " frame " << c.frame << " of " << c.frames);
    GuardedBuffers b(2, 16);
    b.pointers()[c.channel][c.frame] = 0.25f;
    const auto stray = b.firstWriteOutside(c.frames);
    ASSERT_EQ(stray.has_value(), c.stray);
    if (stray) {
      EXPECT_EQ(stray->channel, c.expectChannel);
      EXPECT_EQ(stray->frame, c.expectFrame);
    }
  }
}

TEST(GuardedBuffers, FillTouchesOnlyTheChannelsFrames) {
  GuardedBuffers b(1, 4);
  b.fill(0, 0.0f);
  EXPECT_EQ(b.channel(0)[3], 0.0f);
  EXPECT_TRUE(GuardedBuffers::isSentinel(b.channel(0)[4]));
  EXPECT_TRUE(GuardedBuffers::isSentinel(b.channel(0)[-1]));
  EXPECT_FALSE(b.firstWriteOutside(4));
  b.fillSentinel();
  EXPECT_TRUE(GuardedBuffers::isSentinel(b.channel(0)[0]));
}

}  // namespace
}  // namespace plinka::host
