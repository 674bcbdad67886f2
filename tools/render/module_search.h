// Where plinka-render finds its instrument when --plugin is not given: the
// module built or installed beside the program first, then the folders Linux
// VST hosts search.
#pragma once

#include <string>
#include <vector>

namespace plinka::render {

// Candidate paths of plinka.so in search order: beside `programPath`, each
// VST_PATH entry (colon-separated; empty entries skipped), `home`/.vst,
// /usr/local/lib/vst, /usr/lib/vst. `home` may be empty.
std::vector<std::string> moduleCandidates(const std::string& programPath, const char* vstPath,
                                          const std::string& home);

// The first candidate that exists for this process. Otherwise false with
// `error`, one line naming every place it looked.
bool findModule(std::string& path, std::string& error);

}  // namespace plinka::render
