// examples/gain driven through its record as a host drives it: parameters and
// their texts, programs, chunks, and audio in both precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/saved_chunk.h"
#include "tests/examples/example_host.h"

namespace plinka::test {
namespace {

constexpr VstInt32 kGain = 0;
constexpr VstInt32 kInvert = 1;
constexpr std::size_t kParamTextChars = 8;
constexpr std::size_t kProgramNameChars = 24;

class GainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = startedInstance(exampleModule("PLINKA_GAIN_MODULE", PLINKA_GAIN_PATH));
    ASSERT_TRUE(instance);
    effect = instance->effect();
  }

  std::string text(VstInt32 opcode, VstInt32 index = 0, std::size_t maxChars = kParamTextChars) {
    return dispatchText(*instance, opcode, index, 0, maxChars);
  }

  // The bytes of effGetChunk, copied out of the module's own buffer.
  std::vector<unsigned char> chunk(bool preset) {
    void* data = nullptr;
    const VstIntPtr size = instance->dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || !data) {
      ADD_FAILURE() << "no chunk";
      return {};
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
  }
  VstIntPtr setChunk(std::vector<unsigned char> bytes, bool preset) {
    return instance->dispatch(effSetChunk, preset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()),
                              bytes.empty() ? nullptr : bytes.data());
  }

  // Both channels of a distinct, sign-changing signal through processReplacing.
  std::vector<float> process(int frames = 64) {
    std::vector<float> in(2 * static_cast<std::size_t>(frames)), out(in.size(), 12345.0f);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
    float* inputs[2] = {in.data(), in.data() + frames};
    float* outputs[2] = {out.data(), out.data() + frames};
    effect->processReplacing(effect, inputs, outputs, frames);
    return out;
  }

  std::unique_ptr<host::Instance> instance;
  AEffect* effect = nullptr;
};

TEST_F(GainTest, RecordAndAnswersAreThoseOfAStereoEffect) {
  EXPECT_EQ(effect->numPrograms, 3);
  EXPECT_EQ(effect->numParams, 2);
  EXPECT_EQ(effect->numInputs, 2);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing);
  EXPECT_EQ(effect->uniqueID, fourCharCode('P', 'k', 'G', 'n'));

  EXPECT_EQ(instance->dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(instance->dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(instance->dispatch(effGetVendorVersion), 1000);
  EXPECT_EQ(text(effGetEffectName, 0, 32), "Plinka Gain");
  EXPECT_EQ(text(effGetProductString, 0, 64), "Plinka Gain");
  EXPECT_EQ(text(effGetVendorString, 0, 64), "The Plinka developers");

  const struct {
    const char* word;
    VstIntPtr answer;
  } words[] = {{"bypass", 1},           {"receiveVstEvents", -1}, {"receiveVstMidiEvent", -1},
               {"sendVstMidiEvent", -1}, {"offline", 0},          {"noSuchWord", 0}};
  for (const auto& w : words) {
    char word[64];
    std::strcpy(word, w.word);
    EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, word), w.answer) << w.word;
  }
  // An effect that declines MIDI does not ask the host for it on resume.
  EXPECT_FALSE(madeRequest(*instance, audioMasterWantMidi));
}

TEST_F(GainTest, ParametersKeepTheirValuesAndShowThemAsText) {
  const struct {
    VstInt32 index;
    float set;
    float get;
    const char* name;
    const char* label;
    const char* display;
  } cases[] = {
      {kGain, 0.5f, 0.5f, "Gain", "dB", "0.00"},
      {kGain, 1.0f, 1.0f, "Gain", "dB", "12.04"},
      {kGain, 0.25f, 0.25f, "Gain", "dB", "-12.04"},
      {kGain, 0.0f, 0.0f, "Gain", "dB", "-oo"},
      {kGain, 3.0f, 1.0f, "Gain", "dB", "12.04"},  // out of range: clamped
      {kGain, -1.0f, 0.0f, "Gain", "dB", "-oo"},
      {kGain, std::numeric_limits<float>::quiet_NaN(), 0.0f, "Gain", "dB", "-oo"},
      {kInvert, 1.0f, 1.0f, "Invert", "", "On"},
      {kInvert, 0.5f, 0.5f, "Invert", "", "On"},
      {kInvert, 0.49f, 0.49f, "Invert", "", "Off"},
      {kInvert, 0.0f, 0.0f, "Invert", "", "Off"},
      {2, 0.7f, 0.0f, "", "", ""},  // no such parameter: ignored, empty texts
      {-1, 0.7f, 0.0f, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " set to " << c.set);
    effect->setParameter(effect, c.index, c.set);
    EXPECT_EQ(effect->getParameter(effect, c.index), c.get);
    EXPECT_EQ(text(effGetParamName, c.index), c.name);
    EXPECT_EQ(text(effGetParamLabel, c.index), c.label);
    EXPECT_EQ(text(effGetParamDisplay, c.index), c.display);
  }
  EXPECT_EQ(instance->dispatch(effCanBeAutomated, kGain), 1);
}

