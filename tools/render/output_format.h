// The output's audio format: the container its name or --format asks for,
// the encoding --bits asks for or the best the container holds, checked
// against what libsndfile can write and how much the container holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plinka::render {

struct OutputFormat {
  int sfFormat = 0;         // SF_FORMAT_* container | encoding
  std::string container;    // e.g. "WAV"
  std::string description;  // e.g. "WAV, 32 bit float"
  bool clips = false;       // integer samples: values beyond full scale are clipped
  double sampleLimit = 0.0;  // largest magnitude its encoder survives; 0: any finite one
};

// The container comes from the extension of `path`, or from `formatName`
// when the name has none libsndfile knows (the two must agree when both name
// one); the encoding from `bits` ("16", "24", "32f") or, when empty, the best
// one the container holds. Checks that libsndfile can write it with these
// channels at this rate. On failure `error` is one line naming `path` or the
// option; `warnings` get lines for choices that were set aside.
bool resolveFormat(const std::string& path, const std::string& formatName, const std::string& bits,
                   int channels, int sampleRate, OutputFormat& format, std::vector<std::string>& warnings,
                   std::string& error);

// Switches WAV to RF64 when `frames` would not fit (with a warning), and
// fails when the container cannot hold them or the process's file size limit
// (ulimit -f) is lower than the file would be.
bool fitSize(const std::string& path, std::int64_t frames, int channels, OutputFormat& format,
             std::vector<std::string>& warnings, std::string& error);

}  // namespace plinka::render
