// One plug-in instance of either format, driven the way a host drives it:
// VST 2.4 modules through their record, LV2 plug-ins through lilv. Tools,
// tests and benchmarks play both through this one face; what only one format
// has stays reachable below it (vst2()).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../framework/timed_midi.h"

namespace plinka::host {

class Instance;

enum class Format { kVst2, kLv2 };

struct Settings {
  double sampleRate = 44100.0;
  int blockSize = 512;  // the longest call the plug-in is promised
};

// What a plug-in says it is, read when the instance is made.
struct PluginInfo {
  Format format = Format::kVst2;
  std::string location;  // what it was opened from: the module's file, the LV2 bundle or URI
  std::string name;      // its own name, else the file's
  std::string id;        // VST 2.4: the unique ID as four characters; LV2: the URI
  int numInputs = 0;
  int numOutputs = 0;
  int numParameters = 0;
  int numPrograms = 0;      // VST 2.4 programs; LV2 presets
  bool instrument = false;  // VST 2.4: the synth flag; LV2: an instrument class
  bool takesMidi = false;   // it asks for MIDI (synth flag or can-do), or has a MIDI input
  bool canDouble = false;   // it processes 64-bit samples too
  bool inPlaceBroken = false;  // LV2: lv2:inPlaceBroken, inputs and outputs must not share buffers
};

struct ParameterInfo {
  std::string name;
  std::string label;  // unit, where the plug-in gives one
  // Values are in the plug-in's own terms: VST 2.4 parameters run from 0 to
  // 1; an LV2 control port has its own range.
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual const PluginInfo& info() const = 0;
  virtual const Settings& settings() const = 0;

  // Ready to process: VST 2.4 opens (the first time), sets rate and block and
  // resumes; LV2 activates. No-op when started. stop() undoes it.
  virtual void start() = 0;
  virtual void stop() = 0;

  // Messages for the next process call, frames counted from its start, in
  // time order and inside that call. Copied: the array may go once send
  // returns. VST 2.4 hands them over at once, as one event list; LV2 keeps
  // them for the next call's atom sequence. Messages LV2 cannot carry in
  // three bytes (a status below 0x80, system exclusive) are dropped there.
  virtual void send(const TimedMidi* messages, std::size_t count) = 0;
  // One call of `frames` frames (at most the block size given at creation):
  // one pointer per input and per output channel of info().
  virtual void process(float* const* inputs, float* const* outputs, int frames) = 0;
  // The same in 64 bits; only when info().canDouble.
  virtual void processDouble(double* const* inputs, double* const* outputs, int frames) = 0;

  // Frames of delay the plug-in reports now, and the frames of sound it says
  // may follow its input (0 where the format has no word for it).
  virtual int latency() = 0;
  virtual int tail() = 0;

  virtual ParameterInfo parameterInfo(int index) = 0;
  virtual float parameter(int index) = 0;
  virtual void setParameter(int index, float value) = 0;
  // The value as the plug-in shows it, with its unit where it has one.
  virtual std::string parameterText(int index) = 0;

  virtual std::string programName(int index) = 0;
  virtual bool setProgram(int index) = 0;

  // Everything the plug-in saves (VST 2.4: its bank chunk, or its program and
  // parameter values; LV2: its state), as bytes that restore() takes back into
  // any instance of the same plug-in.
  virtual bool save(std::vector<unsigned char>& state) = 0;
  virtual bool restore(const std::vector<unsigned char>& state) = 0;

  // The VST 2.4 record's driver underneath, for what only that format has;
  // null for LV2.
  virtual Instance* vst2() { return nullptr; }
};

// A plug-in library, loaded: a VST 2.4 module file (.so, .dll), an LV2 bundle
// folder (its first plug-in) or an LV2 plug-in's URI. Must outlive the
// instances made from it. LV2 needs lilv, so it is there on Linux only;
// elsewhere an LV2 argument fails with an error that says so.
class PluginLibrary {
 public:
  // Null with `error` set (one line naming what was asked for) on failure.
  static std::unique_ptr<PluginLibrary> open(const std::string& pathOrUri, std::string& error);
  // What open() takes `pathOrUri` for: a folder or a name ending in .lv2, or
  // a URI (a scheme of two or more letters and a colon), is LV2; anything
  // else is a VST 2.4 module file.
  static Format formatOf(const std::string& pathOrUri);
  virtual ~PluginLibrary() = default;

  virtual Format format() const = 0;
  virtual const std::string& location() const = 0;
  // A new instance, not started; null with `error` set on failure (one line,
  // without the library's location: callers say which plug-in).
  virtual std::unique_ptr<Plugin> instantiate(const Settings& settings, std::string& error) = 0;
};

}  // namespace plinka::host
