// A MIDI file rendered in memory the way plinka-render renders it to a 32-bit
// float WAV: the same options and checks, the same reader, the same calls to
// the instrument, the same scaling. It holds the whole render as interleaved
// stereo frames, which are the WAV file's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/schedule.h"
#include "instrument/plucked_strings.h"
#include "tools/render/option_values.h"
#include "tools/render/signal_level.h"

namespace plinka::web {

class FileRender {
 public:
  // False with `error()` (plinka-render's line, without its program name)
  // for an option out of bounds, a file it would refuse, or a render too
  // long to hold in memory. `name` stands for the file in messages.
  bool open(const unsigned char* midi, std::size_t size, const render::OptionTexts& texts, const std::string& name);

  // Renders whole calls until at least `frames` more are done or the render
  // is complete; answers the frames done so far, totalFrames() at the end.
  std::int64_t run(std::int64_t frames);

  // After the last call: --normalize's second pass and the closing warnings.
  void finish();

  std::int64_t totalFrames() const { return total_; }
  int sampleRate() const { return options_.sampleRate; }
  const float* samples() const { return samples_.get(); }  // 2 x totalFrames, interleaved
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::string& error() const { return error_; }
  const render::SignalLevel& written() const { return written_; }
  double appliedGain() const { return gain_; }

 private:
  struct Free {
    void operator()(float* p) const;
  };

  render::RenderOptions options_;
  host::Score score_;  // never empty once open
  std::vector<std::string> warnings_;
  std::string error_;
  std::unique_ptr<PluckedStrings> strings_;
  std::unique_ptr<host::Schedule> schedule_;
  bool restSent_ = false;
  std::unique_ptr<float, Free> samples_;
  std::vector<float> left_, right_;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  double gain_ = 1.0;
  render::SignalLevel heard_, written_;
};

}  // namespace plinka::web
