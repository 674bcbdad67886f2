// 64-bit processing (processDoubleReplacing) against 32-bit processing of
// the same input: the same sound, every sample written and finite.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/schedule.h"
#include "tools/validate/checked_player.h"
#include "tools/validate/checks.h"

namespace plinka::validate {

namespace {

// 22050 frames is half a second at 44100 Hz.
constexpr std::int64_t kFrames = 22050;
constexpr int kBlock = 512;
// Doubles kept before and after each channel's frames to catch writes outside them.
constexpr int kGuard = 64;

// Output channels in guarded 64-bit buffers: every sample starts as a NaN
// with a payload no arithmetic makes, and the guards must keep it.
class DoubleOutputs {
 public:
  // One storage vector holds each channel in a slice of capacity + 2·kGuard doubles, and each
  // pointer starts kGuard into its slice. With capacity 512 the stride is 640, so channel 1's
  // frame 0 is storage index 704.
  DoubleOutputs(int channels, int capacity)
      : capacity_(capacity), stride_(static_cast<std::size_t>(capacity + 2 * kGuard)),
        storage_(stride_ * static_cast<std::size_t>(channels)) {
    for (int c = 0; c < channels; ++c) {
      pointers_.push_back(storage_.data() + stride_ * static_cast<std::size_t>(c) + kGuard);
    }
  }
  // The value is built from its bits with memcpy, since no arithmetic gives this NaN.
  static double sentinel() {
    double d;
    std::memcpy(&d, &kSentinelBits, sizeof d);
    return d;
  }
  // Comparing bits means only this exact NaN matches; any other NaN the plug-in writes counts as
  // written.
  static bool isSentinel(double d) { return std::memcmp(&d, &kSentinelBits, sizeof d) == 0; }
  // Refills guards and frames alike. It must run before each call so that values left over from an
  // earlier call cannot hide frames left unwritten.
  void fill() { std::fill(storage_.begin(), storage_.end(), sentinel()); }
  double** pointers() { return pointers_.data(); }
  // Whether a guard lost its sentinel, or a frame at or past `frames`.
  bool strayWrite(int frames) const {
    for (const double* p : pointers_) {
      for (int i = -kGuard; i < 0; ++i) {
        if (!isSentinel(p[i])) return true;
      }
      for (int i = frames; i < capacity_ + kGuard; ++i) {
        if (!isSentinel(p[i])) return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::uint64_t kSentinelBits = 0x7FF4000000000BADull;
  int capacity_;
  std::size_t stride_;
  std::vector<double> storage_;
  std::vector<double*> pointers_;
};

// Plays the score through processDoubleReplacing; the output, rounded to 32
// bits, as capturedBytes lays it out. Faults join the report.
std::string renderDouble(Context& c, const host::Score& score) {
  // A fresh instance at 44100 Hz announcing kBlock. The Schedule cuts the score into calls of at
  // most kBlock frames with exact timing, as the 32-bit render does.
  auto plugin = c.create(host::Settings{44100.0, kBlock});
  plugin->start();
  const int numIn = plugin->info().numInputs, numOut = plugin->info().numOutputs;
  DoubleOutputs outputs(numOut, kBlock);
  // At least one input buffer, so inPtrs is never empty even for a module with no inputs.
  std::vector<std::vector<double>> inputs(static_cast<std::size_t>(std::max(numIn, 1)), std::vector<double>(kBlock));
  std::vector<double*> inPtrs;
  for (auto& in : inputs) inPtrs.push_back(in.data());
  std::vector<std::vector<float>> captured(static_cast<std::size_t>(numOut));
  std::int64_t unwritten = 0, notFinite = 0, stray = 0;
  std::string first;
  host::Schedule schedule(score, 0, kFrames, kBlock, host::Timing::kExact);
  for (host::Call call; schedule.next(call);) {
    if (call.count > 0) plugin->send(call.messages, call.count);
    // Inputs are zeros for instruments. For effects, each sample is inputSample of the channel and
    // the absolute frame.
    for (int ch = 0; ch < numIn; ++ch) {
      for (int i = 0; i < call.frames; ++i) {
        inputs[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
            c.info().synth ? 0.0 : static_cast<double>(inputSample(ch, call.start + i));
      }
    }
    // Refilled before every call; see fill().
    outputs.fill();
    plugin->processDouble(inPtrs.data(), outputs.pointers(), call.frames);
    for (int ch = 0; ch < numOut; ++ch) {
      const double* out = outputs.pointers()[ch];
      for (int i = 0; i < call.frames; ++i) {
        const bool missing = DoubleOutputs::isSentinel(out[i]);
        if (missing) ++unwritten;
        if (!missing && !std::isfinite(out[i])) ++notFinite;
        // `first` holds the earliest sample that is either unwritten or not finite. Both faults
        // below name that same position.
        if ((missing || !std::isfinite(out[i])) && first.empty()) {
          first = "channel " + std::to_string(ch) + ", frame " + std::to_string(call.start + i);
        }
        // Unwritten samples are captured too, as float NaNs, so they also show up as a difference
        // from the 32-bit render.
        captured[static_cast<std::size_t>(ch)].push_back(static_cast<float>(out[i]));
      }
    }
    // Counted once per call, however many samples strayed.
    if (outputs.strayWrite(call.frames)) ++stray;
  }
  if (unwritten) {
    c.report().fault(std::to_string(unwritten) + " output samples of processDoubleReplacing left unwritten, first at " +
                     first + ": it must write every frame it is given on every output");
  }
  if (notFinite) {
    c.report().fault(std::to_string(notFinite) + " output samples of processDoubleReplacing are not finite, first at " +
                     first + ": every output sample must be a finite number");
  }
  if (stray) {
    c.report().fault(std::to_string(stray) + " calls of processDoubleReplacing wrote outside the frames given: it "
                     "writes frames 0 to sampleFrames-1 of its declared outputs and nothing else");
  }
  // The same layout as capturedBytes, so firstDifference and differenceDb can compare the two
  // renders.
  std::string bytes;
  for (const auto& ch : captured) {
    const std::uint64_t n = ch.size();
    bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
    bytes.append(reinterpret_cast<const char*>(ch.data()), ch.size() * sizeof(float));
  }
  return bytes;
}

}  // namespace

// The 32-bit and 64-bit renders of the same score each run in a process of their own.
void checkDouble(Context& ctx) {
  Report& report = ctx.report();
  if (!(ctx.info().flags & effFlagsCanDoubleReplacing)) {
    report.skip("no 64-bit processing: effFlagsCanDoubleReplacing is clear");
    return;
  }
  const host::Score score = noteScore(ctx, kFrames, true);
  report.stage("32-bit processing");
  const std::string single = renderIsolated(ctx, "32-bit processing", score, kFrames, kBlock, false);
  report.stage("64-bit processing");
  const std::string twice = ctx.isolated("64-bit processing", [&](Context& c) { return renderDouble(c, score); });
  report.count(2);
  const std::string diff = firstDifference(single, twice);
  if (diff.empty()) {
    report.note("processDoubleReplacing gives processReplacing's output to the bit, rounded to 32 bits");
    return;
  }
  const double db = differenceDb(single, twice);
  char level[64];
  std::snprintf(level, sizeof level, "%.0f dB", db);
  // Rounding in a longer chain of 64-bit arithmetic shows far below this.
  if (db <= -80.0) {
    report.note(std::string("processDoubleReplacing stays within ") + level +
                " of processReplacing's output (relative to the peak)");
    return;
  }
  report.fault(std::string("processDoubleReplacing differs from processReplacing on the same input by ") + level +
               " relative to the peak, first at " + diff +
               ": a host that switches to 64 bits must hear the same sound");
}

}  // namespace plinka::validate