// What a host sends when the user types a value into its own field for the
// parameter (effString2Parameter): what the display shows reads back, the
// unit optional, out-of-range values clamped, anything else refused.
TEST_F(GainTest, TypedValuesSetTheParameter) {
  const struct {
    VstInt32 index;
    const char* typed;
    const char* display;  // null: refused, the value stays as it was
  } cases[] = {
      {kGain, "-12.04", "-12.04"}, {kGain, "6 dB", "6.00"}, {kGain, " -3.5db ", "-3.50"}, {kGain, "0", "0.00"},
      {kGain, "-oo", "-oo"},       {kGain, "-inf", "-oo"},  {kGain, "100", "12.04"},      {kGain, "loud", nullptr},
      {kGain, "6 Hz", nullptr},    {kGain, "", nullptr},    {kInvert, "On", "On"},        {kInvert, "off", "Off"},
      {kInvert, "1", "On"},        {kInvert, "maybe", nullptr}, {2, "1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " typed \"" << c.typed << "\"");
    const float before = effect->getParameter(effect, c.index);
    char typed[64];
    std::strcpy(typed, c.typed);
    EXPECT_EQ(instance->dispatch(effString2Parameter, c.index, 0, typed), c.display ? 1 : 0);
    if (c.display)
      EXPECT_EQ(text(effGetParamDisplay, c.index), c.display);
    else
      EXPECT_EQ(effect->getParameter(effect, c.index), before);
  }
}

TEST_F(GainTest, AudioIsTheInputTimesTheGainInBothPrecisions) {
  const struct {
    float gain, invert;
    bool bypass;
    float factor;
  } cases[] = {
      {0.5f, 0.0f, false, 1.0f},  {0.25f, 0.0f, false, 0.25f}, {1.0f, 0.0f, false, 4.0f},
      {0.5f, 1.0f, false, -1.0f}, {0.0f, 0.0f, false, 0.0f},    {0.25f, 1.0f, true, 1.0f},  // bypassed: unity
  };
  constexpr int kFrames = 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " invert " << c.invert << " bypass " << c.bypass);
    effect->setParameter(effect, kGain, c.gain);
    effect->setParameter(effect, kInvert, c.invert);
    EXPECT_EQ(instance->dispatch(effSetBypass, 0, c.bypass ? 1 : 0), 1);

    std::vector<float> in(2 * kFrames), out(in.size());
    std::vector<double> inD(in.size()), outD(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      inD[i] = std::sin(0.37 * static_cast<double>(i)) * (1.0 + 1e-12);  // not representable as a float
      in[i] = static_cast<float>(inD[i]);
    }
    float* inputs[2] = {in.data(), in.data() + kFrames};
    float* outputs[2] = {out.data(), out.data() + kFrames};
    effect->processReplacing(effect, inputs, outputs, kFrames);
    double* inputsD[2] = {inD.data(), inD.data() + kFrames};
    double* outputsD[2] = {outD.data(), outD.data() + kFrames};
    effect->processDoubleReplacing(effect, inputsD, outputsD, kFrames);
    for (std::size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(out[i], in[i] * c.factor) << "float, sample " << i;
      ASSERT_EQ(outD[i], inD[i] * static_cast<double>(c.factor)) << "double, sample " << i;
    }

    // In place, as hosts may call it: the output buffers are the inputs.
    std::vector<float> inPlace(in);
    float* both[2] = {inPlace.data(), inPlace.data() + kFrames};
    effect->processReplacing(effect, both, both, kFrames);
    EXPECT_EQ(inPlace, out);
  }
}

