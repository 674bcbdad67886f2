// The functions the page's scripts call in plinka.wasm. Plain C names and
// numbers only: strings go in as zero-terminated UTF-8 that the caller has
// put in the module's memory (with malloc), and come out the same way.
//
// The live engine (an AudioWorklet) and a file render (a Worker, in an
// instance of its own, so it starts from the module's load-time state as
// plinka-render does in its own process) use the same module.
#include <cstdint>
#include <new>
#include <string>

#include "instrument/plucked_strings.h"
#include "instrument/string_voice.h"
#include "web/engine/file_render.h"

#define PLINKA_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

namespace {

// The instrument and one block of output for each side, made once: the
// worklet renders into these and copies them out, allocating nothing.
struct LiveEngine {
  plinka::PluckedStrings* strings;
  float* left;
  float* right;
};

plinka::web::FileRender* fileRender = nullptr;

}  // namespace

// The string length, in samples, that a note sets: a key sounds at about
// rate / (period - 2.5) Hz.
PLINKA_EXPORT(plinka_note_period) int plinka_note_period(int note) {
  return plinka::StringVoice::periodForNote(note & 0x7F);
}

PLINKA_EXPORT(plinka_live_create) LiveEngine* plinka_live_create(int maxFrames) {
  auto* engine = new (std::nothrow) LiveEngine{new (std::nothrow) plinka::PluckedStrings(),
                                               new (std::nothrow) float[maxFrames](),
                                               new (std::nothrow) float[maxFrames]()};
  if (!engine || !engine->strings || !engine->left || !engine->right) return nullptr;
  return engine;
}

PLINKA_EXPORT(plinka_live_left) float* plinka_live_left(LiveEngine* engine) { return engine->left; }
PLINKA_EXPORT(plinka_live_right) float* plinka_live_right(LiveEngine* engine) { return engine->right; }

// A MIDI message's status and first data byte, as the plug-in takes them
// from a host: a note-on plucks its channel's string, the rest is ignored.
PLINKA_EXPORT(plinka_live_midi) void plinka_live_midi(LiveEngine* engine, int status, int data1) {
  engine->strings->play(static_cast<unsigned char>(status), static_cast<unsigned char>(data1));
}

PLINKA_EXPORT(plinka_live_render) void plinka_live_render(LiveEngine* engine, int frames) {
  engine->strings->render(engine->left, engine->right, frames);
}

// One file render per instance. `level` is null without --normalize.
PLINKA_EXPORT(plinka_render_open)
int plinka_render_open(const unsigned char* midi, std::uint32_t size, const char* rate, const char* block,
                       const char* tail, const char* gain, const char* level, const char* name) {
  plinka::render::OptionTexts texts;
  texts.rate = rate;
  texts.rateGiven = true;
  texts.block = block;
  texts.tail = tail;
  texts.gain = gain;
  texts.normalize = level != nullptr;
  if (level) texts.level = level;
  fileRender = new plinka::web::FileRender();
  return fileRender->open(midi, size, texts, name) ? 1 : 0;
}

PLINKA_EXPORT(plinka_render_error) const char* plinka_render_error() { return fileRender->error().c_str(); }
PLINKA_EXPORT(plinka_render_total_frames) double plinka_render_total_frames() {
  return static_cast<double>(fileRender->totalFrames());
}
PLINKA_EXPORT(plinka_render_run) double plinka_render_run(double frames) {
  return static_cast<double>(fileRender->run(static_cast<std::int64_t>(frames)));
}
PLINKA_EXPORT(plinka_render_finish) void plinka_render_finish() { fileRender->finish(); }
PLINKA_EXPORT(plinka_render_samples) const float* plinka_render_samples() { return fileRender->samples(); }
PLINKA_EXPORT(plinka_render_rate) int plinka_render_rate() { return fileRender->sampleRate(); }
PLINKA_EXPORT(plinka_render_peak) double plinka_render_peak() { return fileRender->written().peak; }
PLINKA_EXPORT(plinka_render_gain) double plinka_render_gain() { return fileRender->appliedGain(); }
PLINKA_EXPORT(plinka_render_warning_count) int plinka_render_warning_count() {
  return static_cast<int>(fileRender->warnings().size());
}
PLINKA_EXPORT(plinka_render_warning) const char* plinka_render_warning(int index) {
  return fileRender->warnings()[static_cast<std::size_t>(index)].c_str();
}
