/*
 * Writes the render's audio through libsndfile into a pending file, and spools a first pass for
 * normalizing. `AudioFileWriter` opens an SNDFILE on the pending file's descriptor. Its blocks go
 * into frame chunks, which get the gain, limit and `level_` to apply and track. Whenever a chunk
 * calls back, `flush` hands its frames to libsndfile, and `commit` flushes, closes, and lets the
 * pending file take its name. `SampleSpool` keeps the blocks without gain as interleaved bytes in
 * a scratch descriptor, and `replay` feeds them back in runs to `writeInterleaved`, which
 * conditions them in place. Failure paths in `open` and `commit` call `discard`.
 */
#include "tools/render/audio_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace plinka::render {

namespace {

// Why libsndfile wrote less than it was given. It does not always say: its
// FLAC encoder refuses samples it cannot convert with no error set, which
// once came out as "No Error.". `systemError` is errno as the write left it,
// 0 before the call.
std::string writeFailure(SNDFILE* file, int systemError) {
  // libsndfile's own error comes first, then errno, then a plain statement.
  if (sf_error(file) != SF_ERR_NO_ERROR) return sf_strerror(file);
  if (systemError != 0) return std::strerror(systemError);
  return "the encoder took fewer samples than it was given and said no more";
}

sf_count_t writeFramesTo(SNDFILE* file, const float* samples, sf_count_t frames) {
  return sf_writef_float(file, samples, frames);
}
sf_count_t writeFramesTo(SNDFILE* file, const double* samples, sf_count_t frames) {
  return sf_writef_double(file, samples, frames);
}

}  // namespace

AudioFileWriter::~AudioFileWriter() { discard(); }

bool AudioFileWriter::open(const std::string& path, const OutputFormat& format, int channels, int sampleRate,
                           double gain, std::string& error) {
  // Reopening first releases any file left from an earlier open.
  discard();
  struct stat st;
  // Only a folder is refused here; a missing path is left to the pending file.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  if (!pending_.open(path, error)) return false;

  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format.sfFormat;
  // `SF_FALSE` keeps libsndfile from closing the descriptor, which stays with `pending_`.
  file_ = sf_open_fd(pending_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    error = path + ": cannot write: " + sf_strerror(nullptr);
    discard();
    return false;
  }
  // The peak chunk carries a time stamp; without it equal renders give equal files.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (format.clips) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  channels_ = channels;
  gain_ = gain;
  limit_ = format.sampleLimit;
  // Levels restart with each open, so they describe only this file's samples.
  level_ = SignalLevel{};
  chunk_.clear();
  doubleChunk_.clear();
  return true;
}

template <typename Sample>
bool AudioFileWriter::writeFrames(const Sample* samples, int frames, std::string& error) {
  // errno is cleared so a value left over from earlier code is not reported as this write's cause.
  errno = 0;
  // Zero frames makes no libsndfile call, so the unused chunk in `flush` costs nothing.
  if (frames > 0 && writeFramesTo(file_, samples, frames) != frames) {
    error = pending_.path() + ": cannot write: " + writeFailure(file_, errno);
    return false;
  }
  return true;
}

// Only one of the two chunks is ever in use: a render is in 32 or in 64 bits.
bool AudioFileWriter::flush(std::string& error) {
  if (!writeFrames(chunk_.data(), chunk_.pending(), error) ||
      !writeFrames(doubleChunk_.data(), doubleChunk_.pending(), error)) {
    return false;
  }
  chunk_.clear();
  doubleChunk_.clear();
  return true;
}

template <typename Sample>
bool AudioFileWriter::add(FrameChunk<Sample>& chunk, const Sample* const* channels, int frames, std::string& error) {
  // The chunk calls the lambda when it must empty; a flush failure reaches the caller through
  // `error`.
  return chunk.add(channels, channels_, frames, conditioning<Sample>(gain_, limit_), level_,
                   [&] { return flush(error); });
}

bool AudioFileWriter::write(const float* const* channels, int frames, std::string& error) {
  return add(chunk_, channels, frames, error);
}

bool AudioFileWriter::write(const double* const* channels, int frames, std::string& error) {
  return add(doubleChunk_, channels, frames, error);
}

bool AudioFileWriter::writeInterleaved(float* samples, int frames, std::string& error) {
  // Frames still in a chunk go out first, so the file keeps sample order.
  if (!flush(error)) return false;
  const float* in[] = {samples};
  // The interleaved buffer is conditioned as one channel of frames × channels samples: 16384
  // stereo frames are 32768 samples.
  interleave(in, 1, frames * channels_, conditioning<float>(gain_, limit_), samples, level_);
  return writeFrames(samples, frames, error);
}

