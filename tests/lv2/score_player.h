// One piece of music played on a plug-in both ways: through its VST 2.4
// module by hand, the way the LV2 door says it drives the record, and through
// its LV2 bundle's descriptor. The two renders must be the same to the bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/event_list.h"
#include "host/vst_host.h"
#include "tests/lv2/lv2_host.h"

namespace plinka::test {

struct Message {
  std::uint32_t frame;
  unsigned char status, data1, data2;
};

// One run: its length, its MIDI messages in frame order, the controls the
// host moves before it (parameter index, value).
struct RunCall {
  std::uint32_t frames;
  std::vector<Message> messages;
  std::vector<std::pair<int, float>> controls;
};

// Input channel c at frame i of the piece: a fixed ramp, never silent.
inline float inputSample(int c, std::size_t i) { return static_cast<float>((i * 7 + c * 13) % 101) / 50.0f - 1.0f; }

using Channels = std::vector<std::vector<float>>;

// The door's contract, written out plainly: a run is cut into pieces of at
// most `block` frames; each piece gets the messages from its start up to
// its end (the last piece: all that are left) with deltaFrames counted from
// its start, then, in the first piece only, the moved controls, then one
// processing call. An empty run gets its messages and controls and no
// processing call.
inline Channels playVst(host::Instance& vst, const std::vector<RunCall>& score, std::uint32_t block) {
  AEffect* e = vst.effect();
  Channels out(e->numOutputs);
  std::size_t at = 0;
  for (const RunCall& run : score) {
    std::size_t next = 0;
    std::uint32_t start = 0;
    do {
      const std::uint32_t n = std::min(block, run.frames - start);
      const bool last = start + n == run.frames;
      host::EventList list;
      for (; next < run.messages.size() && (last || run.messages[next].frame < start + n); ++next) {
        const Message& m = run.messages[next];
        list.addMidi(static_cast<VstInt32>(m.frame - start), m.status, m.data1, m.data2);
      }
      if (list.size() > 0) vst.sendEvents(list);
      if (start == 0)
        for (const auto& [index, value] : run.controls) e->setParameter(e, index, value);
      if (n > 0) {
        Channels in(e->numInputs, std::vector<float>(n));
        for (int c = 0; c < e->numInputs; ++c)
          for (std::uint32_t i = 0; i < n; ++i) in[c][i] = inputSample(c, at + i);
        Channels piece(e->numOutputs, std::vector<float>(n));
        std::vector<float*> inputs, outputs;
        for (auto& c : in) inputs.push_back(c.data());
        for (auto& c : piece) outputs.push_back(c.data());
        vst.processReplacing(inputs.data(), outputs.data(), static_cast<VstInt32>(n));
        for (int c = 0; c < e->numOutputs; ++c) out[c].insert(out[c].end(), piece[c].begin(), piece[c].end());
      }
      at += n;
      start += n;
    } while (start < run.frames);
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
    for (const Message& m : run.messages) sequence.add(m.frame, {m.status, m.data1, m.data2});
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
