// One piece of music played on a plug-in both ways: through its VST 2.4
// module, the way the LV2 door says it drives the record, and through its LV2
// bundle's descriptor by hand. The two renders must be the same to the bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/timed_midi.h"
#include "host/plugin.h"
#include "host/schedule.h"
#include "tests/lv2/lv2_host.h"

namespace plinka::test {

// One run: its length, its MIDI messages in frame order (frames from the
// run's start), the controls the host moves before it (parameter index,
// value).
struct RunCall {
  std::uint32_t frames;
  host::Score messages;
  std::vector<std::pair<int, float>> controls;
};

// Input channel c at frame i of the piece: a fixed ramp, never silent.
inline float inputSample(int c, std::size_t i) { return static_cast<float>((i * 7 + c * 13) % 101) / 50.0f - 1.0f; }

using Channels = std::vector<std::vector<float>>;

// The door's contract, written out plainly: a run is cut into pieces of at
// most `block` frames on a grid from its start (the schedule's block
// timing); each piece gets the messages from its start up to its end (the
// last piece: all that are left) with frames counted from its start, then,
// in the first piece only, the moved controls, then one processing call. An
// empty run gets its messages and controls and no processing call.
inline Channels playVst(host::Plugin& vst, const std::vector<RunCall>& score, std::uint32_t block) {
  const host::PluginInfo& info = vst.info();
  Channels out(static_cast<std::size_t>(info.numOutputs));
  std::size_t at = 0;
  host::Score messages;
  for (const RunCall& run : score) {
    host::Schedule pieces(run.messages, 0, run.frames, static_cast<int>(block), host::Timing::kBlock);
    host::Call piece;
    if (!pieces.next(piece)) {
      vst.send(run.messages.data(), run.messages.size());
      for (const auto& [index, value] : run.controls) vst.setParameter(index, value);
      continue;
    }
    for (bool first = true;; first = false) {
      messages.assign(piece.messages, piece.messages + piece.count);
      if (piece.start + piece.frames == run.frames) {
        for (const TimedMidi* m = pieces.rest(); m != pieces.rest() + pieces.restCount(); ++m)
          messages.push_back({m->frame - piece.start, {m->bytes[0], m->bytes[1], m->bytes[2]}});
      }
      vst.send(messages.data(), messages.size());
      if (first)
        for (const auto& [index, value] : run.controls) vst.setParameter(index, value);
      const auto n = static_cast<std::size_t>(piece.frames);
      Channels in(static_cast<std::size_t>(info.numInputs), std::vector<float>(n));
      for (std::size_t c = 0; c < in.size(); ++c)
        for (std::size_t i = 0; i < n; ++i) in[c][i] = inputSample(static_cast<int>(c), at + i);
      Channels outs(out.size(), std::vector<float>(n));
      std::vector<float*> inputs, outputs;
      for (auto& c : in) inputs.push_back(c.data());
      for (auto& c : outs) outputs.push_back(c.data());
      vst.process(inputs.data(), outputs.data(), piece.frames);
      for (std::size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), outs[c].begin(), outs[c].end());
      at += n;
      if (!pieces.next(piece)) break;
    }
  }
  return out;
}

// The same piece through the descriptor: every port connected, the controls
// held in the host's own port memory, one run() per run.
inline Channels playLv2(Lv2Instance& lv2, UridMap& urids, const std::vector<RunCall>& score) {
  const lv2::PortLayout& l = lv2.layout();
  std::uint32_t longest = 1;
  for (const RunCall& run : score) longest = std::max(longest, run.frames);
  Channels in(l.audioInputs, std::vector<float>(longest));
  Channels piece(l.audioOutputs, std::vector<float>(longest));
  std::vector<float> controls(l.controls);
  for (std::uint32_t i = 0; i < l.controls; ++i) controls[i] = lv2.effect()->getParameter(lv2.effect(), i);
  float latency = 0.0f;
  Sequence sequence(urids);
  for (std::uint32_t c = 0; c < l.audioInputs; ++c) lv2.connect(c, in[c].data());
  for (std::uint32_t c = 0; c < l.audioOutputs; ++c) lv2.connect(l.firstAudioOutput() + c, piece[c].data());
  if (l.midiInput) lv2.connect(l.midiPort(), sequence.get());
  for (std::uint32_t i = 0; i < l.controls; ++i) lv2.connect(l.firstControl() + i, &controls[i]);
  if (l.latencyOutput) lv2.connect(l.latencyPort(), &latency);
  lv2.activate();

  Channels out(l.audioOutputs);
  std::size_t at = 0;
  for (const RunCall& run : score) {
    for (std::uint32_t c = 0; c < l.audioInputs; ++c)
      for (std::uint32_t i = 0; i < run.frames; ++i) in[c][i] = inputSample(c, at + i);
    sequence.clear();
    for (const TimedMidi& m : run.messages) sequence.add(m);
    for (const auto& [index, value] : run.controls) controls[index] = value;
    lv2.run(run.frames);
    for (std::uint32_t c = 0; c < l.audioOutputs; ++c)
      out[c].insert(out[c].end(), piece[c].begin(), piece[c].begin() + run.frames);
    at += run.frames;
  }
  lv2.deactivate();
  return out;
}

}  // namespace plinka::test
