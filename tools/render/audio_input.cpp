/*
 * Reads the `--input` file through libsndfile and copies its frames into the plug-in's input
 * buffers block by block. Calls go in order: `open` fills `info_`, `mapOnto` sets which file
 * channel feeds each input, and `fill` runs once per block. `fill` reads interleaved frames into a
 * scratch buffer and spreads them across the inputs. `position_` holds where the next sequential
 * read starts. `ended_` latches once the file runs out or a seek or read fails, and after that
 * every block is silence.
 */
#include "tools/render/audio_input.h"

#include <sys/stat.h>

#include <algorithm>

namespace plinka::render {

namespace {

// The overloads let `fillAs` pick libsndfile's float or double reader from its buffer type.
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, double* out, sf_count_t frames) { return sf_readf_double(file, out, frames); }

}  // namespace

AudioInput::~AudioInput() {
  if (file_) sf_close(file_);
}

bool AudioInput::open(const std::string& path, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = "--input " + path + ": no such file";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "--input " + path + ": is a folder, not an audio file";
    return false;
  }
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  if (!file_) {
    error = "--input " + path + ": cannot read it as audio: " + sf_strerror(nullptr);
    return false;
  }
  path_ = path;
  // On this failure `file_` is already open; the destructor closes it.
  if (info_.channels < 1 || info_.frames < 0) {
    error = "--input " + path + ": holds no audio channels";
    return false;
  }
  return true;
}

bool AudioInput::mapOnto(int inputs, const std::string& plugin, std::string& error) {
  const int have = info_.channels;
  if (inputs < 1) {
    error = "--input " + path_ + ": " + plugin + " has no audio inputs to take it";
    return false;
  }
  // With 2 inputs, a stereo file maps to 0,1 and a mono file to 0,0. A stereo file onto 1 input is
  // refused.
  if (have != inputs && have != 1) {
    error = "--input " + path_ + ": " + std::to_string(have) + " channels, and " + plugin + " has " +
            std::to_string(inputs) + " inputs; expected " + std::to_string(inputs) + " channels, or 1 for every input";
    return false;
  }
  sources_.clear();
  for (int c = 0; c < inputs; ++c) sources_.push_back(have == 1 ? 0 : c);
  return true;
}

template <typename Sample>
void AudioInput::fillAs(Sample* const* inputs, std::int64_t start, int frames, std::vector<Sample>& buffer) {
  const std::size_t width = static_cast<std::size_t>(info_.channels);
  buffer.resize(static_cast<std::size_t>(frames) * width);
  // A seek happens only when a block does not follow on from the last one, and a failed seek ends
  // the input.
  if (start != position_ && !ended_) {
    ended_ = sf_seek(file_, start, SEEK_SET) < 0;  // the player plays on without gaps; this is not the way
    position_ = start;
  }
  sf_count_t got = 0;
  if (!ended_) {
    got = readFrames(file_, buffer.data(), frames);
    // A short read is end of file or an error; only an error sets `error_`, which callers poll.
    if (got < frames) {
      ended_ = true;
      if (sf_error(file_) != SF_ERR_NO_ERROR) error_ = "--input " + path_ + ": cannot read: " + sf_strerror(file_);
    }
    got = std::max<sf_count_t>(got, 0);
  }
  // The position moves a whole block even past the end, so the next adjacent block needs no seek.
  position_ = start + frames;
  for (std::size_t k = 0; k < sources_.size(); ++k) {
    Sample* out = inputs[k];
    const Sample* in = buffer.data() + sources_[k];
    // Frame i of input k sits at i × width + source in the interleaved buffer: width 2, source 1,
    // frame 3 gives index 7.
    for (sf_count_t i = 0; i < got; ++i) out[i] = in[static_cast<std::size_t>(i) * width];
    std::fill(out + got, out + frames, Sample(0));
  }
}

void AudioInput::fill(float* const* inputs, std::int64_t start, int frames) { fillAs(inputs, start, frames, buffer_); }

void AudioInput::fill(double* const* inputs, std::int64_t start, int frames) {
  fillAs(inputs, start, frames, doubleBuffer_);
}

}  // namespace plinka::render
