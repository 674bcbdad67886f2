// Renders a MIDI file through the engine alone, the way plinka-render plays
// it through the module: blocks of at most BLOCK frames, cut at every
// message's frame, each message sent before the block that starts there,
// note-ons plucking at once. Writes the interleaved float samples, raw, so
// that a render of the WebAssembly build can be compared byte for byte with
// the native module's (plinka-render --format raw --bits 32f).
//
//   plinka-session-render TARGET RATE BLOCK TAIL_SECONDS IN.mid OUT.raw
//   plinka-session-render --targets
//
// TARGET names a render target ("best": the widest this machine runs). It
// tells on standard output how long the render is and from which frame on it
// is exact silence, if it gets there. --targets lists the targets this
// machine runs, one a line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "instrument/plucked_strings.h"
#include "tools/render/midi_input.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "plinka-session-render: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--targets") {
    for (const plinka::RenderTarget& target : plinka::renderTargets())
      if (target.supported()) std::printf("%s\n", target.name);
    return 0;
  }
  if (argc != 7) return fail("usage: plinka-session-render TARGET RATE BLOCK TAIL_SECONDS IN.mid OUT.raw");
  const std::string targetName = argv[1];
  const int rate = std::atoi(argv[2]);
  const int block = std::atoi(argv[3]);
  const double tail = std::atof(argv[4]);
  if (rate < 1000 || block < 1 || tail < 0) return fail("bad rate, block or tail");

  auto strings = std::make_unique<plinka::PluckedStrings>();
  if (targetName != "best") {
    const plinka::RenderTarget* target = plinka::findTarget(targetName);
    if (!target || !strings->setTarget(*target)) return fail("no target '" + targetName + "' here");
  }

  std::vector<plinka::TimedMidi> score;
  std::vector<std::string> warnings;
  std::string error;
  if (!plinka::render::readScore(argv[5], rate, score, warnings, error)) return fail(error);
  std::FILE* out = std::fopen(argv[6], "wb");
  if (!out) return fail(std::string("cannot write ") + argv[6]);

  const std::int64_t total = score.back().frame + std::llround(tail * rate);  // never empty
  std::vector<float> left(static_cast<std::size_t>(block)), right(left.size()), frames(2 * left.size());
  std::int64_t silentFrom = 0;  // no nonzero sample from here on
  std::size_t next = 0;
  for (std::int64_t pos = 0;;) {
    for (; next < score.size() && score[next].frame <= pos; ++next)
      strings->play(score[next].bytes[0], score[next].bytes[1]);
    if (pos >= total) break;
    std::int64_t end = std::min<std::int64_t>(pos + block, total);
    if (next < score.size()) end = std::min(end, score[next].frame);
    const int n = static_cast<int>(end - pos);
    strings->render(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      frames[2 * i] = left[i];
      frames[2 * i + 1] = right[i];
      if (left[i] != 0.0f || right[i] != 0.0f) silentFrom = pos + i + 1;
    }
    if (std::fwrite(frames.data(), sizeof(float), 2 * static_cast<std::size_t>(n), out) != 2 * static_cast<std::size_t>(n))
      return fail(std::string("cannot write ") + argv[6]);
    pos = end;
  }
  if (std::fclose(out) != 0) return fail(std::string("cannot write ") + argv[6]);
  std::printf("%s: %lld frames on %s, ", argv[5], static_cast<long long>(total), strings->target().name);
  if (silentFrom < total)
    std::printf("exact silence from frame %lld (%.1f s)\n", static_cast<long long>(silentFrom),
                static_cast<double>(silentFrom) / rate);
  else
    std::printf("sound to the end\n");
  return 0;
}
