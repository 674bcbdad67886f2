// The audio file: format chosen through libsndfile, written to a temporary
// file beside the target and renamed into place only once complete, so a
// failed or interrupted render never leaves a short file under the final name.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plinka::render {

struct OutputFormat {
  int sfFormat = 0;         // SF_FORMAT_* container | encoding
  std::string container;    // e.g. "WAV"
  std::string description;  // e.g. "WAV, 32 bit float"
  bool clips = false;       // integer samples: values beyond full scale are clipped
};

// The container comes from the extension of `path`, or from `formatName`
// when the name has none libsndfile knows (the two must agree when both name
// one); the encoding from `bits` ("16", "24", "32f") or, when empty, the best
// one the container holds. Checks that libsndfile can write it with these
// channels at this rate. On failure `error` is one line naming `path` or the
// option; `warnings` get lines for choices that were set aside.
bool resolveFormat(const std::string& path, const std::string& formatName, const std::string& bits,
                   int channels, int sampleRate, OutputFormat& format, std::vector<std::string>& warnings,
                   std::string& error);

// Switches WAV to RF64 when `frames` would not fit (with a warning), and
// fails when the container cannot hold them or the process's file size limit
// (ulimit -f) is lower than the file would be.
bool fitSize(const std::string& path, std::int64_t frames, int channels, OutputFormat& format,
             std::vector<std::string>& warnings, std::string& error);

// How loud a stream of samples was: largest magnitude, NaNs aside.
struct SignalLevel {
  float peak = 0.0f;
  bool nan = false;
  bool silent() const { return peak == 0.0f && !nan; }
};

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();  // discards an uncommitted file
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Samples are multiplied by `gain` on the way out (1 leaves them untouched).
  bool open(const std::string& path, const OutputFormat& format, int channels, int sampleRate, float gain,
            std::string& error);
  // One block, one pointer per channel.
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
  std::vector<float> interleaved_;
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
  std::vector<float> buffer_;
};

// On SIGINT, SIGTERM, SIGHUP or SIGXFSZ: remove the temporary file being
// written, then die of that signal as usual.
void installInterruptCleanup();

}  // namespace plinka::render
