// The helper layer's plug-in class: an AudioEffectX that answers the host
// from an EffectInfo, so a plug-in writes only its sound.
//
// It keeps each parameter's normalized value in an atomic (hosts set and
// read them from any thread), shows and parses their texts, stores the
// programs and saves them in a checked chunk format, queues MIDI and cuts
// each processing call at its messages, runs the audio under the
// flush-to-zero guard, and writes silence when the audio path throws.
#pragma once

#include <atomic>
#include <vector>

#include "../framework/audio_effect_x.h"
#include "../framework/timed_midi.h"
#include "block_splitter.h"
#include "effect_info.h"
#include "parameter.h"
#include "program_bank.h"
#include "smoother.h"

namespace plinka {

class Effect : public AudioEffectX {
 public:
  // MIDI messages kept for one processing call; later ones are dropped.
  static constexpr std::size_t kMaxEvents = 2048;

  Effect(audioMasterCallback audioMaster, const EffectInfo& info);

  // What a plug-in provides. Audio thread: `frames` frames from one pointer
  // per channel. Outputs may be the inputs (in place). A processing call
  // with MIDI in it comes as several render calls, with midi() for each
  // message between them, at its frame.
  virtual void render(const float* const* inputs, float* const* outputs, int frames) = 0;
  virtual void renderDouble(const double* const* /*inputs*/, double* const* /*outputs*/, int /*frames*/) {}
  // Audio thread: one MIDI message, at m.frame of the current call.
  virtual void midi(const TimedMidi& /*message*/) {}
  // Host's thread, audio stopped (resume): start afresh; the sample rate
  // and block size are known now.
  virtual void reset() {}

  // What render reads. value() is the plain value (the parameter's own
  // units) as the host last set it, worked out from the atomic on every read
  // (a pow for a skewed parameter): read it once per render. smoothed()
  // steps the parameter's glide by one frame, so call it once per frame;
  // choice() is the step a stepped parameter is on.
  float value(int index) const { return parameters_[static_cast<std::size_t>(index)].toPlain(normalized(index)); }
  float smoothed(int index) { return smoothers_[static_cast<std::size_t>(index)].next(); }
  int choice(int index) const { return parameters_[static_cast<std::size_t>(index)].stepIndex(normalized(index)); }
  bool bypassed() const { return bypassed_.load(std::memory_order_relaxed); }
  const Parameter& parameter(int index) const { return parameters_[static_cast<std::size_t>(index)]; }
  int parameterCount() const { return static_cast<int>(parameters_.size()); }

  // The processing calls: they wrap render and are not to be replaced.
  void processReplacing(float** inputs, float** outputs, VstInt32 frames) final;
  void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) final;
  VstInt32 processEvents(VstEvents* events) override;
  void resume() override;

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void getParameterName(VstInt32 index, char* text) override;
  void getParameterLabel(VstInt32 index, char* text) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  bool string2parameter(VstInt32 index, char* text) override;

  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

  VstInt32 canDo(char* text) override;
  bool setBypass(bool on) override;
  VstInt32 getPlugCategory() override;
  VstInt32 getGetTailSize() override { return info_.tailFrames; }
  bool getEffectName(char* name) override;
  bool getProductString(char* text) override;
  bool getVendorString(char* text) override;
  VstInt32 getVendorVersion() override { return info_.vendorVersion; }
  // Answers Plinka's own questions (<plinka/framework/vendor_queries.h>): a
  // parameter's steps; 0 to anything else.
  VstIntPtr vendorSpecific(VstInt32 question, VstIntPtr argument, void* ptr, float opt) override;

 private:
  float normalized(int index) const {
    return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
  }
  bool validParameter(VstInt32 index) const { return index >= 0 && index < parameterCount(); }
  bool validProgram(VstInt32 program) const { return program >= 0 && program < bank_.programs(); }
  void keepProgram();
  void loadProgram(VstInt32 program);
  void setUpSmoothers();

  // One processing call in either precision: the guard, the glides' new
  // targets, render between the messages; silence if anything throws.
  template <typename Sample, typename Render>
  void processCall(Sample** inputs, Sample** outputs, VstInt32 frames, std::vector<const Sample*>& in,
                   std::vector<Sample*>& out, Render&& render);

  EffectInfo info_;
  std::vector<Parameter> parameters_;
  std::vector<std::atomic<float>> values_;  // normalized; any thread
  std::vector<float> defaults_;             // normalized
  std::vector<Smoother> smoothers_;         // audio thread
  std::atomic<bool> bypassed_{false};
  bool chunks_;

  // Main thread: the programs, a second bank to check a chunk in before it
  // is taken, and the bytes of the last chunk handed out.
  ProgramBank bank_;
  ProgramBank staging_;
  std::vector<unsigned char> chunk_;

  // Audio thread.
  BlockSplitter<kMaxEvents> events_;
  std::vector<const float*> in_;
  std::vector<float*> out_;
  std::vector<const double*> inDouble_;
  std::vector<double*> outDouble_;
};

}  // namespace plinka
