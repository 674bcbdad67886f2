// The record under any sequence of calls a host can make: dispatcher calls
// with any opcode, index, value and opt and a pointer that is null or a
// buffer of any size and contents, interleaved with event lists, processing
// calls of any length (checked sample for sample against the plain
// reference), the deprecated processing calls and the parameter functions.
// Most inputs drive the instrument; some drive a small effect of the
// framework with an editor, which reaches the editor opcodes the instrument
// has no use for.
//
// What the record's contract guarantees a module is kept, since a module may
// rely on it; breaking it would be the host's fault, not a finding:
// - a text the module writes goes to a buffer of at least the size hosts
//   allocate for it: 24 bytes for program names, 8 for parameter label,
//   display and name, 32 for the effect name, 64 for vendor, product and
//   shell plug-in names, 256 for error texts;
// - a text the module reads (program name, parameter text, capability word)
//   is zero-terminated;
// - effGetChunk and effEditGetRect get the address of a pointer-sized holder
//   or null, effGetSpeakerArrangement two such holders (value and ptr);
// - effSetSpeakerArrangement gets arrangements exactly as long as their
//   channel count says, or null; effSetChunk a buffer of at least `value`
//   bytes;
// - records this framework passes through without a layout of its own (pin
//   and parameter properties, MIDI program and key names, patch chunk info,
//   offline and variable-I/O records) get a buffer larger than any of them,
//   and the offline opcodes a count of at most one;
// - effProcessEvents gets a well-formed list (see EventList) or null;
// - effClose ends the instance: its record is not used again, and a new
//   instance takes its place (the module-wide state carries on);
// - processing gets two output buffers of at least sampleFrames samples.
// Every other pointer argument is null or a buffer of any size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/audio_effect_x.h"
#include "framework/effect_editor.h"
#include "tests/fuzz/fuzz_host.h"

namespace plinka::fuzz {
namespace {

constexpr std::size_t kRecordRoom = 512;  // more than any record of the interface

std::size_t promisedTextRoom(VstInt32 opcode) {
  switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed: return 24;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return 8;
    case effGetEffectName: return 32;
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin: return 64;
    case effGetErrorText: return 256;
    default: return 0;
  }
}

bool takesRecord(VstInt32 opcode) {
  switch (opcode) {
    case effGetInputProperties:
    case effGetOutputProperties:
    case effProcessVarIo:
    case effGetParameterProperties:
    case effGetMidiProgramName:
    case effGetCurrentMidiProgram:
    case effGetMidiProgramCategory:
    case effGetMidiKeyName:
    case effBeginLoadBank:
    case effBeginLoadProgram:
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun: return true;
    default: return false;
  }
}

// One dispatcher call other than effProcessEvents, with the buffers behind
// its pointer arguments.
struct Call {
  VstInt32 opcode = 0;
  VstInt32 index = 0;
  VstIntPtr value = 0;
  void* ptr = nullptr;
  float opt = 0.0f;
  std::vector<Block> keep;

  void* hold(Block block) {
    keep.push_back(std::move(block));
    return keep.back().data();
  }
  void* arrangement(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return nullptr;
    const VstInt32 channels = in.ConsumeIntegralInRange<VstInt32>(0, 8);
    auto* a = static_cast<VstSpeakerArrangement*>(hold(Block(kVstSpeakerArrangementHeader + 112 * channels, in)));
    a->numChannels = channels;
    return a;
  }
  void* holder(FuzzedDataProvider& in) { return in.ConsumeBool() ? nullptr : hold(Block(sizeof(void*))); }
};

VstInt32 anyOpcode(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<VstInt32>()
                                                   : in.ConsumeIntegralInRange<VstInt32>(-2, 82);
}

Call makeCall(VstInt32 opcode, FuzzedDataProvider& in) {
  Call c;
  c.opcode = opcode;
  c.index = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(-2, 20) : in.ConsumeIntegral<VstInt32>();
  c.value = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstIntPtr>(-2, 20) : in.ConsumeIntegral<VstIntPtr>();
  c.opt = in.ConsumeBool() ? static_cast<float>(in.ConsumeIntegralInRange<int>(-300, 300)) / 2.0f : anyFloat(in);
  const bool none = in.ConsumeIntegralInRange<int>(0, 4) == 0;
  std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, 96);

  switch (opcode) {
    case effSetProgramName:
    case effString2Parameter:
    case effCanDo: {
      if (none) return c;
      if (opcode == effCanDo && in.ConsumeBool()) {
        const char* word = plugCanDoWords[in.ConsumeIntegralInRange<int>(0, 7)];
        size = std::strlen(word);
        c.ptr = std::memcpy(c.hold(Block(size + 1)), word, size);
        return c;
      }
      auto* text = static_cast<unsigned char*>(c.hold(Block(size + 1, in)));
      text[size] = 0;
      c.ptr = text;
      return c;
    }
    case effGetChunk:
    case effEditGetRect: c.ptr = c.holder(in); return c;
    case effGetSpeakerArrangement:
      c.value = reinterpret_cast<VstIntPtr>(c.holder(in));
      c.ptr = c.holder(in);
      return c;
    case effSetSpeakerArrangement:
      c.value = reinterpret_cast<VstIntPtr>(c.arrangement(in));
      c.ptr = c.arrangement(in);
      return c;
    case effSetChunk:
      if (none) return c;
      c.ptr = c.hold(Block(size, in));
      c.value = in.ConsumeIntegralInRange<VstIntPtr>(0, static_cast<VstIntPtr>(size));
      return c;
    default: break;
  }
  if (none) return c;
  if (const std::size_t room = promisedTextRoom(opcode)) size = std::max(size, room);
  if (takesRecord(opcode)) size = std::max(size, kRecordRoom);
  if (opcode == effOfflineNotify || opcode == effOfflinePrepare || opcode == effOfflineRun)
    c.value = in.ConsumeIntegralInRange<VstIntPtr>(0, 1);
  c.ptr = c.hold(Block(size, in));
  return c;
}

