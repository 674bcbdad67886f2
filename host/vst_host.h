// One plug-in instance driven the way a host drives it: create through the
// entry, open and start, feed events and render, stop and close.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_list.h"
#include "host_call.h"
#include "module_loader.h"
#include "../framework/aeffect.h"

namespace plinka::host {

struct HostSettings {
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 512;
  VstIntPtr version = 2400;  // answer to audioMasterVersion
};

// Optional override of the host's answer to a request: std::nullopt keeps the
// default answer. Exceptions it throws are swallowed (default answer given).
using Responder = std::function<std::optional<VstIntPtr>(const HostCall&)>;

// Default answers: audioMasterVersion -> settings.version; GetSampleRate and
// GetBlockSize -> the settings; CurrentId 0; WantMidi 1; GetTime 0 (no
// transport; modules must cope); CanDo 1 only for "sendVstEvents",
// "sendVstMidiEvent" and "startStopProcess"; Get{Vendor,Product}String ->
// "Plinka" / "plinka host"; 0 for everything else.
class Instance {
 public:
  // The module must outlive the instance. Null on failure with a one-line error.
  static std::unique_ptr<Instance> create(const Module& module, const HostSettings& settings,
                                          std::string& error, Responder responder = {});
  ~Instance();  // close()

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  AEffect* effect() const { return effect_; }  // null after close()
  const HostSettings& settings() const { return settings_; }

  // 0 after close().
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  // effOpen (first time only), effSetSampleRate, effSetBlockSize,
  // effMainsChanged(1), effStartProcess. No-op when already started.
  void start();
  // effStopProcess, effMainsChanged(0). No-op when not started.
  void stop();
  VstIntPtr sendEvents(EventList& events);  // effProcessEvents
  void processReplacing(float** inputs, float** outputs, VstInt32 frames);
  // Renders `frames` into outputs (resized to numOutputs channels of `frames`),
  // in pieces of at most settings.blockSize, with silent inputs. Allocates only
  // when a buffer must grow.
  void render(std::vector<std::vector<float>>& outputs, VstInt32 frames);

  // Every request made for this instance, including those made from inside
  // the entry call. Read it while no other thread is inside the module.
  const std::vector<HostCall>& calls() const { return calls_; }
  void clearCalls();

  void close();  // stop() if started, then effClose; idempotent

 private:
  Instance(const HostSettings& settings, Responder responder)
      : settings_(settings), responder_(std::move(responder)) {}

  static VstIntPtr VSTCALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                        VstIntPtr value, void* ptr, float opt);
  VstIntPtr answer(const HostCall& call);

  HostSettings settings_;
  Responder responder_;
  AEffect* effect_ = nullptr;
  bool opened_ = false;
  bool started_ = false;

  std::mutex callsMutex_;
  std::vector<HostCall> calls_;

  std::vector<std::vector<float>> inputs_;
  std::vector<float*> inputPtrs_;
  std::vector<float*> outputPtrs_;
};

}  // namespace plinka::host