TEST_F(GainTest, ProgramsCarryTheirNamesAndValues) {
  const struct {
    const char* name;
    float gain, invert;
  } programs[] = {{"Unity", 0.5f, 0.0f}, {"Quiet", 0.25f, 0.0f}, {"Phase flipped", 0.5f, 1.0f}};
  EXPECT_EQ(instance->dispatch(effGetProgram), 0);
  for (VstInt32 p = 0; p < 3; ++p) {
    SCOPED_TRACE(testing::Message() << "program " << p);
    instance->dispatch(effSetProgram, 0, p);
    EXPECT_EQ(instance->dispatch(effGetProgram), p);
    EXPECT_EQ(text(effGetProgramName, 0, kProgramNameChars), programs[p].name);
    EXPECT_EQ(effect->getParameter(effect, kGain), programs[p].gain);
    EXPECT_EQ(effect->getParameter(effect, kInvert), programs[p].invert);
    // Any program's name, whichever is current.
    for (VstInt32 q = 0; q < 3; ++q) {
      char name[256];
      std::memset(name, 0x7F, sizeof name);
      EXPECT_EQ(instance->dispatch(effGetProgramNameIndexed, q, -1, name), 1);
      EXPECT_EQ(std::string(name), programs[q].name);
    }
  }
  char name[256] = {};
  EXPECT_EQ(instance->dispatch(effGetProgramNameIndexed, 3, -1, name), 0);

  // Numbers past either end are ignored; the base passes negative ones on.
  for (VstIntPtr wrong : {3, 100, -1, -100}) {
    instance->dispatch(effSetProgram, 0, wrong);
    EXPECT_EQ(instance->dispatch(effGetProgram), 2) << wrong;
  }

  // Edits belong to the current program and stay with it.
  instance->dispatch(effSetProgram, 0, 1);
  effect->setParameter(effect, kGain, 0.75f);
  char rename[] = "A name longer than twenty-four characters";
  instance->dispatch(effSetProgramName, 0, 0, rename);
  instance->dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(effect->getParameter(effect, kGain), 0.5f);
  instance->dispatch(effSetProgram, 0, 1);
  EXPECT_EQ(effect->getParameter(effect, kGain), 0.75f);
  EXPECT_EQ(text(effGetProgramName, 0, kProgramNameChars), std::string(rename, kProgramNameChars));
}

