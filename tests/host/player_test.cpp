// The one Player over a plug-in face that writes down what reaches it: the
// messages of each call, each call's length and inputs, and what the sink and
// the progress callback are told.
#include "host/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plinka::host {
namespace {

// Sends and calls as text; every output sample is the number of the call
// that wrote it, on every channel, so the sink can tell calls apart.
class Recorder : public Plugin {
 public:
  explicit Recorder(int block, int inputs = 2) {
    settings_.blockSize = block;
    info_.numInputs = inputs;
    info_.numOutputs = 2;
  }

  const PluginInfo& info() const override { return info_; }
  const Settings& settings() const override { return settings_; }
  void start() override {}
  void stop() override {}
  void send(const TimedMidi* messages, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      log += std::to_string(messages[i].frame) + ":" + std::to_string(messages[i].bytes[0]) + " ";
    }
  }
  void process(float* const* inputs, float* const* outputs, int frames) override {
    ++calls;
    log += "[" + std::to_string(frames) + "] ";
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < info_.numInputs; ++c) heard.push_back(inputs[c][i]);
      outputs[0][i] = outputs[1][i] = static_cast<float>(calls);
    }
  }
  // Marked apart from process(): a quarter above the call's number.
  void processDouble(double* const* inputs, double* const* outputs, int frames) override {
    ++calls;
    log += "[" + std::to_string(frames) + "d] ";
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < info_.numInputs; ++c) heardDouble.push_back(inputs[c][i]);
      outputs[0][i] = outputs[1][i] = calls + 0.25;
    }
  }
  int latency() override { return 0; }
  int tail() override { return 0; }
  ParameterInfo parameterInfo(int) override { return {}; }
  float parameter(int) override { return 0.0f; }
  void setParameter(int, float) override {}
  std::string parameterText(int) override { return {}; }
  std::string programName(int) override { return {}; }
  bool setProgram(int) override { return false; }
  bool save(std::vector<unsigned char>&) override { return false; }
  bool restore(const std::vector<unsigned char>&) override { return false; }

  std::string log;
  int calls = 0;
  std::vector<float> heard;  // inputs, frame after frame
  std::vector<double> heardDouble;

 private:
  PluginInfo info_;
  Settings settings_;
};

const Score kScore = {{0, {0x90}}, {5, {0x91}}, {5, {0x92}}, {300, {0x93}}, {1000, {0x94}}};

TEST(Player, SendsEachCallsMessagesJustBeforeItInEitherTiming) {
  const struct {
    Timing timing;
    int block;
    const char* log;
  } cases[] = {
      // Calls end at every message, which goes out on the frame 0 of its call.
      {Timing::kExact, 0, "0:144 [5] 0:145 0:146 [256] [39] 0:147 [256] [256] [188] 0:148 [29] "},
      // A longer block than the plug-in was promised is cut to that.
      {Timing::kExact, 1000, "0:144 [5] 0:145 0:146 [256] [39] 0:147 [256] [256] [188] 0:148 [29] "},
      // The grid, messages at their offsets.
      {Timing::kBlock, 0, "0:144 5:145 5:146 [256] 44:147 [256] [256] 232:148 [256] [5] "},
  };
  for (const auto& c : cases) {
    Recorder plugin(256);
    Player player(plugin);
    player.setTiming(c.timing, c.block);
    std::vector<std::int64_t> progress;
    player.setProgress([&](std::int64_t at) { progress.push_back(at); });
    std::int64_t frames = 0;
    EXPECT_TRUE(player.play(kScore, 0, 1029, [&](const float* const* out, int n) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(out[1][i], static_cast<float>(plugin.calls));
      frames += n;
      return true;
    }));
    EXPECT_EQ(plugin.log, c.log);
    EXPECT_EQ(frames, 1029);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1029);
    EXPECT_EQ(progress.size(), static_cast<std::size_t>(plugin.calls));
  }
}

TEST(Player, StretchesPlayWhatASinglePlayPlays) {
  Recorder whole(256), pieces(256);
  const Player::Sink ignore = [](const float* const*, int) { return true; };
  Player(whole).play(kScore, 0, 1029, ignore);
  Player player(pieces);
  player.play(kScore, 0, 300, ignore);
  player.play(kScore, 300, 1029, ignore);
  EXPECT_EQ(pieces.log, whole.log);
}

TEST(Player, InputsComeFromTheSourceOrAreSilentInEveryCall) {
  Recorder silent(64), fed(64);
  const Player::Sink ignore = [](const float* const*, int) { return true; };
  Player quiet(silent);
  quiet.play({}, 0, 100, ignore);
  EXPECT_EQ(silent.heard, std::vector<float>(200, 0.0f));

  Player player(fed);
  player.setInputSource([](float* const* in, std::int64_t start, int frames) {
    for (int i = 0; i < frames; ++i) {
      in[0][i] = static_cast<float>(start + i);
      in[1][i] = -static_cast<float>(start + i);
    }
  });
  player.play({}, 10, 110, ignore);
  ASSERT_EQ(fed.heard.size(), 200u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(fed.heard[2 * i], static_cast<float>(10 + i));
    EXPECT_EQ(fed.heard[2 * i + 1], -static_cast<float>(10 + i));
  }
}

// 64 bits all the way: the double source, the plug-in's double processing,
// the double sink, in the same calls as a float play.
TEST(Player, PlaysInDoublesThroughTheDoubleSourceAndSink) {
  Recorder single(256), twin(256);
  Player(single).play(kScore, 0, 1029, [](const float* const*, int) { return true; });
  Player player(twin);
  const double third = 1.0 / 3.0;  // no float holds it
  player.setDoubleInputSource([&](double* const* in, std::int64_t start, int frames) {
    for (int i = 0; i < frames; ++i) in[0][i] = in[1][i] = static_cast<double>(start + i) + third;
  });
  std::int64_t frames = 0;
  EXPECT_TRUE(player.playDouble(kScore, 0, 1029, [&](const double* const* out, int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[0][i], twin.calls + 0.25);
    frames += n;
    return true;
  }));
  EXPECT_EQ(frames, 1029);
  // Every call a 64-bit one ("[256d]"), the same calls as the float play's.
  std::string doubleLog = twin.log;
  int doubleCalls = 0;
  for (std::size_t at; (at = doubleLog.find("d]")) != std::string::npos; ++doubleCalls) doubleLog.erase(at, 1);
  EXPECT_EQ(doubleCalls, twin.calls);
  EXPECT_EQ(doubleLog, single.log);
  EXPECT_TRUE(twin.heard.empty());
  ASSERT_EQ(twin.heardDouble.size(), 2u * 1029u);
  for (int i = 0; i < 1029; ++i) EXPECT_EQ(twin.heardDouble[2 * i], i + third);
}

TEST(Player, PluginsWithoutInputsStillGetAnInputChannel) {
  Recorder none(16, 0);
  Player player(none);
  EXPECT_TRUE(player.play({}, 0, 16, [](const float* const*, int) { return true; }));
  EXPECT_EQ(none.calls, 1);
}

TEST(Player, TheSinkStopsThePlay) {
  Recorder plugin(100);
  Player player(plugin);
  int calls = 0;
  EXPECT_FALSE(player.play({}, 0, 1000, [&](const float* const*, int) { return ++calls < 2; }));
  EXPECT_EQ(plugin.calls, 2);
}

TEST(Player, SendFromSendsTheRestAtOnceOnFrameZero) {
  Recorder plugin(512);
  Player player(plugin);
  player.sendFrom(kScore, 300);
  EXPECT_EQ(plugin.log, "0:147 0:148 ");
}

}  // namespace
}  // namespace plinka::host
