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
  std::string description;  // e.g. "WAV, 32 bit float"
  bool clips = false;       // integer samples: values beyond full scale are clipped
};

// The container comes from `formatName` when given, else from the extension
// of `path`; the encoding from `bits` ("16", "24", "32f") or, when empty, the
// best one the container holds. On failure `error` is one line naming `path`.
bool resolveFormat(const std::string& path, const std::string& formatName, const std::string& bits,
                   int channels, int sampleRate, OutputFormat& format, std::string& error);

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
  // Closes the file and gives it its final name.
  bool commit(std::string& error);
  // Closes and removes the temporary file.
  void discard();

  float peak() const { return peak_; }  // largest magnitude written

 private:
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  std::string path_;
  std::string tempPath_;
  int channels_ = 0;
  float gain_ = 1.0f;
  float peak_ = 0.0f;
  std::vector<float> interleaved_;
};

// On SIGINT, SIGTERM or SIGHUP: remove the temporary file being written, then
// die of the signal as usual (non-zero exit status).
void installInterruptCleanup();

}  // namespace plinka::render
