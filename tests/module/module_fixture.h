// Shared helpers of the module tests: a player that drives one instrument
// through its record the way a host does, and bitwise comparison of what it
// played.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/event_list.h"
#include "host/module_loader.h"
#include "host/vst_host.h"
#include "framework/aeffect.h"
#include "common/bit_compare.h"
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

// A MIDI message as the host delivers it: status, two data bytes.
struct Midi {
  unsigned char status;
  unsigned char data1;
  unsigned char data2 = 100;
};

// One started instrument of a module, driven only through its record.
class Player {
 public:
  explicit Player(const host::Module& module, host::Responder responder = {}) {
    std::string error;
    instance_ = host::Instance::create(module, host::HostSettings{}, error, std::move(responder));
    if (!instance_) {
      ADD_FAILURE() << "no instance: " << error;
      return;
    }
    instance_->start();
  }
  explicit Player(const host::Module* module, host::Responder responder = {}) : Player(*module, std::move(responder)) {}

  bool ok() const { return instance_ && instance_->effect(); }
  host::Instance& instance() { return *instance_; }
  AEffect* effect() const { return instance_->effect(); }

  // One event list of note messages; answers what the module answered.
  VstIntPtr send(std::initializer_list<Midi> messages) {
    host::EventList list;
    for (const Midi& m : messages) list.addMidi(0, m.status, m.data1, m.data2);
    return instance_->sendEvents(list);
  }

  // `frames` frames in calls of at most `callSize` frames, with silent inputs.
  Stereo render(int frames, int callSize = 1024) {
    Stereo out;
    out.left.assign(static_cast<std::size_t>(frames), 0.0f);
    out.right.assign(static_cast<std::size_t>(frames), 0.0f);
    std::vector<float> in0(static_cast<std::size_t>(callSize), 0.0f), in1(in0);
    float* inputs[2] = {in0.data(), in1.data()};
    for (int done = 0; done < frames;) {
      const int n = frames - done < callSize ? frames - done : callSize;
      float* outputs[2] = {out.left.data() + done, out.right.data() + done};
      effect()->processReplacing(effect(), inputs, outputs, n);
      done += n;
    }
    return out;
  }

 private:
  std::unique_ptr<host::Instance> instance_;
};

}  // namespace plinka::test
