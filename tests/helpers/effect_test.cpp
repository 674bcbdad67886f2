// plinka::Effect driven through its record as a host drives it: the call
// is cut at the host's events, render runs under the audio control word and
// the host gets its own back, a throw leaves silence on every output, texts
// stay inside the host's buffers, and smoothed parameters glide.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/denormal_guard.h"
#include "helpers/effect.h"
#include "host/event_list.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace plinka::test {
namespace {

constexpr const char* kShapes[] = {"Sine", "Square"};
const Parameter kParameters[] = {
    Parameter("A parameter name longer than eight", "A long unit").range(0.0f, 10.0f).byDefault(5.0f).decimals(3),
    Parameter("Glide").smoothed(Smoothing::kLinear, 1.0f),  // 44 frames at 44.1 kHz
    Parameter("Shape").choices(kShapes),
};
const Program<3> kPrograms[] = {{"One", {0.1f, 0.0f, 0.0f}}, {"A program name longer than twenty-four", {0.2f, 1.0f, 1.0f}}};

const EffectInfo kMidiEffect = EffectInfo("An effect with a name longer than thirty-two", 0x50726F62)
                                   .vendor("Vendor", 7)
                                   .parameters(kParameters)
                                   .programs(kPrograms)
                                   .midiInput()
                                   .doublePrecision();

// Logs what the helper asks of it; renders the input plus one, or the glide
// of parameter 1 when there is no input; throws at the render call named.
class Probe : public Effect {
 public:
  explicit Probe(const EffectInfo& info) : Effect(nullptr, info) {}

  void render(const float* const* inputs, float* const* outputs, int frames) override { body(inputs, outputs, frames); }
  void renderDouble(const double* const* inputs, double* const* outputs, int frames) override {
    body(inputs, outputs, frames);
  }
  void midi(const TimedMidi& m) override { log += "m" + std::to_string(m.bytes[1]) + "@" + std::to_string(m.frame) + " "; }
  void reset() override { log += "reset "; }

  std::string log;
  int throwAt = -1;  // the render call that throws, counted from 0
  int renders = 0;
  const void* base = nullptr;  // the host's first output, to log where render writes
  unsigned int controlWord = 0;

 private:
  template <typename Sample>
  void body(const Sample* const* inputs, Sample* const* outputs, int frames) {
#if defined(__SSE2__)
    controlWord = _mm_getcsr();
#endif
    if (base) log += "r" + std::to_string(outputs[0] - static_cast<const Sample*>(base)) + "+" + std::to_string(frames) + " ";
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) outputs[c][i] = static_cast<Sample>(i);  // half done
    if (renders++ == throwAt) throw std::runtime_error("render failed");
    for (int i = 0; i < frames; ++i) {
      const Sample glide = static_cast<Sample>(smoothed(1));
      for (int c = 0; c < 2; ++c) outputs[c][i] = inputs && inputs[c] ? inputs[c][i] + 1 : glide;
    }
  }
};

// One instance behind its record; the host closes it, the framework deletes it.
struct Instance {
  explicit Instance(const EffectInfo& info = kMidiEffect) : probe(new Probe(info)), effect(probe->getAeffect()) {}
  ~Instance() { dispatch(effClose); }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
  }
  void start() {
    dispatch(effOpen);
    dispatch(effMainsChanged, 0, 1);
  }
  Probe* probe;
  AEffect* effect;
};

// Two channels of `frames`, then guard samples that no call may touch.
template <typename Sample>
struct Buffers {
  static constexpr int kGuard = 16;
  explicit Buffers(int frames, Sample fill)
      : frames(frames), data(2, std::vector<Sample>(static_cast<std::size_t>(frames + kGuard), fill)) {
    pointers[0] = data[0].data();
    pointers[1] = data[1].data();
  }
  int frames;
  std::vector<std::vector<Sample>> data;
  Sample* pointers[2];
};

