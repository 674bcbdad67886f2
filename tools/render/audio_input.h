// The audio file an effect processes (--input), read through libsndfile as
// the render goes, its channels mapped onto the plug-in's inputs. It is
// never resampled: at another rate it plays faster or slower.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plinka::render {

class AudioInput {
 public:
  AudioInput() = default;
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // `error` names the file and says why it cannot be played.
  bool open(const std::string& path, std::string& error);

  int channels() const { return info_.channels; }
  int sampleRate() const { return info_.samplerate; }
  std::int64_t frames() const { return info_.frames; }

  // Channels onto `inputs` plug-in inputs: one to one when the counts agree,
  // a mono file to every input; any other pair is refused with an error
  // that names both counts.
  bool mapOnto(int inputs, const std::string& plugin, std::string& error);

  // Frames [start, start + frames) into the inputs, silence past the end of
  // the file. A read that fails leaves silence and error() set.
  void fill(float* const* inputs, std::int64_t start, int frames);
  void fill(double* const* inputs, std::int64_t start, int frames);
  const std::string& error() const { return error_; }

 private:
  template <typename Sample>
  void fillAs(Sample* const* inputs, std::int64_t start, int frames, std::vector<Sample>& buffer);

  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  std::string path_;
  std::vector<int> sources_;  // file channel of each plug-in input
  std::int64_t position_ = 0;
  bool ended_ = false;
  std::string error_;
  std::vector<float> buffer_;
  std::vector<double> doubleBuffer_;
};

}  // namespace plinka::render
