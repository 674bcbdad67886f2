/*
 * Plays a plug-in through checked processing calls and counts what its output holds. Before each
 * call the output buffers are filled with the sentinel and the inputs with a known signal or
 * silence. After the call, each output sample is classified, and writes outside the given frames
 * and changes to the inputs are looked for. The first place of each fault is kept as text in the
 * AudioTally. play cuts a score into calls through host::Schedule, sending each call's messages
 * before it. position_ counts frames across all calls, so the input signal, the messages and the
 * fault locations all use absolute frames.
 */
#include "tools/validate/checked_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/validate/context.h"

namespace plinka::validate {

namespace {

// A NaN equal to the sentinel with this bit also set counts as accumulated, which reportTo reports
// as the buffer's previous contents having been added to.
constexpr std::uint32_t kQuietBit = 0x00400000u;

// Bit patterns rather than values, so the sentinel NaN can be recognized and input samples
// compared exactly, with 0 and −0 kept apart.
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Only the first location of a fault is kept; any later text is dropped.
void keepFirst(std::string& slot, const std::string& text) {
  if (slot.empty()) slot = text;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

float inputSample(int channel, std::int64_t frame) {
  constexpr double kTwoPi = 6.283185307179586;
  // The phase restarts every 44100 frames. Each channel's multiplier is a whole number, so the
  // restart falls on a full cycle and the argument stays small over long runs. Channel 0 makes 223
  // cycles per 44100 frames, and channel 1 makes 443.
  const double cycles = static_cast<double>(frame % 44100) * (220.0 * (channel + 1) + 3.0) / 44100.0;
  return static_cast<float>(0.5 * std::sin(kTwoPi * cycles));
}

// Counts add; where this tally already has a first-seen text, it keeps its own over the other's.
void AudioTally::merge(const AudioTally& o) {
  samples += o.samples;
  calls += o.calls;
  nonzero += o.nonzero;
  nan += o.nan;
  infinite += o.infinite;
  subnormal += o.subnormal;
  unwritten += o.unwritten;
  accumulated += o.accumulated;
  outside += o.outside;
  inputWrites += o.inputWrites;
  keepFirst(firstNan, o.firstNan);
  keepFirst(firstInfinite, o.firstInfinite);
  keepFirst(firstSubnormal, o.firstSubnormal);
  keepFirst(firstUnwritten, o.firstUnwritten);
  keepFirst(firstOutside, o.firstOutside);
  keepFirst(firstInputWrite, o.firstInputWrite);
}

namespace {

// The processing call and its contract in the words of each format.
struct CallWords {
  const char* call;
  const char* count;
  const char* outputs;
  const char* self;
};

// LV2 gets its own words; every other format is described in VST 2.4's.
CallWords callWords(host::Format format) {
  if (format == host::Format::kLv2) return {"run()", "sample_count", "audio output ports", "plug-in"};
  return {"processReplacing", "sampleFrames", "declared outputs", "module"};
}

}  // namespace

// Unwritten samples, NaN, infinities and outside writes are faults; subnormals and input writes
// are soft findings. accumulated adds no finding of its own, only a note on the NaN one.
void AudioTally::reportTo(Report& report, host::Format format) const {
  const CallWords words = callWords(format);
  const std::string call = words.call;
  if (unwritten) {
    report.fault(plural(unwritten, "output sample", "output samples") + " left unwritten, first " + firstUnwritten +
                 ": " + call + " must write every frame it is given on every output");
  }
  if (nan) {
    std::string text = plural(nan, "NaN output sample", "NaN output samples") + ", first " + firstNan;
    if (accumulated) {
      text += " (the buffer's previous contents were added to: " + call + " must replace, not accumulate)";
    }
    report.fault(text + ": every output sample must be a finite number");
  }
  if (infinite) {
    report.fault(plural(infinite, "infinite output sample", "infinite output samples") + ", first " + firstInfinite +
                 ": every output sample must be a finite number");
  }
  if (outside) {
    report.fault(plural(outside, "call wrote", "calls wrote") + " outside the frames given, first " + firstOutside +
                 ": " + call + " writes frames 0 to " + words.count + "-1 of its " + words.outputs +
                 " and nothing else");
  }
  if (subnormal) {
    report.soft(plural(subnormal, "subnormal output sample", "subnormal output samples") + ", first " +
                firstSubnormal + ": subnormal numbers slow down every stage after the " + words.self +
                "; flush them to zero");
  }
  if (inputWrites) {
    report.soft(plural(inputWrites, "call wrote", "calls wrote") + " into its input buffers, first " +
                firstInputWrite + ": inputs are the host's, unless it passes the same buffers as outputs");
  }
}

CheckedPlayer::CheckedPlayer(host::Plugin& plugin, int capacity, bool instrument)
    : plugin_(plugin),
      numIn_(plugin.info().numInputs),
      numOut_(plugin.info().numOutputs),
      outputs_(numOut_, capacity),
      // At least one input, for modules that look at inputs[0] whatever they declare.
      inputs_(std::max(numIn_, 1), capacity) {
  // Only effects get the test signal by default; setSignal can replace it in either case.
  if (!instrument) signal_ = inputSample;
  // One pointer more than the input channels, for the silent spare placed after them in each call;
  // the loop below zeroes every channel, spare included.
  inPtrs_.resize(static_cast<std::size_t>(inputs_.channels()) + 1);
  for (int c = 0; c <= inputs_.channels(); ++c) inputs_.fill(c, 0.0f);
  captured_.resize(static_cast<std::size_t>(numOut_));
}

std::string CheckedPlayer::where(int channel, int frame, int frames) const {
  std::string text = "on channel " + std::to_string(channel) + " at frame " + std::to_string(frame) + " of a " +
                     std::to_string(frames) + "-frame call " + std::to_string(position_) + " frames in";
  if (!label_.empty()) text += " (" + label_ + ")";
  return text;
}

void CheckedPlayer::call(int frames) {
  // Frames are clamped to 0..capacity, so a request beyond the buffers plays a shorter call.
  frames = std::clamp(frames, 0, outputs_.capacity());
  // In place, the first min(inputs, outputs) channels are the output buffers themselves, so the
  // input signal is written into them.
  const int shared = inPlace_ ? std::min(numIn_, numOut_) : 0;

  // The sentinel goes in first and the inputs after, so on shared channels the input overwrites
  // the sentinel for the frames given.
  outputs_.fillSentinel();
  for (int c = 0; c < inputs_.channels(); ++c) {
    float* in = c < shared ? outputs_.channel(c) : inputs_.channel(c);
    // Channels at or above numIn_ exist only because at least one input is always provided; they
    // stay silent.
    for (int i = 0; i < frames; ++i) in[i] = signal_ && c < numIn_ ? signal_(c, position_ + i) : 0.0f;
    inPtrs_[static_cast<std::size_t>(c)] = in;
  }
  inPtrs_.back() = inputs_.channel(inputs_.channels());  // a silent spare behind the declared inputs

  plugin_.process(inPtrs_.data(), outputs_.pointers(), frames);

  ++tally_.calls;
  for (int c = 0; c < numOut_; ++c) {
    const float* out = outputs_.channel(c);
    for (int i = 0; i < frames; ++i) {
      const float s = out[i];
      const std::uint32_t bits = bitsOf(s);
      if (bits == host::GuardedBuffers::kSentinelBits) {
        // Shared channels began with input, so a sentinel there is not counted as unwritten.
        if (c >= shared) {
          ++tally_.unwritten;
          keepFirst(tally_.firstUnwritten, where(c, i, frames));
        }
        continue;
      }
      switch (std::fpclassify(s)) {
        case FP_NAN:
          ++tally_.nan;
          if (bits == (host::GuardedBuffers::kSentinelBits | kQuietBit)) ++tally_.accumulated;
          keepFirst(tally_.firstNan, where(c, i, frames));
          break;
        case FP_INFINITE:
          ++tally_.infinite;
          keepFirst(tally_.firstInfinite, where(c, i, frames));
          break;
        // Subnormals count as nonzero as well as being faults.
        case FP_SUBNORMAL:
          ++tally_.subnormal;
          ++tally_.nonzero;
          keepFirst(tally_.firstSubnormal, where(c, i, frames));
          break;
        case FP_ZERO:
          break;
        default:
          ++tally_.nonzero;
      }
    }
    // Counted per channel: a 64-frame call on two outputs adds 128.
    tally_.samples += frames;
    if (capture_) captured_[static_cast<std::size_t>(c)].insert(captured_[static_cast<std::size_t>(c)].end(), out, out + frames);
  }

  // A stray write is counted once per call; channel numOut_ stands for any channel past the
  // declared ones.
  if (const auto stray = outputs_.firstWriteOutside(frames)) {
    ++tally_.outside;
    std::string text = stray->channel == numOut_
                           ? "into an output channel beyond the " + std::to_string(numOut_) + " declared, in a " +
                                 std::to_string(frames) + "-frame call " + std::to_string(position_) + " frames in"
                           : where(stray->channel, static_cast<int>(stray->frame), frames);
    if (!label_.empty() && stray->channel == numOut_) text += " (" + label_ + ")";
    keepFirst(tally_.firstOutside, text);
  }

  // Gives the first frame whose input no longer matches the signal bit for bit, or −1 if every
  // frame matches.
  auto inputChanged = [&](int c) {
    const float* in = inputs_.channel(c);
    for (int i = 0; i < frames; ++i) {
      const float expected = signal_ ? signal_(c, position_ + i) : 0.0f;
      if (bitsOf(in[i]) != bitsOf(expected)) return i;
    }
    return -1;
  };
  // Shared channels are skipped because their buffers are outputs too; at most one changed input
  // is counted per call.
  for (int c = shared; c < numIn_; ++c) {
    const int at = inputChanged(c);
    if (at < 0) continue;
    ++tally_.inputWrites;
    keepFirst(tally_.firstInputWrite, "on input " + std::to_string(c) + " at frame " + std::to_string(at) + " of a " +
                                          std::to_string(frames) + "-frame call" +
                                          (label_.empty() ? "" : " (" + label_ + ")"));
    break;
  }
  // Advanced last, so the checks above and where() count frames from this call's start.
  position_ += frames;
}

void CheckedPlayer::play(const host::Score& score, std::int64_t frames, int block, host::Timing timing) {
  // A block below 1 becomes 1, and one above capacity becomes capacity.
  block = std::clamp(block, 1, outputs_.capacity());
  host::Schedule schedule(score, position_, position_ + frames, block, timing);
  for (host::Call c; schedule.next(c);) {
    // Each call's messages go out before the call, timed from its first frame.
    if (c.count > 0) send(c.messages, c.count);
    call(c.frames);
  }
}

// Note-ons have velocity 100 and note-offs 64; a note-off at or past `length` is left out, so that
// note stays on. There are min(8, length / 2000) extra notes: 48000 frames give 8 and 5000 give 2.
// Their starts are drawn between 1 and length − 1 (capped at 2^30), and each lasts 100 to 20000
// frames.
host::Score noteScore(Context& ctx, std::int64_t length, bool more) {
  host::Score score;
  if (!ctx.info().notes || length <= 0) return score;
  auto note = [&](std::int64_t at, std::int64_t off) {
    const unsigned char channel = static_cast<unsigned char>(ctx.random(0, 15));
    const unsigned char key = static_cast<unsigned char>(ctx.random(36, 96));
    score.push_back({at, {static_cast<unsigned char>(0x90 | channel), key, 100}});
    if (off < length) score.push_back({off, {static_cast<unsigned char>(0x80 | channel), key, 64}});
  };
  note(0, length / 2);
  if (more) {
    const int extra = static_cast<int>(std::min<std::int64_t>(8, length / 2000));
    for (int i = 0; i < extra; ++i) {
      const std::int64_t at = ctx.random(1, static_cast<int>(std::min<std::int64_t>(length - 1, 1 << 30)));
      note(at, at + ctx.random(100, 20000));
    }
  }
  // Sorted by frame for the schedule; because the sort is stable, messages on the same frame keep
  // the order they were added in.
  std::stable_sort(score.begin(), score.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
  return score;
}

// The low four bits of the first status byte.
int firstChannel(const host::Score& score) { return score.empty() ? -1 : score.front().bytes[0] & 0x0F; }

}  // namespace plinka::validate
