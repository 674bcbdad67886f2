#include "web/engine/file_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "tools/render/midi_input.h"

namespace plinka::web {

namespace {

// The page keeps the samples three times over (here, as two channels, as a
// WAV file): past 1 GiB here a browser is out of memory. That is 50 minutes
// of stereo at 44.1 kHz.
constexpr std::int64_t kMaxSampleBytes = std::int64_t{1} << 30;

}  // namespace

void FileRender::Free::operator()(float* p) const { std::free(p); }

bool FileRender::open(const unsigned char* midi, std::size_t size, const render::OptionTexts& texts,
                      const std::string& name) {
  if (!render::checkOptionValues(texts, options_, error_)) return false;
  render::Score read;
  std::vector<std::string> skipped;
  if (!render::parseScore(midi, size, options_.sampleRate, read, skipped, error_)) {
    if (!name.empty()) error_ = name + ": " + error_;
    return false;
  }
  for (const std::string& w : skipped) warnings_.push_back(name.empty() ? w : name + ": " + w);
  score_.reserve(read.messages.size());
  for (const render::TimedMessage& m : read.messages) score_.push_back({m.frame, {m.bytes[0], m.bytes[1], m.bytes[2]}});

  const std::int64_t tail = std::llround(options_.tailSeconds * options_.sampleRate);
  total_ = read.lastFrame + tail;
  const std::int64_t bytes = total_ * 2 * static_cast<std::int64_t>(sizeof(float));
  if (bytes > kMaxSampleBytes) {
    error_ = (name.empty() ? std::string() : name + ": ") + "the render would be " + std::to_string(total_) +
             " frames, more than a browser holds (" + std::to_string(kMaxSampleBytes / 8) +
             "); plinka-render renders it";
    return false;
  }
  // calloc, not new: a render too long for this browser's memory is a
  // message, not a crash.
  samples_.reset(static_cast<float*>(std::calloc(static_cast<std::size_t>(total_) * 2 + 1, sizeof(float))));
  strings_.reset(new (std::nothrow) PluckedStrings());
  if (!samples_ || !strings_) {
    error_ = (name.empty() ? std::string() : name + ": ") + "the render is too long to hold in the browser's memory";
    return false;
  }
  left_.resize(static_cast<std::size_t>(options_.blockSize));
  right_.resize(static_cast<std::size_t>(options_.blockSize));
  schedule_ = std::make_unique<host::Schedule>(score_, 0, total_, options_.blockSize, host::Timing::kExact);
  gain_ = options_.normalize ? 1.0f : render::gainFromDecibels(options_.gainDb);
  return true;
}

std::int64_t FileRender::run(std::int64_t frames) {
  const std::int64_t until = done_ + frames;
  PluckedStrings& strings = *strings_;
  host::Call call;
  while (done_ < until && schedule_->next(call)) {
    for (std::size_t i = 0; i < call.count; ++i) strings.play(call.messages[i].bytes[0], call.messages[i].bytes[1]);
    const int n = call.frames;
    // plinka-render starts every call from zeroed buffers.
    std::fill(left_.begin(), left_.begin() + n, 0.0f);
    std::fill(right_.begin(), right_.begin() + n, 0.0f);
    strings.render(left_.data(), right_.data(), n);
    const float* block[] = {left_.data(), right_.data()};
    // Written as the file writer writes (gain applied), or as the spool
    // keeps it for --normalize (gain 1): the level of what was heard.
    render::interleave(block, 2, n, gain_, samples_.get() + 2 * done_, heard_);
    done_ += n;
  }
  // The messages of the very last frame still go out, as plinka-render
  // sends them; they change no sample.
  if (done_ == total_ && !restSent_) {
    for (const TimedMidi* m = schedule_->rest(); m != schedule_->rest() + schedule_->restCount(); ++m) {
      strings.play(m->bytes[0], m->bytes[1]);
    }
    restSent_ = true;
  }
  return done_;
}

void FileRender::finish() {
  written_ = heard_;
  if (options_.normalize) {
    if (heard_.silent()) {
      // nothing to normalize
    } else if (!std::isfinite(heard_.peak)) {
      warnings_.push_back("--normalize: the render holds infinite samples; written as rendered");
    } else {
      gain_ = static_cast<float>(render::normalizingGain(heard_.peak, options_.normalizeDbfs));
    }
    // The spool's replay: the interleaved frames scaled as one channel.
    written_ = render::SignalLevel{};
    float* all = samples_.get();
    const float* in[] = {all};
    render::interleave(in, 1, static_cast<int>(total_ * 2), gain_, all, written_);
  }
  if (heard_.silent()) warnings_.push_back("the render is digital silence throughout");
  if (written_.nan || std::isinf(written_.peak)) warnings_.push_back("the module wrote NaN or infinite samples");
}

}  // namespace plinka::web
