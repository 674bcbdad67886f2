/*
 * Drives one VST 2.4 record as a host does. create() calls the module's entry with a static
 * callback, checks the record and ties it to the Instance through effect->user. The callback logs
 * every host query under a mutex, then answers it through an optional responder and, failing that,
 * fixed defaults. start() and stop() bracket processing, render() plays silence in block-sized
 * pieces, and close() hands the record back with effClose.
 */
#include "host/vst_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plinka::host {

namespace {

// The instance whose entry call is running on this thread: modules ask the
// host questions before the record (and so effect->user) exists.
thread_local Instance* tCreating = nullptr;

constexpr std::size_t kMaxHostString = 64;  // 63 characters and the terminator

// Writes at most 63 characters and a terminator. With no buffer it answers 0.
VstIntPtr copyString(void* ptr, const char* text) {
  if (!ptr) return 0;
  std::snprintf(static_cast<char*>(ptr), kMaxHostString, "%s", text);
  return 1;
}

}  // namespace

std::unique_ptr<Instance> Instance::create(const Module& module, const HostSettings& settings,
                                           std::string& error, Responder responder) {
  std::unique_ptr<Instance> instance(new Instance(settings, std::move(responder)));
  // The previous value is restored afterwards, so a nested create on this thread leaves the outer
  // one pointing back at its own instance.
  Instance* previous = tCreating;
  tCreating = instance.get();
  AEffect* effect = nullptr;
  // An exception thrown by the entry is caught and treated like a null record.
  try {
    effect = module.entry()(&Instance::callback);
  } catch (...) {
    effect = nullptr;
  }
  tCreating = previous;

  if (!effect) {
    error = "entry returned null";
    return nullptr;
  }
  if (effect->magic != kEffectMagic) {
    // Nothing in an unknown record can be trusted, not even its dispatcher.
    error = "not a VST 2.4 record (bad magic)";
    return nullptr;
  }
  if (!effect->dispatcher) {
    error = "record has no dispatcher";
    return nullptr;
  }
  // From here the record is tied to the instance, so a failed check must close it rather than just
  // drop it.
  effect->user = instance.get();
  instance->effect_ = effect;
  if (effect->numOutputs < 1 || !effect->processReplacing) {
    error = effect->numOutputs < 1 ? "module has no outputs" : "module has no processReplacing";
    instance->close();  // still owns a valid record: let it free itself
    return nullptr;
  }
  error.clear();
  return instance;
}

Instance::~Instance() { close(); }

VstIntPtr VSTCALLBACK Instance::callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt) {
  // Nothing may unwind into the module's frames.
  try {
    // effect->user is not set yet during the entry call, so the thread's creating instance
    // answers. With neither, only the version query gets 2400.
    Instance* self = effect && effect->user ? static_cast<Instance*>(effect->user) : tCreating;
    const HostCall call{effect, opcode, index, value, ptr, opt};
    if (!self) return opcode == audioMasterVersion ? 2400 : 0;
    {
      std::lock_guard<std::mutex> lock(self->callsMutex_);
      // Every call is logged before it is answered, including the ones the responder handles. The
      // mutex guards the log against clearCalls and calls from other threads.
      self->calls_.push_back(call);
    }
    return self->answer(call);
  } catch (...) {
    return 0;
  }
}

VstIntPtr Instance::answer(const HostCall& call) {
  if (responder_) {
    try {
      // A responder that returns an empty optional, or that throws, falls through to the defaults
      // below.
      if (std::optional<VstIntPtr> r = responder_(call)) return *r;
    } catch (...) {
    }
  }
  switch (call.opcode) {
    case audioMasterVersion:
      return settings_.version;
    case audioMasterCurrentId:
      return 0;
    case audioMasterWantMidi:
      return 1;
    case audioMasterGetTime:
      return 0;
    case audioMasterGetSampleRate:
      // The rate is truncated to an integer, so 44100.0 gives 44100.
      return static_cast<VstIntPtr>(settings_.sampleRate);
    case audioMasterGetBlockSize:
      return settings_.blockSize;
    case audioMasterGetVendorString:
      return copyString(call.ptr, "Plinka");
    case audioMasterGetProductString:
      return copyString(call.ptr, "plinka host");
    case audioMasterCanDo: {
      if (!call.ptr) return 0;
      const char* what = static_cast<const char*>(call.ptr);
      // Only these three strings answer 1; every other can-do answers 0.
      for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "startStopProcess"}) {
        if (std::strcmp(what, yes) == 0) return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  if (!effect_) return 0;
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::start() {
  if (!effect_ || started_) return;
  // effOpen goes out once per opened record. A stop followed by a start repeats only the rate, the
  // block size and the resume.
  if (!opened_) {
    dispatch(effOpen);
    opened_ = true;
  }
  dispatch(effSetSampleRate, 0, 0, nullptr, settings_.sampleRate);
  dispatch(effSetBlockSize, 0, settings_.blockSize);
  dispatch(effMainsChanged, 0, 1);
  dispatch(effStartProcess);
  started_ = true;
}

void Instance::stop() {
  if (!effect_ || !started_) return;
  dispatch(effStopProcess);
  dispatch(effMainsChanged, 0, 0);
  started_ = false;
}

VstIntPtr Instance::sendEvents(EventList& events) {
  return dispatch(effProcessEvents, 0, 0, events.get());
}

void Instance::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  if (effect_) effect_->processReplacing(effect_, inputs, outputs, frames);
}

void Instance::render(std::vector<std::vector<float>>& outputs, VstInt32 frames) {
  // With no record or no frames, the outputs are left untouched.
  if (!effect_ || frames <= 0) return;
  const std::size_t numOut = static_cast<std::size_t>(std::max(effect_->numOutputs, 0));
  // At least one input channel, for modules that touch inputs[0] regardless.
  const std::size_t numIn = static_cast<std::size_t>(std::max(effect_->numInputs, 1));
  // Inputs are one block long and reused, while outputs cover the whole length and each piece
  // writes at its offset. 1000 frames with block 512 run as 512, then 488.
  const VstInt32 block = std::max(settings_.blockSize, 1);
  const std::size_t len = static_cast<std::size_t>(frames);

  outputs.resize(numOut);
  for (auto& channel : outputs) channel.resize(len);
  inputs_.resize(numIn);
  for (auto& channel : inputs_) channel.resize(static_cast<std::size_t>(block));
  inputPtrs_.resize(numIn);
  outputPtrs_.resize(numOut);

  for (VstInt32 done = 0; done < frames;) {
    const VstInt32 n = std::min(block, frames - done);
    for (std::size_t c = 0; c < numIn; ++c) {
      // Modules may work in place, so silence is restored for every piece.
      std::fill(inputs_[c].begin(), inputs_[c].begin() + n, 0.0f);
      inputPtrs_[c] = inputs_[c].data();
    }
    for (std::size_t c = 0; c < numOut; ++c) outputPtrs_[c] = outputs[c].data() + done;
    processReplacing(inputPtrs_.data(), outputPtrs_.data(), n);
    done += n;
  }
}

void Instance::clearCalls() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  calls_.clear();
}

void Instance::close() {
  if (!effect_) return;
  // Stopping first means a started record gets effStopProcess and mains off before effClose.
  // opened_ is reset afterwards.
  stop();
  dispatch(effClose);
  effect_ = nullptr;  // the record is freed by effClose
  opened_ = false;
}

}  // namespace plinka::host
