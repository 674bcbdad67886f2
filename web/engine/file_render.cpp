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
  const std::string where = name.empty() ? std::string() : name + ": ";
  if (!render::checkOptionValues(texts, options_, error_)) return false;
  if (options_.tailAuto) {
    // Until quiet, up to a minute: a length the page cannot know before it
    // holds the samples. plinka-render has it.
    error_ = "--tail auto: expected a number of seconds from 0 to 3600 (plinka-render renders --tail auto)";
    return false;
  }
  std::vector<std::string> skipped;
  if (!render::parseScore(midi, size, options_.sampleRate, score_, skipped, error_)) {
    error_ = where + error_;
    return false;
  }
  for (const std::string& w : skipped) warnings_.push_back(where + w);

  // The end of a score is its last message's frame.
  total_ = score_.back().frame + std::llround(options_.tailSeconds * options_.sampleRate);
  const std::int64_t bytes = total_ * 2 * static_cast<std::int64_t>(sizeof(float));
  if (bytes > kMaxSampleBytes) {
    error_ = where + "the render would be " + std::to_string(total_) + " frames, more than a browser holds (" +
             std::to_string(kMaxSampleBytes / 8) + "); plinka-render renders it";
    return false;
  }
  // calloc, not new: a render too long for this browser's memory is a
  // message, not a crash.
  samples_.reset(static_cast<float*>(std::calloc(static_cast<std::size_t>(total_) * 2 + 1, sizeof(float))));
  strings_.reset(new (std::nothrow) PluckedStrings());
  if (!samples_ || !strings_) {
    error_ = where + "the render is too long to hold in the browser's memory";
    return false;
  }
  left_.resize(static_cast<std::size_t>(options_.blockSize));
  right_.resize(static_cast<std::size_t>(options_.blockSize));
  schedule_ = std::make_unique<host::Schedule>(score_, 0, total_, options_.blockSize, host::Timing::kExact);
  gain_ = options_.normalize ? 1.0 : render::gainFromDecibels(options_.gainDb);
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
    // keeps it for --normalize (gain 1): the level of what was heard. NaN
    // and infinities become 0 either way.
    render::interleave(block, 2, n, render::conditioning<float>(gain_, 0.0), samples_.get() + 2 * done_, heard_);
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
    if (heard_.peak > 0.0) gain_ = render::normalizingGain(heard_.peak, options_.normalizeDbfs);
    // The spool's replay: the interleaved frames scaled as one channel.
    written_ = render::SignalLevel{};
    float* all = samples_.get();
    const float* in[] = {all};
    render::interleave(in, 1, static_cast<int>(total_ * 2), render::conditioning<float>(gain_, 0.0), all, written_);
  }
  if (heard_.silent()) warnings_.push_back("the render is digital silence throughout");
  if (heard_.nonFinite) warnings_.push_back("the plug-in wrote NaN or infinite samples; they are written as 0");
}

}  // namespace plinka::web
