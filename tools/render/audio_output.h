// The audio file, written through libsndfile to a temporary
// file beside the target and renamed into place only once complete, so a
// failed or interrupted render never leaves a short file under the final name.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

#include "tools/render/output_format.h"
#include "tools/render/signal_level.h"

namespace plinka::render {

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();  // discards an uncommitted file
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Samples are multiplied by `gain` on the way out (1 leaves them untouched).
  bool open(const std::string& path, const OutputFormat& format, int channels, int sampleRate, float gain,
            std::string& error);
  // One block, one pointer per channel. Kept until a chunk is full, so a
  // failure to write may show at a later call or at commit.
  bool write(const float* const* channels, int frames, std::string& error);
  // Interleaved frames; scaled in place.
  bool writeInterleaved(float* samples, int frames, std::string& error);
  // Closes the file and gives it its final name.
  bool commit(std::string& error);
  // Closes and removes the temporary file.
  void discard();

  const SignalLevel& level() const { return level_; }  // of what was written

 private:
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  std::string path_;
  std::string tempPath_;
  int channels_ = 0;
  float gain_ = 1.0f;
  SignalLevel level_;
  FrameChunk chunk_;

  bool flush(std::string& error);
};

// The whole render kept as interleaved 32-bit floats in an unnamed file beside
// the output, for a second pass once its peak is known (--normalize). The
// file has no name, so nothing is left behind whatever ends the program.
class SampleSpool {
 public:
  SampleSpool() = default;
  ~SampleSpool();
  SampleSpool(const SampleSpool&) = delete;
  SampleSpool& operator=(const SampleSpool&) = delete;

  bool open(const std::string& outputPath, int channels, std::string& error);
  bool write(const float* const* channels, int frames, std::string& error);
  // Hands every spooled frame to `writer`, scaled by `gain`.
  bool replay(AudioFileWriter& writer, std::string& error);

  const SignalLevel& level() const { return level_; }

 private:
  int fd_ = -1;
  std::string path_;
  int channels_ = 0;
  SignalLevel level_;
  FrameChunk chunk_;
  std::vector<float> buffer_;  // for reading back

  bool flush(std::string& error);
};

// On SIGINT, SIGTERM, SIGHUP or SIGXFSZ: remove the temporary file being
// written, then die of that signal as usual.
void installInterruptCleanup();

}  // namespace plinka::render
