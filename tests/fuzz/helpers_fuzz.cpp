// The helper layer's state from outside: any bytes as a chunk, any text
// typed as a parameter value. Input: a flags byte (bit 0: make the chunk's
// checksum right first, so that the checks behind it are reached; bit 1: a
// preset rather than a bank), a parameter index byte, a text length byte,
// that many bytes of text, and the rest as the chunk.
//
// A refused chunk changes nothing: the state saved before and after is the
// same to the byte. A taken one leaves every value within 0 to 1, and what
// the plug-in saves then is taken whole by a fresh one. A typed text either
// is refused with the value untouched, or sets a value whose display reads
// back as the same display.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/effect.h"
#include "tests/common/crc32.h"

namespace plinka::fuzz {
namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "\n*** fuzz finding: %s\n", what);
  std::abort();
}

constexpr const char* kModes[] = {"Soft", "Hard", "Brickwall limiter"};
const Parameter kParameters[] = {
    Parameter("Gain", "dB").range(0.0f, 4.0f).byDefault(1.0f).skewed(2.0f).inDecibels(),
    Parameter("Mode").choices(kModes),
    Parameter("Cutoff", "Hz").range(20.0f, 20000.0f).byDefault(1000.0f).skewed(3.0f).decimals(0),
    Parameter("Ceiling", "dB").range(-24.0f, 0.0f).decimals(1).smoothed(Smoothing::kLinear, 5.0f),
};
const Program<4> kPrograms[] = {{"One", {0.5f, 0.0f, 0.5f, 1.0f}}, {"Two", {0.25f, 1.0f, 0.0f, 0.5f}}};
const EffectInfo kInfo = EffectInfo("Fuzz", 0x46757A7A).parameters(kParameters).programs(kPrograms);

class FuzzEffect : public Effect {
 public:
  FuzzEffect() : Effect(nullptr, kInfo) {}
  void render(const float* const*, float* const*, int) override {}
};

// The effect's whole state as the host can read it: the bank chunk and the
// current program.
std::string state(FuzzEffect& fx) {
  void* data = nullptr;
  const VstInt32 size = fx.getChunk(&data, false);
  check(size > 0 && data, "no bank chunk");
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) +
         std::to_string(fx.getProgram());
}

void fuzzChunk(std::vector<unsigned char> bytes, bool reseal, bool preset) {
  if (reseal && bytes.size() >= 4) {
    const std::uint32_t crc = test::crc32(bytes.data(), bytes.size() - 4);
    for (std::size_t i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
  }
  FuzzEffect fx;
  fx.setProgram(1);
  const std::string before = state(fx);
  // Exactly the chunk's bytes on the heap: AddressSanitizer sees any read past them.
  std::vector<unsigned char> exact(bytes);
  const VstInt32 taken = fx.setChunk(exact.empty() ? nullptr : exact.data(), static_cast<VstInt32>(exact.size()), preset);
  if (!taken) {
    check(state(fx) == before, "a refused chunk changed the state");
    return;
  }
  for (VstInt32 i = 0; i < fx.parameterCount(); ++i) {
    const float v = fx.getParameter(i);
    check(v >= 0.0f && v <= 1.0f, "a taken chunk left a value outside 0 to 1");
  }
  const std::string after = state(fx);
  void* data = nullptr;
  const VstInt32 size = fx.getChunk(&data, false);
  std::vector<unsigned char> saved(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  FuzzEffect fresh;
  check(fresh.setChunk(saved.data(), size, false) == 1, "what a plug-in saves is refused by another");
  check(state(fresh) == after, "a saved chunk does not come back whole");
}

void fuzzText(int index, const std::string& typed) {
  FuzzEffect fx;
  std::vector<char> text(typed.begin(), typed.end());
  text.push_back(0);
  const float before = fx.getParameter(index);
  if (!fx.string2parameter(index, text.data())) {
    check(fx.getParameter(index) == before, "a refused text changed the value");
    return;
  }
  const float v = fx.getParameter(index);
  check(v >= 0.0f && v <= 1.0f, "a typed text set a value outside 0 to 1");
  char shown[kParamTextChars + 1], again[kParamTextChars + 1];
  fx.getParameterDisplay(index, shown);
  check(fx.string2parameter(index, shown), "a display does not read back");
  fx.getParameterDisplay(index, again);
  check(std::strcmp(shown, again) == 0, "a display reads back as another");
}

}  // namespace
}  // namespace plinka::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plinka::fuzz;
  if (size < 3) return 0;
  const bool reseal = data[0] & 1, preset = data[0] & 2;
  const int index = data[1] % 5;  // one past the last parameter too
  const std::size_t length = std::min<std::size_t>(data[2], size - 3);
  fuzzText(index, std::string(reinterpret_cast<const char*>(data + 3), length));
  fuzzChunk(std::vector<unsigned char>(data + 3 + length, data + size), reseal, preset);
  return 0;
}
