/*
 * Draws a one-line progress bar on stderr and redraws it in place with a carriage return and an
 * erase-to-end-of-line escape. update limits how often it draws; finish erases the bar only if one
 * was drawn, so it can be called every time.
 */
#include "tools/render/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace plinka::render {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

// total_ is at least 1, so the fraction in update never divides by zero.
ProgressMeter::ProgressMeter(bool wanted, std::int64_t totalFrames, int sampleRate)
    : enabled_(wanted && ::isatty(STDERR_FILENO)),
      total_(std::max<std::int64_t>(totalFrames, 1)),
      sampleRate_(sampleRate),
      start_(Clock::now()),
      lastDraw_(start_) {}

double ProgressMeter::elapsedSeconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void ProgressMeter::update(std::int64_t framesDone) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Nothing is drawn in the first second, and after that at most once every 100 ms.
  if (now - start_ < kQuietStart || now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;

  const double fraction = std::min(1.0, static_cast<double>(framesDone) / static_cast<double>(total_));
  // For example, a fraction of 0.5 fills 15 of the 30 cells with '#'.
  const int filled = static_cast<int>(fraction * kBarWidth);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  const double audio = static_cast<double>(framesDone) / sampleRate_;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s  elapsed %.1f s  %.1fx real time\033[K", bar,
               static_cast<int>(fraction * 100.0), audio, static_cast<double>(total_) / sampleRate_, elapsed,
               audio / elapsed);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressMeter::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace plinka::render
