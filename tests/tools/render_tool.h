// Shared by the renderer's tests: runs plinka-render as a separate process,
// writes MIDI fixtures and reads audio files back.
#pragma once

#include <cassert>  // allegro.h uses assert and memcpy without including them
#include <cstring>

#include <allegro.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

#include "common/child_program.h"

namespace plinka::render_test {

inline std::string renderProgram() { return PLINKA_RENDER_PATH; }
inline std::string plinkaModule() { return PLINKA_MODULE_PATH; }
inline std::string fakeModule(const std::string& kind) {
  return std::string(PLINKA_FAKE_MODULE_DIR) + "/fake_" + kind + ".so";
}

// A fresh folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/plinka-render-test.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  // Every entry, hidden ones included.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.insert(e.path().filename().string());
    return out;
  }

 private:
  std::string path_;
};

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The file a running plinka-render writes its output into: one no name
// points to yet, made in `folder` (its link in /proc reads "FOLDER/#N
// (deleted)"). Waits until it holds at least `bytes` bytes and gives the
// path under /proc that reads it; empty if none shows up within 10 s.
inline std::string unnamedOutput(pid_t pid, const std::string& folder, std::uintmax_t bytes) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      struct stat st;
      if (!ec && target.rfind(folder + "/#", 0) == 0 && target.size() > 10 &&
          target.compare(target.size() - 10, 10, " (deleted)") == 0 && ::stat(e.path().c_str(), &st) == 0 &&
          static_cast<std::uintmax_t>(st.st_size) >= bytes) {
        return e.path().string();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

using RunResult = test::ProgramRun;
using test::Launch;
using test::readText;
using test::withEnv;

// Starts plinka-render (or launch.program) with `args`, stdout and stderr
// going to the files given.
inline pid_t startRender(const std::vector<std::string>& args, const std::string& outFile,
                         const std::string& errFile, const Launch& launch) {
  return test::startProgram(launch.program.empty() ? renderProgram() : launch.program, args, outFile, errFile,
                            launch);
}

inline RunResult waitRender(pid_t pid, const std::string& outFile, const std::string& errFile) {
  return test::waitProgram(pid, outFile, errFile);
}

// Runs to the end. Its stdout and stderr are caught outside any folder the
// test inspects.
inline RunResult render(const std::vector<std::string>& args, const Launch& launch = {}) {
  static TempFolder logs;
  static int counter = 0;
  const std::string stem = logs / std::to_string(++counter);
  const pid_t pid = startRender(args, stem + ".out", stem + ".err", launch);
  return waitRender(pid, stem + ".out", stem + ".err");
}

// MIDI fixtures through portSMF's writer: format 1, 600 ticks per quarter,
// tempo map in the first track, note-offs written as velocity-0 note-ons.
struct Note {
  int track;
  double beat;
  int channel;
  int key;
  double length;  // beats
};
struct Tempo {
  double beat;
  double bpm;
};

inline void writeScore(const std::string& path, const std::vector<Note>& notes, const std::vector<Tempo>& tempos) {
  Alg_seq seq;
  seq.convert_to_beats();
  int tracks = 0;
  for (const Note& n : notes) tracks = std::max(tracks, n.track);
  for (int t = 1; t <= tracks; ++t) seq.add_track(t);
  for (const Tempo& t : tempos) seq.insert_tempo(t.bpm, t.beat);
  for (const Note& n : notes) {
    seq.add_event(seq.create_note(n.beat, n.channel, n.key, static_cast<float>(n.key), 100.0f, n.length), n.track);
  }
  if (!seq.smf_write(path.c_str())) throw std::runtime_error("cannot write " + path);
}

struct Audio {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
};

// Interleaved samples into a WAV file of 32-bit floats (or of `encoding`).
template <typename Sample>
inline void writeAudio(const std::string& path, int channels, int rate, const std::vector<Sample>& samples,
                       int encoding = SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | encoding;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  sf_count_t written = 0;
  if constexpr (std::is_same_v<Sample, double>) {
    written = sf_writef_double(f, samples.data(), frames);
  } else {
    written = sf_writef_float(f, samples.data(), frames);
  }
  sf_close(f);
  if (written != frames) throw std::runtime_error("cannot write " + path);
}

inline Audio readAudio(const std::string& path) {
  Audio a;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
  if (!f) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  a.samples.resize(static_cast<std::size_t>(a.info.frames * a.info.channels));
  sf_readf_float(f, a.samples.data(), a.info.frames);
  sf_close(f);
  return a;
}

}  // namespace plinka::render_test