bool AudioFileWriter::writeInterleaved(double* samples, int frames, std::string& error) {
  if (!flush(error)) return false;
  const double* in[] = {samples};
  interleave(in, 1, frames * channels_, conditioning<double>(gain_, limit_), samples, level_);
  return writeFrames(samples, frames, error);
}

bool AudioFileWriter::commit(std::string& error) {
  if (!flush(error)) {
    discard();
    return false;
  }
  // Cleared so that for `SF_ERR_SYSTEM` the message shows errno as the close left it.
  errno = 0;
  const int sfError = sf_close(file_);
  // Set to null before the check, so `discard` does not close the handle a second time.
  file_ = nullptr;
  if (sfError != 0) {
    error = pending_.path() + ": cannot write: " +
            (sfError == SF_ERR_SYSTEM && errno != 0 ? std::strerror(errno) : sf_error_number(sfError));
    discard();
    return false;
  }
  // The file gets its name only after libsndfile closed without error.
  return pending_.commit(error);
}

void AudioFileWriter::discard() {
  chunk_.clear();
  doubleChunk_.clear();
  if (file_) {
    sf_close(file_);
    file_ = nullptr;
  }
  pending_.discard();
}

SampleSpool::~SampleSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool SampleSpool::open(const std::string& outputPath, int channels, bool wide, std::string& error) {
  path_ = outputPath;
  channels_ = channels;
  wide_ = wide;
  fd_ = openScratch(outputPath, error);
  return fd_ >= 0;
}

template <typename Sample>
bool SampleSpool::flushChunk(FrameChunk<Sample>& chunk, std::string& error) {
  const char* bytes = reinterpret_cast<const char*>(chunk.data());
  // Bytes to write are pending frames × channels × sample size: 100 stereo double frames are 1600
  // bytes.
  std::size_t left = static_cast<std::size_t>(chunk.pending()) * static_cast<std::size_t>(channels_) * sizeof(Sample);
  while (left > 0) {
    const ssize_t n = ::write(fd_, bytes, left);
    // A write cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes zero bytes is reported as out of space.
      error = path_ + ": cannot write the render's first pass: " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  chunk.clear();
  return true;
}

// Spooled as they come, NaN and infinities already 0; the gain and the
// encoder's limit come on the replay.
template <typename Sample>
bool SampleSpool::add(FrameChunk<Sample>& chunk, const Sample* const* channels, int frames, std::string& error) {
  return chunk.add(channels, channels_, frames, Conditioning<Sample>{}, level_,
                   [&] { return flushChunk(chunk, error); });
}

bool SampleSpool::write(const float* const* channels, int frames, std::string& error) {
  return add(chunk_, channels, frames, error);
}

bool SampleSpool::write(const double* const* channels, int frames, std::string& error) {
  return add(doubleChunk_, channels, frames, error);
}

template <typename Sample>
bool SampleSpool::replayAs(AudioFileWriter& writer, std::string& error) {
  // The partly filled chunk goes to the scratch file before the rewind, or its frames would never
  // be read back.
  if (!flushChunk(chunkOf(Sample{}), error)) return false;
  constexpr int kFrames = 16384;
  std::vector<Sample> buffer(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(channels_));
  const std::size_t frameBytes = sizeof(Sample) * static_cast<std::size_t>(channels_);
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error = path_ + ": cannot read back the render's first pass: " + std::strerror(errno);
    return false;
  }
  std::size_t have = 0;  // bytes in buffer
  for (;;) {
    // Each read fills what remains of the buffer, and reads may end in the middle of a frame.
    const ssize_t n = ::read(fd_, reinterpret_cast<char*>(buffer.data()) + have, kFrames * frameBytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path_ + ": cannot read back the render's first pass: " + std::strerror(errno);
      return false;
    }
    have += static_cast<std::size_t>(n);
    // Only whole frames count: for stereo floats, 8 bytes make a frame, and a full buffer of
    // 131072 bytes is 16384 frames.
    const int frames = static_cast<int>(have / frameBytes);
    // Frames are handed on when the buffer is full or at end of file. At the end, the remaining
    // whole frames go out before returning.
    if (n == 0 || frames == kFrames) {
      if (frames > 0 && !writer.writeInterleaved(buffer.data(), frames, error)) return false;
      if (n == 0) return true;
      have = 0;
    }
  }
}

bool SampleSpool::replay(AudioFileWriter& writer, std::string& error) {
  // `wide_`, set at `open`, decides whether the scratch bytes are read back as doubles or floats.
  return wide_ ? replayAs<double>(writer, error) : replayAs<float>(writer, error);
}

}  // namespace plinka::render
