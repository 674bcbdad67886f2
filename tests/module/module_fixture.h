// Shared helpers of the module tests: one instrument of a module, driven
// through its entry and record as a host drives it and played through the
// host library's Player, and bitwise comparison of what it played.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/bit_compare.h"
#include "framework/aeffect.h"
#include "framework/timed_midi.h"
#include "host/module_loader.h"
#include "host/player.h"
#include "host/vst2_plugin.h"
#include "host/vst_host.h"
#include "tests/module/fresh_module.h"

namespace plinka::test {

// Both output channels of everything rendered so far.
struct Stereo {
  std::vector<float> left;
  std::vector<float> right;

  std::size_t frames() const { return left.size(); }
  bool silent() const {
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] != 0.0f || right[i] != 0.0f) return false;
    return true;
  }
  void append(const Stereo& more) {
    left.insert(left.end(), more.left.begin(), more.left.end());
    right.insert(right.end(), more.right.begin(), more.right.end());
  }
};

// Bit for bit, both channels.
inline ::testing::AssertionResult identical(const Stereo& a, const Stereo& b) {
  ::testing::AssertionResult left = sameSamples(a.left, b.left);
  if (!left) return left << " on the left";
  ::testing::AssertionResult right = sameSamples(a.right, b.right);
  if (!right) return right << " on the right";
  return ::testing::AssertionSuccess();
}

// A MIDI message as a test writes it: status, two data bytes. Sent at once,
// as TimedMidi on the next call's first frame.
struct Midi {
  unsigned char status;
  unsigned char data1;
  unsigned char data2 = 100;
};

// One started instrument of a module, driven only through its entry and
// record. Calls may be up to kLongestCall frames.
class Session {
 public:
  static constexpr int kLongestCall = 16384;

  explicit Session(const host::Module& module, host::Responder responder = {}) {
    std::string error;
    host::Settings settings;
    settings.blockSize = kLongestCall;
    plugin_ = host::Vst2Plugin::create(module, settings, error, std::move(responder));
    if (!plugin_) {
      ADD_FAILURE() << "no instance: " << error;
      return;
    }
    plugin_->start();
    player_ = std::make_unique<host::Player>(*plugin_);
  }
  explicit Session(const host::Module* module, host::Responder responder = {})
      : Session(*module, std::move(responder)) {}

  bool ok() const { return plugin_ && plugin_->vst2()->effect(); }
  host::Plugin& plugin() { return *plugin_; }
  host::Instance& instance() { return *plugin_->vst2(); }
  AEffect* effect() const { return plugin_->vst2()->effect(); }

  // One event list of messages, all on frame 0.
  void send(std::initializer_list<Midi> messages) {
    std::vector<TimedMidi> list;
    for (const Midi& m : messages) list.push_back({0, {m.status, m.data1, m.data2}});
    plugin_->send(list.data(), list.size());
  }

  // `frames` frames in calls of at most `callSize` frames, with silent inputs.
  Stereo render(int frames, int callSize = 1024) {
    Stereo out;
    out.left.reserve(static_cast<std::size_t>(frames));
    out.right.reserve(static_cast<std::size_t>(frames));
    player_->setTiming(host::Timing::kExact, callSize);
    player_->play({}, 0, frames, [&](const float* const* outputs, int n) {
      out.left.insert(out.left.end(), outputs[0], outputs[0] + n);
      out.right.insert(out.right.end(), outputs[1], outputs[1] + n);
      return true;
    });
    return out;
  }

 private:
  std::unique_ptr<host::Vst2Plugin> plugin_;
  std::unique_ptr<host::Player> player_;
};

}  // namespace plinka::test
