// What the module's fuzz targets share: a host that answers like a plain one
// and watches for requests the module must not make, buffers of exactly the
// size a host hands over (so AddressSanitizer sees any byte touched past
// them), fuzzed event lists, and an instrument session that compares every
// rendered sample with the plain reference rendition.
//
// The targets link the module's static libraries directly rather than
// dlopen a fuzz build of plinka.so: the sanitizers and libFuzzer's coverage
// then see the module's code like their own, without a runtime shared between
// an executable and a module, and the harness can put the module-wide state
// (noise words, tone-filter states) back to its load values before every
// input, so that each input replays exactly as in a freshly loaded module.
// The instance itself is driven only through its record; the entry's own
// version check is left out (its object is the factory's), and the harness
// picks the block renderer per call to cover every vector width.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <xmmintrin.h>

#include "framework/audio_effect.h"
#include "instrument/plinka.h"
#include "framework/aeffect.h"
#include "tests/reference/plain_plinka.h"

namespace plinka::fuzz {

// A finding: says what broke and aborts, which libFuzzer reports with the input.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "\n*** fuzz finding: %s\n", what);
  std::abort();
}

// Exactly `size` bytes on the heap, also for 0: AddressSanitizer reports any
// access outside them.
class Block {
 public:
  explicit Block(std::size_t size) : bytes_(new unsigned char[size]()), size_(size) {}
  Block(std::size_t size, FuzzedDataProvider& in) : Block(size) {
    const std::vector<unsigned char> from = in.ConsumeBytes<unsigned char>(size);
    if (!from.empty()) std::memcpy(bytes_.get(), from.data(), from.size());
  }
  unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(bytes_.get());
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_;
};

inline float anyFloat(FuzzedDataProvider& in) {
  const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The host. It answers the version request, and 0 to everything else; the
// module must not call it at all while it handles events or renders.
struct Host {
  static inline bool inAudioCall = false;
  static VstIntPtr VSTCALLBACK callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    check(!inAudioCall, "the module called the host from inside event handling or processing");
    return opcode == audioMasterVersion ? 2400 : 0;
  }
};

// The control word a host may leave set, chosen from the input: any rounding
// mode, flush modes on or off, sticky flags. Exceptions stay masked, because
// the harness's own code runs under the word as well.
inline unsigned int hostControlWord(FuzzedDataProvider& in) {
  return 0x1F80u | (in.ConsumeIntegral<unsigned int>() & (0x6000u | 0x8000u | 0x0040u | 0x003Fu));
}

// Module calls on the audio path, made the way a host makes them: under the
// host's control word, which must come back unchanged, and with no request
// back to the host in between.
class AudioCall {
 public:
  explicit AudioCall(unsigned int word) : own_(_mm_getcsr()), word_(word) {
    _mm_setcsr(word_);
    Host::inAudioCall = true;
  }
  ~AudioCall() {
    Host::inAudioCall = false;
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(own_);
    check(after == word_, "the module did not hand the host its control word back");
  }
  AudioCall(const AudioCall&) = delete;
  AudioCall& operator=(const AudioCall&) = delete;

 private:
  unsigned int own_;
  unsigned int word_;
};

// A VstEvents list as a host lays it out: room for `capacity` event pointers
// behind the header and nothing more, numEvents at most that (or any count of
// 0 or less), every event a 32-byte record of its own. The records' contents
// are anything: any type, byte size, frame offset, flags and MIDI bytes, with
// note-ons (the only message the instrument acts on) made likely.
class EventList {
 public:
  EventList(FuzzedDataProvider& in, int maxEvents)
      : list_(offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<std::size_t>(
                                                                   in.ConsumeIntegralInRange<int>(0, maxEvents))) {
    const int capacity = static_cast<int>((list_.size() - offsetof(VstEvents, events)) / sizeof(VstEvent*));
    VstEvents* list = list_.as<VstEvents>();
    list->reserved = in.ConsumeIntegral<VstIntPtr>();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: list->numEvents = in.ConsumeIntegralInRange<VstInt32>(INT32_MIN, 0); break;
      case 1: list->numEvents = in.ConsumeIntegralInRange<VstInt32>(0, capacity); break;
      default: list->numEvents = capacity; break;
    }
    VstEvent** slots = reinterpret_cast<VstEvent**>(list_.data() + offsetof(VstEvents, events));
    for (int i = 0; i < capacity; ++i) {
      events_.emplace_back(sizeof(VstMidiEvent), in);
      auto* e = events_.back().as<VstMidiEvent>();
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: break;  // all as the input gave them
        case 1: e->type = in.ConsumeIntegralInRange<VstInt32>(0, 8); break;
        default:
          e->type = kVstMidiType;
          if (in.ConsumeBool()) e->midiData[0] = static_cast<char>(0x90 | (e->midiData[0] & 0x0F));
          break;
      }
      slots[i] = events_.back().as<VstEvent>();
    }
  }
  VstEvents* get() { return list_.as<VstEvents>(); }
  int size() const { return static_cast<int>(events_.size()); }

 private:
  Block list_;
  std::vector<Block> events_;
};

