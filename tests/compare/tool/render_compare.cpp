// plinka-render-compare REFERENCE CANDIDATE --block N
// Holds a render made by another host against plinka-render's render of the
// same MIDI file: channels, rate, length, level, octave spectrum and onsets.
// plinka-render-compare REFERENCE CANDIDATE --same
// Holds two renders to the same samples, bit for bit.
// Prints one line per finding; exit status 0 when all hold, 1 when one does
// not, 2 when a file cannot be read or the command line is wrong.
#include <sndfile.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "tests/compare/render_analysis.h"

namespace {

bool readAudio(const std::string& path, plinka::compare::Audio& audio) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    std::fprintf(stderr, "%s: read %lld of %lld frames\n", path.c_str(), static_cast<long long>(got),
                 static_cast<long long>(info.frames));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Compares a render made by another host with plinka-render's render of the same MIDI file."};
  std::string referencePath, candidatePath;
  plinka::compare::Limits limits;
  bool same = false;
  app.add_option("reference", referencePath, "plinka-render's render")->required();
  app.add_option("candidate", candidatePath, "The other host's render")->required();
  CLI::Option* block = app.add_option("--block", limits.block, "The other host's processing block in frames")
                           ->check(CLI::Range(1, 1 << 20));
  app.add_flag("--same", same, "Hold the two to the same samples, bit for bit, instead")->excludes(block);
  CLI11_PARSE(app, argc, argv);
  if (!same && block->count() == 0) {
    std::fprintf(stderr, "plinka-render-compare: --block or --same is required\n");
    return 2;
  }

  plinka::compare::Audio reference, candidate;
  if (!readAudio(referencePath, reference) || !readAudio(candidatePath, candidate)) return 2;
  const plinka::compare::Verdict verdict = same ? plinka::compare::compareSamples(reference, candidate)
                                                : plinka::compare::compareRenders(reference, candidate, limits);
  for (const std::string& line : verdict.lines) std::printf("%s\n", line.c_str());
  if (same) {
    std::printf("%s\n", verdict.ok ? "the same samples" : "samples differ");
  } else {
    std::printf("%s\n", verdict.ok ? "renders alike" : "renders differ");
  }
  return verdict.ok ? 0 : 1;
}