TEST_F(GainTest, ChunksRestoreTheStateAndTheSound) {
  // A state of our own: program 1 edited and renamed, the current one.
  instance->dispatch(effSetProgram, 0, 1);
  effect->setParameter(effect, kGain, 0.8f);
  effect->setParameter(effect, kInvert, 1.0f);
  char name[] = "Saved";
  instance->dispatch(effSetProgramName, 0, 0, name);
  const std::vector<unsigned char> bank = chunk(false);
  const std::vector<float> sound = process();

  // Changed every way, then restored.
  instance->dispatch(effSetProgram, 0, 2);
  effect->setParameter(effect, kGain, 0.1f);
  instance->dispatch(effSetProgram, 0, 1);
  effect->setParameter(effect, kGain, 0.2f);
  effect->setParameter(effect, kInvert, 0.0f);
  instance->dispatch(effSetProgram, 0, 0);
  ASSERT_NE(process(), sound);
  EXPECT_EQ(setChunk(bank, false), 1);
  EXPECT_EQ(instance->dispatch(effGetProgram), 1);
  EXPECT_EQ(text(effGetProgramName, 0, kProgramNameChars), "Saved");
  EXPECT_EQ(process(), sound);
  EXPECT_EQ(chunk(false), bank);

  // A host loading a project hands the bank to a new instance.
  std::unique_ptr<host::Instance> other = startedInstance(exampleModule("PLINKA_GAIN_MODULE", PLINKA_GAIN_PATH));
  ASSERT_TRUE(other);
  std::vector<unsigned char> copy(bank);
  EXPECT_EQ(other->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
  std::swap(instance, other);
  effect = instance->effect();
  EXPECT_EQ(process(), sound);

  // A preset chunk replaces the current program only.
  const std::vector<unsigned char> preset = chunk(true);
  EXPECT_LT(preset.size(), bank.size());
  instance->dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(setChunk(preset, true), 1);
  EXPECT_EQ(instance->dispatch(effGetProgram), 0);
  EXPECT_EQ(text(effGetProgramName, 0, kProgramNameChars), "Saved");
  EXPECT_EQ(effect->getParameter(effect, kGain), 0.8f);
  char second[256] = {};
  instance->dispatch(effGetProgramNameIndexed, 1, -1, second);
  EXPECT_STREQ(second, "Saved");
  instance->dispatch(effGetProgramNameIndexed, 2, -1, second);
  EXPECT_STREQ(second, "Phase flipped");
}

// Each damaged chunk is resealed with a right checksum where it can be, so
// that it is refused by the check it is about; the helper layer's own tests
// go through the format field by field.
TEST_F(GainTest, DamagedChunksChangeNothing) {
  instance->dispatch(effSetProgram, 0, 2);
  const Bytes bank = chunk(false);
  const Bytes preset = chunk(true);
  ASSERT_EQ(wordAt(bank, kValueCountAt), 2u);
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto grown = [](Bytes bytes) {
    bytes.push_back(0);
    return bytes;
  };
  auto flipped = [](Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  const std::size_t gain1 = valueAt(2, 1, kGain);
  const struct {
    const char* what;
    Bytes bytes;
    bool preset;
  } cases[] = {
      {"empty", {}, false},
      {"short", resealed(cut(bank, bank.size() - 1)), false},
      {"long", resealed(grown(bank)), false},
      {"header only", cut(bank, kFirstProgramAt), false},
      {"wrong tag", withByte(bank, kMagicAt, 'X'), false},
      {"wrong version", withWord(bank, kVersionAt, 2), false},
      {"another plug-in's", withWord(bank, kIdAt, 0x506B536E), false},
      {"preset given as bank", preset, false},
      {"bank given as preset", bank, true},
      {"more values than parameters", withWord(bank, kValueCountAt, 3), false},
      {"current program out of range", withWord(bank, kCurrentAt, 3), false},
      {"gain above 1", withFloat(bank, gain1, 2.0f), false},
      {"gain NaN", withWord(bank, gain1, 0x7FC00000u), false},
      {"preset gain negative", withFloat(preset, valueAt(2, 0, kGain), -0.5f), true},
      {"name not padded with zeros", withByte(bank, nameAt(2, 1) + 20, 'x'), false},
      {"one bit of a value flipped", flipped(bank, gain1), false},
      {"one bit of the checksum flipped", flipped(bank, bank.size() - 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setChunk(c.bytes, c.preset), 0) << c.what;
    EXPECT_EQ(chunk(false), bank) << c.what;
    EXPECT_EQ(instance->dispatch(effGetProgram), 2) << c.what;
  }
}

// A bank saved by an older gain that had only the gain parameter: the
// invert switch it lacks takes its default, off.
TEST_F(GainTest, ABankFromBeforeTheInvertSwitchLoads) {
  instance->dispatch(effSetProgram, 0, 2);  // inverted
  Bytes old = chunk(false);
  for (std::size_t p = 3; p-- > 0;) old.erase(old.begin() + valueAt(2, p, kInvert), old.begin() + valueAt(2, p, kInvert) + 4);
  putWordAt(old, kValueCountAt, 1);
  EXPECT_EQ(setChunk(resealed(old), false), 1);
  EXPECT_EQ(instance->dispatch(effGetProgram), 2);
  EXPECT_EQ(text(effGetProgramName, 0, kProgramNameChars), "Phase flipped");
  EXPECT_EQ(effect->getParameter(effect, kGain), 0.5f);
  EXPECT_EQ(effect->getParameter(effect, kInvert), 0.0f);
}

// Hosts automate from one thread while audio runs on another and their main
// thread saves the state: under ThreadSanitizer this finds any value the
// three share without atomics. Every block is the input times one of the
// factors the automation can reach.
TEST_F(GainTest, AutomationWhileAudioRunsAndTheHostSaves) {
  std::thread automation([this] {
    for (int i = 0; i < 20000; ++i) {
      effect->setParameter(effect, kGain, (i & 1) ? 0.5f : 0.25f);
      effect->setParameter(effect, kInvert, (i & 2) ? 1.0f : 0.0f);
      effect->getParameter(effect, kGain);
    }
  });
  std::thread saving([this] {
    for (int i = 0; i < 200; ++i) {
      void* data = nullptr;
      instance->dispatch(effGetChunk, i & 1, 0, &data);
      char text[64];
      instance->dispatch(effGetParamDisplay, kGain, 0, text);
    }
  });
  constexpr int kFrames = 32;
  std::vector<float> in(2 * kFrames, 0.5f), out(in.size());
  float* inputs[2] = {in.data(), in.data() + kFrames};
  float* outputs[2] = {out.data(), out.data() + kFrames};
  for (int block = 0; block < 2000; ++block) {
    effect->processReplacing(effect, inputs, outputs, kFrames);
    const float factor = out[0] / in[0];
    ASSERT_TRUE(factor == 1.0f || factor == 0.25f || factor == -1.0f || factor == -0.25f) << factor;
    for (float sample : out) ASSERT_EQ(sample, out[0]) << "block " << block << " mixes two gains";
  }
  automation.join();
  saving.join();
}

}  // namespace
}  // namespace plinka::test