// One instrument instance, driven through its record, beside the plain
// reference rendition fed the same events: every sample rendered must equal
// the reference's bit for bit. Closing and reopening keeps the module-wide
// state, as in a host that closes one instance and opens the next.
//
// Every input starts from a fresh instance in a freshly loaded module. The
// instance is cheap to make (its storage comes from the system already zero,
// and only the pages an input plays are touched), so each input gets a new
// one; the 9 MB reference lives across inputs and is cleared of what the
// last one used.
class InstrumentSession {
 public:
  InstrumentSession() {
    storeNoiseSource(NoiseSource());
    const float zero[ToneFilter::kSections] = {0.0f, 0.0f, 0.0f};
    storeToneStates(zero);
    delete kept().instance;
    open();
    kept().shared = plain::Shared();
    if (!kept().reference)
      kept().reference = new plain::Instrument(kept().shared);
    else
      clear(*kept().reference);
  }
  ~InstrumentSession() = default;
  InstrumentSession(const InstrumentSession&) = delete;
  InstrumentSession& operator=(const InstrumentSession&) = delete;

  AEffect* effect() const { return effect_; }

  // Any dispatcher call; effClose ends the instance and a new one takes its place.
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    const VstIntPtr answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    if (opcode == effClose) {
      check(answer == 1, "effClose did not answer 1");
      kept().instance = nullptr;
      effect_ = nullptr;
      open();
      kept().reference->~Instrument();  // a new instance: new voices and banks, the same shared state
      new (kept().reference) plain::Instrument(kept().shared);
      return answer;
    }
    checkRecord();
    return answer;
  }

  void sendEvents(VstEvents* list, unsigned int word) {
    VstIntPtr answer;
    {
      AudioCall call(word);
      answer = effect_->dispatcher(effect_, effProcessEvents, 0, 0, list, 0.0f);
    }
    check(answer == 1, "effProcessEvents did not answer 1");
    if (list) kept().reference->processEvents(list);
    checkRecord();
  }

  // One processReplacing call of `frames` frames (any count, 0 and negative
  // ones included) with the render target of that place in the table.
  void render(VstInt32 frames, int targetIndex, unsigned int word, bool withInputs) {
    const RenderTargets targets = renderTargets();
    static_cast<Plinka*>(static_cast<AudioEffect*>(effect_->object))
        ->strings.setTarget(targets.begin()[static_cast<std::size_t>(targetIndex) % targets.size()]);
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    Block left(n * sizeof(float)), right(n * sizeof(float)), in0(n * sizeof(float)), in1(n * sizeof(float));
    std::memset(left.data(), 0xFF, left.size());  // NaN: unwritten samples show
    std::memset(right.data(), 0xFF, right.size());
    float* outputs[2] = {left.as<float>(), right.as<float>()};
    float* inputs[2] = {in0.as<float>(), in1.as<float>()};
    {
      AudioCall call(word);
      effect_->processReplacing(effect_, withInputs ? inputs : nullptr, outputs, frames);
    }
    checkRecord();
    if (n == 0) return;
    expected_[0].assign(n, 0.0f);
    expected_[1].assign(n, 0.0f);
    float* want[2] = {expected_[0].data(), expected_[1].data()};
    kept().reference->processReplacing(want, frames);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float got = outputs[c][i];
        if (std::memcmp(&got, &want[c][i], sizeof got) != 0) {
          std::fprintf(stderr, "frame %zu of %d, channel %d: %a, the reference %a (renderer %d)\n", i,
                       static_cast<int>(frames), c, static_cast<double>(got), static_cast<double>(want[c][i]),
                       targetIndex);
          check(false, "the module's output differs from the plain reference");
        }
        check(std::isfinite(got) && std::fpclassify(got) != FP_SUBNORMAL, "a sample is not a finite normal number");
      }
    }
  }

  // The record the host holds is the module's to keep unchanged: no call
  // may move a field.
  void checkRecord() const {
    check(std::memcmp(effect_, &record_, sizeof record_) == 0, "a call changed the record");
  }

 private:
  // What lives from one input to the next; reachable, so no leak.
  struct Kept {
    Plinka* instance = nullptr;
    plain::Shared shared;
    plain::Instrument* reference = nullptr;
  };
  static Kept& kept() {
    static Kept k;
    return k;
  }

  void open() {
    AudioEffect* object = createInstrument(&Host::callback);
    check(object != nullptr, "no instance");
    adopt(static_cast<Plinka*>(object));
  }

  void adopt(Plinka* p) {
    kept().instance = p;
    effect_ = p->getAeffect();
    check(effect_->magic == kEffectMagic && effect_->numInputs == 2 && effect_->numOutputs == 2 &&
              effect_->flags == (effFlagsCanReplacing | effFlagsIsSynth),
          "a new record is not the instrument's");
    std::memcpy(&record_, effect_, sizeof record_);
  }

  // Back to zero: the rings of strings ever plucked, and the part of each
  // comb line a length has reached.
  static void clear(plain::Instrument& r) {
    for (plain::Voice& v : r.voices) {
      if (v.period != 0) std::fill(v.ring.begin(), v.ring.end(), 0.0f);
      v.position = 0;
      v.period = 0;
      v.width = 0;
    }
    for (plain::CombBank* bank : {&r.reverbLeft, &r.reverbRight})
      for (plain::CombLine& line : bank->lines) {
        std::fill(line.samples.begin(), line.samples.begin() + line.length, 0.0f);
        line.length = 0;
        line.writeCount = 0;
      }
  }

  AEffect* effect_ = nullptr;
  AEffect record_;
  std::vector<float> expected_[2];
};

}  // namespace plinka::fuzz