// A plug-in of the framework with an editor, which the instrument lacks.
class KeyEditor : public EffectEditor {
 public:
  bool getRect(void* rect) override {
    static char area[16];
    if (rect) *static_cast<void**>(rect) = area;
    return true;
  }
  bool open(void*) override { return true; }
  void close() override {}
  void idle() override {}
  bool onKeyDown(VstKeyCode& key) override { return key.modifier != 0; }
  bool onKeyUp(VstKeyCode& key) override { return key.virt != 0; }
  bool setKnobMode(VstInt32 mode) override { return mode != 0; }
};

class EditorEffect : public AudioEffectX {
 public:
  explicit EditorEffect(audioMasterCallback host) : AudioEffectX(host, 2, 1) { setEditor(new KeyEditor); }
  void processReplacing(float**, float** outputs, VstInt32 frames) override {
    for (VstInt32 i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 0.0f;
  }
};

class EditorSession {
 public:
  EditorSession() { open(); }
  ~EditorSession() { effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f); }
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;
  AEffect* effect() const { return effect_; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    const VstIntPtr answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    if (opcode == effClose) {
      open();
      return answer;
    }
    check(std::memcmp(effect_, &record_, sizeof record_) == 0, "a call changed the record");
    return answer;
  }
  void sendEvents(VstEvents* list, unsigned int word) {
    AudioCall call(word);
    effect_->dispatcher(effect_, effProcessEvents, 0, 0, list, 0.0f);
  }
  void render(VstInt32 frames, int, unsigned int word, bool) {
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    Block left(n * sizeof(float)), right(n * sizeof(float));
    float* outputs[2] = {left.as<float>(), right.as<float>()};
    AudioCall call(word);
    effect_->processReplacing(effect_, nullptr, outputs, frames);
  }

 private:
  void open() {
    effect_ = (new EditorEffect(&Host::callback))->getAeffect();
    std::memcpy(&record_, effect_, sizeof record_);
  }
  AEffect* effect_ = nullptr;
  AEffect record_;
};

// The deprecated calls have nothing to do in these plug-ins: the buffers
// they are given must come back untouched.
void untouchedByOldCalls(AEffect* effect, FuzzedDataProvider& in) {
  const VstInt32 frames = in.ConsumeIntegralInRange<VstInt32>(-2, 64);
  const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  Block f0(n * sizeof(float), in), f1(n * sizeof(float), in), d0(n * sizeof(double), in), d1(n * sizeof(double), in);
  const Block before(2 * n * (sizeof(float) + sizeof(double)));
  unsigned char* b = before.data();
  for (const Block* x : {&f0, &f1, &d0, &d1}) b = static_cast<unsigned char*>(std::memcpy(b, x->data(), x->size())) + x->size();
  float* fo[2] = {f0.as<float>(), f1.as<float>()};
  double* dou[2] = {d0.as<double>(), d1.as<double>()};
  {
    AudioCall call(hostControlWord(in));
    if (in.ConsumeBool())
      effect->process(effect, fo, fo, frames);
    else
      effect->processDoubleReplacing(effect, dou, dou, frames);
  }
  b = before.data();
  for (const Block* x : {&f0, &f1, &d0, &d1}) {
    check(std::memcmp(b, x->data(), x->size()) == 0, "a deprecated processing call wrote a buffer");
    b += x->size();
  }
}

template <typename Session>
void play(Session& s, FuzzedDataProvider& in) {
  int frameBudget = 16384;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const VstInt32 opcode = anyOpcode(in);
        if (opcode == effProcessEvents) {
          EventList list(in, 8);
          s.sendEvents(in.ConsumeIntegralInRange<int>(0, 7) ? list.get() : nullptr, hostControlWord(in));
          break;
        }
        Call c = makeCall(opcode, in);
        s.dispatch(c.opcode, c.index, c.value, c.ptr, c.opt);
        break;
      }
      case 4: {
        EventList list(in, 8);
        s.sendEvents(list.get(), hostControlWord(in));
        break;
      }
      case 5: {
        const VstInt32 frames = in.ConsumeIntegralInRange<VstInt32>(-3, std::min(frameBudget, 2048));
        frameBudget -= std::max(frames, 0);
        const int level = in.ConsumeIntegralInRange<int>(0, 3);
        const unsigned int word = hostControlWord(in);
        s.render(frames, level, word, in.ConsumeBool());
        break;
      }
      case 6: untouchedByOldCalls(s.effect(), in); break;
      case 7: {
        AEffect* e = s.effect();
        const VstInt32 index = in.ConsumeIntegral<VstInt32>();
        if (in.ConsumeBool())
          e->setParameter(e, index, anyFloat(in));
        else
          (void)e->getParameter(e, index);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace plinka::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plinka::fuzz;
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    EditorSession s;
    play(s, in);
  } else {
    InstrumentSession s;
    play(s, in);
  }
  return 0;
}
