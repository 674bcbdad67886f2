// The audio file, written through libsndfile into a pending file that gets
// its name only once complete (pending_file.h), and the spool that holds a
// render for a second pass. Samples are 32- or 64-bit floats, as the plug-in
// rendered them.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

#include "tools/render/output_format.h"
#include "tools/render/pending_file.h"
#include "tools/render/signal_level.h"

namespace plinka::render {

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();  // discards an uncommitted file
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Samples are multiplied by `gain` on the way out (1 leaves them
  // untouched), NaN and infinities become 0, and magnitudes are held within
  // what the format's encoder survives.
  bool open(const std::string& path, const OutputFormat& format, int channels, int sampleRate, double gain,
            std::string& error);
  // One block, one pointer per channel. Kept until a chunk is full, so a
  // failure to write may show at a later call or at commit.
  bool write(const float* const* channels, int frames, std::string& error);
  bool write(const double* const* channels, int frames, std::string& error);
  // Interleaved frames; conditioned in place.
  bool writeInterleaved(float* samples, int frames, std::string& error);
  bool writeInterleaved(double* samples, int frames, std::string& error);
  // Closes the file and gives it its final name.
  bool commit(std::string& error);
  // Closes and forgets the file.
  void discard();

  const SignalLevel& level() const { return level_; }  // of what was written

 private:
  template <typename Sample>
  bool add(FrameChunk<Sample>& chunk, const Sample* const* channels, int frames, std::string& error);
  template <typename Sample>
  bool writeFrames(const Sample* samples, int frames, std::string& error);
  bool flush(std::string& error);

  SNDFILE* file_ = nullptr;
  PendingFile pending_;
  int channels_ = 0;
  double gain_ = 1.0;
  double limit_ = 0.0;
  SignalLevel level_;
  FrameChunk<float> chunk_;
  FrameChunk<double> doubleChunk_;
};

// The whole render kept as interleaved samples in a scratch file with no
// name, for a second pass once its peak is known (--normalize).
class SampleSpool {
 public:
  SampleSpool() = default;
  ~SampleSpool();
  SampleSpool(const SampleSpool&) = delete;
  SampleSpool& operator=(const SampleSpool&) = delete;

  // `wide`: 64-bit samples.
  bool open(const std::string& outputPath, int channels, bool wide, std::string& error);
  bool write(const float* const* channels, int frames, std::string& error);
  bool write(const double* const* channels, int frames, std::string& error);
  // Hands every spooled frame to `writer`.
  bool replay(AudioFileWriter& writer, std::string& error);

  // Of what was spooled: NaN and infinities are 0 already.
  const SignalLevel& level() const { return level_; }

 private:
  template <typename Sample>
  bool add(FrameChunk<Sample>& chunk, const Sample* const* channels, int frames, std::string& error);
  template <typename Sample>
  bool flushChunk(FrameChunk<Sample>& chunk, std::string& error);
  template <typename Sample>
  bool replayAs(AudioFileWriter& writer, std::string& error);
  FrameChunk<float>& chunkOf(float) { return chunk_; }
  FrameChunk<double>& chunkOf(double) { return doubleChunk_; }

  int fd_ = -1;
  std::string path_;
  int channels_ = 0;
  bool wide_ = false;
  SignalLevel level_;
  FrameChunk<float> chunk_;
  FrameChunk<double> doubleChunk_;
};

}  // namespace plinka::render
