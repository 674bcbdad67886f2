// Plug-in setup and the audio path: processing calls, MIDI, bypass, and what
// the host learns about the plug-in.
#include "helpers/effect.h"

#include <algorithm>
#include <cstring>

#include "framework/denormal_guard.h"
#include "framework/vendor_queries.h"
#include "helpers/chunk_format.h"

namespace plinka {

namespace {

int atLeastOne(int n) { return n > 0 ? n : 1; }

template <typename Sample>
void silence(Sample** outputs, std::size_t channels, VstInt32 frames) {
  if (!outputs || frames <= 0) return;
  for (std::size_t c = 0; c < channels; ++c)
    if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, Sample(0));
}

}  // namespace

Effect::Effect(audioMasterCallback audioMaster, const EffectInfo& info)
    : AudioEffectX(audioMaster, atLeastOne(info.numPrograms), info.numParameters),
      info_(info),
      parameters_(info.parameterList, info.parameterList + info.numParameters),
      values_(static_cast<std::size_t>(info.numParameters)),
      smoothers_(static_cast<std::size_t>(info.numParameters)),
      chunks_(info.numParameters > 0 || info.numPrograms > 1),
      bank_(atLeastOne(info.numPrograms), info.numParameters),
      staging_(atLeastOne(info.numPrograms), info.numParameters),
      chunk_(chunks_ ? chunkSize(atLeastOne(info.numPrograms), info.numParameters) : 0),
      in_(static_cast<std::size_t>(std::max(info.numInputs, 0))),
      out_(static_cast<std::size_t>(std::max(info.numOutputs, 0))),
      inDouble_(in_.size()),
      outDouble_(out_.size()) {
  setNumInputs(info.numInputs);
  setNumOutputs(info.numOutputs);
  setUniqueID(info.uniqueId);
  canProcessReplacing(true);
  canDoubleReplacing(info.canDouble);
  isSynth(info.isInstrument);
  programsAreChunks(chunks_);
  setInitialDelay(info.latencyFrames);

  for (const Parameter& p : parameters_) defaults_.push_back(p.defaultNormalized());
  // Factory programs, their missing values the defaults; else one program
  // of defaults named after the plug-in.
  for (int program = 0; program < bank_.programs(); ++program) {
    float* values = bank_.values(program);
    std::copy(defaults_.begin(), defaults_.end(), values);
    if (program >= info.numPrograms) {
      bank_.setName(program, info.name);
      continue;
    }
    bank_.setName(program, info.programName(info.programList, program));
    const int given = std::min(info.programValueCount, info.numParameters);
    std::copy_n(info.programValues(info.programList, program), given, values);
  }
  loadProgram(0);
  setUpSmoothers();
}

void Effect::setUpSmoothers() {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    const Parameter& p = parameters_[i];
    const float settle = 1e-6f * (p.maximum - p.minimum);
    smoothers_[i].setup(p.smoothing, p.smoothingMs, getSampleRate(), settle > 0.0f ? settle : -settle);
    smoothers_[i].jump(value(static_cast<int>(i)));
  }
}

// Host's thread, audio stopped: glides start at their values, nothing queued.
void Effect::resume() {
  events_.clear();
  setUpSmoothers();
  reset();
  AudioEffectX::resume();  // asks the host for MIDI when it takes MIDI
}

// Audio thread, before the processing call the events belong to. The list is
// the host's only for this call: the messages are copied.
VstInt32 Effect::processEvents(VstEvents* events) {
  if (info_.takesMidi) events_.add(events);
  return 1;
}

template <typename Sample, typename Render>
void Effect::processCall(Sample** inputs, Sample** outputs, VstInt32 frames, std::vector<const Sample*>& in,
                         std::vector<Sample*>& out, Render&& render) {
  if (frames > 0 && !outputs) {
    events_.clear();
    return;
  }
  try {
    DenormalGuard guard;
    for (std::size_t i = 0; i < smoothers_.size(); ++i) smoothers_[i].setTarget(value(static_cast<int>(i)));
    events_.run(
        frames,
        [&](std::int32_t start, std::int32_t count) {
          for (std::size_t c = 0; c < in.size(); ++c) in[c] = inputs && inputs[c] ? inputs[c] + start : nullptr;
          for (std::size_t c = 0; c < out.size(); ++c) out[c] = outputs[c] ? outputs[c] + start : nullptr;
          render(in.data(), out.data(), static_cast<int>(count));
        },
        [this](const TimedMidi& m) { midi(m); });
  } catch (...) {
    // Whatever the plug-in left half done, the host hears silence, not
    // stale buffers; the control word is the host's again already.
    events_.clear();
    silence(outputs, out.size(), frames);
  }
}

// Audio thread, once per block.
void Effect::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  processCall(inputs, outputs, frames, in_, out_,
              [this](const float* const* i, float* const* o, int n) { render(i, o, n); });
}

// Audio thread, once per block, for hosts rendering in 64 bits. Only a
// plug-in that said so is asked; any other answers with silence.
void Effect::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
  if (!info_.canDouble) {
    silence(outputs, outDouble_.size(), frames);
    return;
  }
  processCall(inputs, outputs, frames, inDouble_, outDouble_,
              [this](const double* const* i, double* const* o, int n) { renderDouble(i, o, n); });
}

VstInt32 Effect::canDo(char* text) {
  if (!text) return 0;
  auto is = [text](const char* word) { return std::strcmp(text, word) == 0; };
  if (is("receiveVstEvents") || is("receiveVstMidiEvent")) return info_.takesMidi ? 1 : -1;
  if (is("sendVstEvents") || is("sendVstMidiEvent")) return -1;
  if (is("bypass")) return info_.canBypass ? 1 : -1;
  return 0;  // "don't know"
}

VstIntPtr Effect::vendorSpecific(VstInt32 question, VstIntPtr argument, void* /*ptr*/, float /*opt*/) {
  if (question == kQueryParameterSteps && argument >= 0 && argument < parameterCount()) {
    const int steps = parameters_[static_cast<std::size_t>(argument)].stepCount;
    return steps >= 2 ? steps : 0;
  }
  return 0;
}

// Main or audio thread: render reads the switch at its next call.
bool Effect::setBypass(bool on) {
  if (!info_.canBypass) return false;
  bypassed_.store(on, std::memory_order_relaxed);
  return true;
}

VstInt32 Effect::getPlugCategory() { return info_.isInstrument ? kPlugCategSynth : kPlugCategEffect; }

bool Effect::getEffectName(char* name) {
  if (!name) return false;
  copyText(name, info_.name, kEffectNameChars);
  return true;
}

bool Effect::getProductString(char* text) {
  if (!text) return false;
  copyText(text, info_.name, kEffectNameChars);
  return true;
}

bool Effect::getVendorString(char* text) {
  if (!text) return false;
  copyText(text, info_.vendorName, kVendorChars);
  return true;
}

}  // namespace plinka
