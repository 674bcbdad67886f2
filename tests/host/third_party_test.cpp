// The host against a real third-party module: Debian's DPF Kars (a plucked
// string synth), loaded and played exactly as a DAW would. Skipped, with a
// message, where the package is not installed.
// Debian's module is a Linux shared object: Windows builds have no peer to load.
#if !defined(_WIN32)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "host/vst_host.h"

namespace plinka::host {
namespace {

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";

class Kars : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(sizeof(void*) == 8 && kIsX86_64Linux)) {
      GTEST_SKIP() << "Debian's module is 64-bit x86 Linux; this test program cannot load it";
    }
    if (access(kKars, R_OK) != 0) {
      GTEST_SKIP() << kKars << " is not installed: Debian's dpf-plugins-vst package has it "
                   << "(scripts/setup.sh test installs it)";
    }
    std::string error;
    module_ = Module::open(kKars, error);
    ASSERT_NE(module_, nullptr) << error;
  }

#if defined(__linux__) && defined(__x86_64__)
  static constexpr bool kIsX86_64Linux = true;
#else
  static constexpr bool kIsX86_64Linux = false;
#endif

  std::unique_ptr<Module> module_;
};

TEST_F(Kars, PlaysANote) {
  HostSettings settings;
  settings.blockSize = 256;  // render() must then cut each 512-frame call in two
  std::string error;
  auto instance = Instance::create(*module_, settings, error);
  ASSERT_NE(instance, nullptr) << error;

  const AEffect* effect = instance->effect();
  EXPECT_EQ(effect->magic, kEffectMagic);
  EXPECT_GE(effect->numOutputs, 1);
  EXPECT_TRUE(effect->flags & effFlagsIsSynth);
  EXPECT_EQ(effect->user, instance.get());
  const auto& calls = instance->calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const HostCall& c) { return c.opcode == audioMasterVersion; }));

  instance->start();
  EventList events;
  events.addMidi(0, 0x90, 60, 100);
  instance->sendEvents(events);

  std::vector<std::vector<float>> out;
  for (int block = 0; block < 8; ++block) {
    instance->render(out, 512);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(effect->numOutputs));
    for (const auto& channel : out) {
      ASSERT_EQ(channel.size(), 512u);
      ASSERT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return std::isfinite(x); }));
      // Each half is a separate process call: both must have sound.
      for (std::size_t half : {0u, 256u}) {
        float peak = 0.0f;
        for (std::size_t i = half; i < half + 256; ++i) peak = std::max(peak, std::fabs(channel[i]));
        EXPECT_GT(peak, 1e-4f) << "block " << block << " from frame " << half;
      }
    }
  }

  instance->close();
  EXPECT_EQ(instance->effect(), nullptr);
  instance->close();
  EXPECT_EQ(instance->dispatch(effGetVendorVersion), 0);
}

// The module refuses hosts that answer 0 to the version request, which shows
// whose answer reached it.
TEST_F(Kars, VersionAnswerComesFromSettingsOrResponder) {
  struct Case {
    const char* name;
    VstIntPtr version;
    Responder responder;
    bool created;
  };
  const Responder zeroVersion = [](const HostCall& c) -> std::optional<VstIntPtr> {
    if (c.opcode == audioMasterVersion) return 0;
    return std::nullopt;
  };
  const Responder throws = [](const HostCall&) -> std::optional<VstIntPtr> {
    throw std::runtime_error("responder failure");
  };
  const Case cases[] = {
      {"defaults", 2400, {}, true},
      {"settings version 0", 0, {}, false},
      {"responder overrides version", 2400, zeroVersion, false},
      {"responder overrides settings", 0, [](const HostCall&) { return std::optional<VstIntPtr>(2400); },
       true},
      {"throwing responder falls back", 2400, throws, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettings settings;
    settings.version = c.version;
    std::string error;
    auto instance = Instance::create(*module_, settings, error, c.responder);
    EXPECT_EQ(instance != nullptr, c.created) << error;
    if (!c.created) {
      EXPECT_EQ(error, "entry returned null");
    }
  }
}

}  // namespace
}  // namespace plinka::host

#endif  // !_WIN32
