#include "web/engine/file_render.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace plinka::web {

namespace {

// What wasm32 can address, with room to spare for everything else.
constexpr std::int64_t kMaxSampleBytes = std::int64_t{3} << 30;

}  // namespace

void FileRender::Free::operator()(float* p) const { std::free(p); }

bool FileRender::open(const unsigned char* midi, std::size_t size, const render::OptionTexts& texts,
                      const std::string& name) {
  if (!render::checkOptionValues(texts, options_, error_)) return false;
  std::vector<std::string> skipped;
  if (!render::parseScore(midi, size, options_.sampleRate, score_, skipped, error_)) {
    if (!name.empty()) error_ = name + ": " + error_;
    return false;
  }
  for (const std::string& w : skipped) warnings_.push_back(name.empty() ? w : name + ": " + w);

  const std::int64_t tail = std::llround(options_.tailSeconds * options_.sampleRate);
  total_ = score_.lastFrame + tail;
  const std::int64_t bytes = total_ * 2 * static_cast<std::int64_t>(sizeof(float));
  if (bytes > kMaxSampleBytes) {
    error_ = (name.empty() ? std::string() : name + ": ") + "the render is too long to hold in the browser's memory";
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
  schedule_ = std::make_unique<ScoreSchedule>(score_, total_, options_.blockSize);
  gain_ = options_.normalize ? 1.0f : render::gainFromDecibels(options_.gainDb);
  return true;
}

std::int64_t FileRender::run(std::int64_t frames) {
  const std::int64_t until = done_ + frames;
  PluckedStrings& strings = *strings_;
  // Once every frame is done, one more turn sends the messages of the last
  // frame, as plinka-render does; they change no sample.
  while (done_ < until || done_ == total_) {
    // The instrument's own rule for events (Plinka::processEvents): a
    // note-on plucks its channel's string, everything else is ignored. The
    // reader has already turned note-ons of velocity 0 into note-offs.
    const int n = schedule_->next([&](const render::TimedMessage& m) {
      if ((m.bytes[0] & 0xF0) == 0x90) strings.pluck(m.bytes[0] & 0x0F, m.bytes[1] & 0x7F);
    });
    if (n == 0) break;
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