TEST(Effect, AThrowLeavesSilenceOnEveryOutputOfTheCall) {
  for (int throwAt : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "render call " << throwAt << " throws");
    Instance fx;
    fx.start();
    fx.probe->throwAt = throwAt;
    host::EventList events;
    events.addMidi(100, 0x90, 60, 100);
    events.addMidi(300, 0x80, 60, 0);
    fx.dispatch(effProcessEvents, 0, 0, events.get());
    Buffers<float> in(512, 0.5f), out(512, 7.0f);
    fx.effect->processReplacing(fx.effect, in.pointers, out.pointers, 512);
    for (const auto& channel : out.data) {
      for (int i = 0; i < 512; ++i) ASSERT_EQ(channel[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
      for (int i = 512; i < 512 + Buffers<float>::kGuard; ++i) ASSERT_EQ(channel[static_cast<std::size_t>(i)], 7.0f);
    }
    // The next call plays on, with nothing left over from the failed one.
    fx.probe->log.clear();
    fx.effect->processReplacing(fx.effect, in.pointers, out.pointers, 64);
    EXPECT_EQ(out.data[0][0], 1.5f);
    EXPECT_EQ(fx.probe->log, "");

    fx.probe->throwAt = fx.probe->renders;
    Buffers<double> inD(64, 0.25), outD(64, 7.0);
    fx.effect->processDoubleReplacing(fx.effect, inD.pointers, outD.pointers, 64);
    for (const auto& channel : outD.data)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(channel[static_cast<std::size_t>(i)], 0.0) << "frame " << i;
  }
}

#if defined(__SSE2__)
// A host's word: rounding towards zero, flush-to-zero off, one exception
// unmasked (underflow), an old sticky flag left standing (inexact).
constexpr unsigned int kHostWord = 0x6000 | (0x1F80 & ~0x0800u) | 0x0020;

TEST(Effect, RenderRunsUnderTheAudioWordAndTheHostGetsItsOwnBack) {
  for (bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "render throws" : "render returns");
    Instance fx;
    fx.start();
    fx.probe->throwAt = throwing ? 0 : -1;
    Buffers<float> in(64, 0.5f), out(64, 7.0f);
    const unsigned int own = _mm_getcsr();
    _mm_setcsr(kHostWord);
    fx.effect->processReplacing(fx.effect, in.pointers, out.pointers, 64);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(own);
    EXPECT_EQ(after, kHostWord);
    EXPECT_EQ(fx.probe->controlWord & ~0x3Fu, DenormalGuard::audioWord(kHostWord) & ~0x3Fu);
    EXPECT_EQ(fx.probe->controlWord & 0x6000u, 0u) << "round to nearest";
    EXPECT_EQ(fx.probe->controlWord & 0x8040u, 0x8040u) << "flush-to-zero, denormals-are-zero";
  }
}
#endif

// The call is cut at each event's frame, and render writes where that
// stretch of the host's buffers begins; an effect that takes no MIDI is not
// cut at all.
TEST(Effect, EventsCutTheCallAtTheirFrames) {
  const EffectInfo noMidi = EffectInfo("No MIDI", 1).parameters(kParameters);
  for (bool takesMidi : {true, false}) {
    SCOPED_TRACE(takesMidi ? "takes MIDI" : "takes no MIDI");
    Instance fx(takesMidi ? kMidiEffect : noMidi);
    fx.start();
    host::EventList events;
    events.addMidi(300, 0x90, 62, 100);
    events.addMidi(40, 0x90, 61, 100);
    events.addMidi(600, 0x80, 63, 0);  // past the end of a 512-frame call
    EXPECT_EQ(fx.dispatch(effProcessEvents, 0, 0, events.get()), 1);
    Buffers<float> in(512, 0.5f), out(512, 7.0f);
    fx.probe->base = out.pointers[0];
    fx.probe->log.clear();
    fx.effect->processReplacing(fx.effect, in.pointers, out.pointers, 512);
    EXPECT_EQ(fx.probe->log, takesMidi ? "r0+40 m61@40 r40+260 m62@300 r300+211 m63@511 r511+1 " : "r0+512 ");
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out.data[1][static_cast<std::size_t>(i)], 1.5f) << "frame " << i;
    EXPECT_EQ(out.data[0][512], 7.0f);
  }
}

// Every text the host asks for: at most what its buffer holds and a zero
// byte, and not one byte more.
TEST(Effect, TextsStayInsideTheHostsBuffers) {
  Instance fx;
  fx.dispatch(effSetProgram, 0, 1);
  const struct {
    VstInt32 opcode, index;
    const char* text;
  } cases[] = {
      {effGetParamName, 0, "A parame"},
      {effGetParamLabel, 0, "A long u"},
      {effGetParamDisplay, 0, "2.000"},
      {effGetParamDisplay, 2, "Square"},
      {effGetParamName, 3, ""},
      {effGetParamDisplay, -1, ""},
      {effGetProgramName, 0, "A program name longer th"},
      {effGetProgramNameIndexed, 0, "One"},
      {effGetEffectName, 0, "An effect with a name longer tha"},
      {effGetProductString, 0, "An effect with a name longer tha"},
      {effGetVendorString, 0, "Vendor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
    unsigned char buffer[128];
    std::memset(buffer, 0xA5, sizeof buffer);
    fx.dispatch(c.opcode, c.index, 0, buffer);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.text);
    for (std::size_t i = std::strlen(c.text) + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
  }
  EXPECT_EQ(fx.dispatch(effGetVendorVersion), 7);
  EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 2, 0, nullptr), 0);
  fx.dispatch(effGetParamDisplay, 0, 0, nullptr);  // a null buffer is left alone
}

// A smoothed parameter glides from where it was to a new value over its
// time, and starts on its value after a restart.
TEST(Effect, ASmoothedParameterGlides) {
  Instance fx;
  fx.effect->setParameter(fx.effect, 1, 0.25f);
  fx.start();
  Buffers<float> out(128, 7.0f);
  fx.effect->processReplacing(fx.effect, nullptr, out.pointers, 16);
  EXPECT_EQ(out.data[0][0], 0.25f) << "no glide into the start";
  fx.effect->setParameter(fx.effect, 1, 1.0f);
  fx.effect->processReplacing(fx.effect, nullptr, out.pointers, 128);
  const auto& glide = out.data[0];
  EXPECT_GT(glide[0], 0.25f);
  for (int i = 1; i < 44; ++i) ASSERT_GT(glide[static_cast<std::size_t>(i)], glide[static_cast<std::size_t>(i) - 1]);
  EXPECT_LT(glide[42], 1.0f);
  for (int i = 43; i < 128; ++i) ASSERT_EQ(glide[static_cast<std::size_t>(i)], 1.0f) << "frame " << i;
}

TEST(Effect, ProgramsKeepTheirEditsAndIgnoreNumbersOutOfRange) {
  Instance fx;
  fx.start();
  EXPECT_EQ(fx.effect->getParameter(fx.effect, 0), 0.1f);
  fx.effect->setParameter(fx.effect, 0, 0.9f);
  for (VstIntPtr wrong : {2, -1, -1000}) fx.dispatch(effSetProgram, 0, wrong);
  EXPECT_EQ(fx.dispatch(effGetProgram), 0);
  fx.dispatch(effSetProgram, 0, 1);
  EXPECT_EQ(fx.effect->getParameter(fx.effect, 0), 0.2f);
  fx.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(fx.effect->getParameter(fx.effect, 0), 0.9f);
  EXPECT_EQ(fx.probe->log, "reset ");
}

// Chunks only where there is state; double precision and bypass only where
// the plug-in said so; without double precision the call is silent.
TEST(Effect, AnswersOnlyForWhatThePluginDeclares) {
  Instance bare(EffectInfo("Bare", 2).io(1, 2));
  EXPECT_EQ(bare.effect->flags, effFlagsCanReplacing);
  EXPECT_EQ(bare.effect->numInputs, 1);
  void* data = nullptr;
  EXPECT_EQ(bare.dispatch(effGetChunk, 0, 0, &data), 0);
  EXPECT_EQ(bare.dispatch(effSetBypass, 0, 1), 0);
  char word[] = "bypass";
  EXPECT_EQ(bare.dispatch(effCanDo, 0, 0, word), -1);
  EXPECT_EQ(bare.dispatch(effGetPlugCategory), kPlugCategEffect);
  Buffers<double> outD(64, 7.0);
  bare.effect->processDoubleReplacing(bare.effect, nullptr, outD.pointers, 64);
  for (const auto& channel : outD.data) {
    for (int i = 0; i < 64; ++i) ASSERT_EQ(channel[static_cast<std::size_t>(i)], 0.0);
    EXPECT_EQ(channel[64], 7.0);
  }

  Instance full(EffectInfo("Full", 3).parameters(kParameters).instrument().bypass().doublePrecision().latency(5).tail(9));
  EXPECT_EQ(full.effect->flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth | effFlagsCanDoubleReplacing);
  EXPECT_EQ(full.effect->initialDelay, 5);
  EXPECT_EQ(full.dispatch(effGetTailSize), 9);
  EXPECT_EQ(full.dispatch(effSetBypass, 0, 1), 1);
  EXPECT_TRUE(full.probe->bypassed());
  EXPECT_EQ(full.dispatch(effCanDo, 0, 0, word), 1);
  EXPECT_EQ(full.dispatch(effGetPlugCategory), kPlugCategSynth);
  char name[64];
  full.dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Full") << "the one program of a plug-in without factory programs";
  EXPECT_EQ(full.effect->getParameter(full.effect, 0), 0.5f) << "its values are the defaults";
}

}  // namespace
}  // namespace plinka::test
