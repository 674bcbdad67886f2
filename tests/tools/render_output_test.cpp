// What plinka-render plays and writes: every channel message on its frame,
// the same audio as a host driving the module directly, whatever the block
// size, and files in the format asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include <signal.h>

#include "framework/timed_midi.h"
#include "host/vst_host.h"
#include "tests/tools/render_tool.h"

// portSMF's SMF writer leaks a little per track; that is not ours to report.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:Alg_smf_write\n";
}

namespace plinka::render_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

constexpr int kRate = 44100;

// Sixteen notes, one per channel, spread over three tracks, through a tempo
// change from 120 to 75 beats per minute at beat 4. Beats fall on halves so
// every message lands on a whole frame.
std::vector<Note> songNotes() {
  std::vector<Note> notes;
  for (int i = 0; i < 16; ++i) notes.push_back({1 + i % 3, 0.5 * i, i, 96 + 2 * i, 1.0});
  return notes;
}
const std::vector<Tempo> kSongTempos = {{0.0, 120.0}, {4.0, 75.0}};

std::int64_t songFrame(double beat) {
  const double seconds = beat <= 4.0 ? beat * 0.5 : 2.0 + (beat - 4.0) * 0.8;
  return std::llround(seconds * kRate);
}

// What the notes are as MIDI messages: note-ons, and note-offs with the
// release velocity a velocity-0 note-on stands for.
std::vector<TimedMidi> songMessages() {
  std::vector<TimedMidi> out;
  for (const Note& n : songNotes()) {
    const auto channel = static_cast<unsigned char>(n.channel);
    const auto key = static_cast<unsigned char>(n.key);
    out.push_back({songFrame(n.beat), {static_cast<unsigned char>(0x90 | channel), key, 100}});
    out.push_back({songFrame(n.beat + n.length), {static_cast<unsigned char>(0x80 | channel), key, 64}});
  }
  std::stable_sort(out.begin(), out.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
  return out;
}

std::string line(const TimedMidi& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld 0 %02x %02x %02x", static_cast<long long>(m.frame), m.bytes[0], m.bytes[1],
                m.bytes[2]);
  return text;
}

struct RecorderLog {
  std::vector<std::string> events;
  std::string end;
};

RecorderLog readLog(const std::string& path) {
  RecorderLog log;
  std::istringstream in(readText(path));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("end ", 0) == 0) {
      log.end = l;
    } else {
      log.events.push_back(l);
    }
  }
  return log;
}

TEST(RenderTiming, Format1TracksAndTempoChangeReachEveryChannelOnTheirFrames) {
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  const RunResult r = render({"--plugin", fakeModule("recorder"), "--tail", "1", dir / "song.mid", dir / "out.wav"},
                       withEnv({"PLINKA_RECORDER_LOG=" + dir / "log"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<std::string> expected;
  for (const TimedMidi& m : songMessages()) expected.push_back(line(m));
  const RecorderLog log = readLog(dir / "log");
  // Messages on one frame from different tracks may come in either order.
  EXPECT_THAT(log.events, UnorderedElementsAreArray(expected));
  EXPECT_THAT(log.end, HasSubstr("end " + std::to_string(songFrame(8.5) + kRate) + " "));
}

// Format 0, 96 ticks per quarter, written by hand to use running status,
// every kind of channel message, a system exclusive and a text event (both
// to be skipped), and a tempo change from 120 to 60 beats per minute.
// At 48 kHz a tick is 250 frames, then 500 after the change.
const std::vector<unsigned char> kFormat0 = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,  //
    'M', 'T', 'r', 'k', 0, 0, 0, 66,                   //
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,          // tempo 500000 us
    0x00, 0x90, 0x3C, 0x64,                            // note-on ch 0
    0x00, 0x3E, 0x64,                                  //   running status
    0x18, 0xB5, 0x07, 0x50,                            // tick 24: controller ch 5
    0x00, 0x0A, 0x40,                                  //   running status
    0x18, 0xE3, 0x00, 0x40,                            // tick 48: pitch bend ch 3
    0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,                // system exclusive
    0x00, 0xC9, 0x05,                                  // program ch 9
    0x00, 0xDF, 0x30,                                  // channel pressure ch 15
    0x00, 0xAF, 0x3C, 0x20,                            // key pressure ch 15
    0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,          // tick 96: tempo 1000000 us
    0x00, 0xFF, 0x01, 0x02, 'h', 'i',                  // text
    0x00, 0x80, 0x3C, 0x40,                            // note-off ch 0
    0x30, 0x90, 0x3E, 0x00,                            // tick 144: velocity-0 note-on
    0x00, 0xFF, 0x2F, 0x00,                            // end of track
};

TEST(RenderTiming, Format0RunningStatusAndEveryChannelMessageWhateverTheBlockSize) {
  const std::vector<std::string> expected = {
      "0 0 90 3c 64",     "0 0 90 3e 64",     "6000 0 b5 07 50",  "6000 0 b5 0a 40",  "12000 0 e3 00 40",
      "12000 0 c9 05 00", "12000 0 df 30 00", "12000 0 af 3c 20", "24000 0 80 3c 40", "48000 0 80 3e 40",
  };
  TempFolder dir;
  writeBytes(dir / "in.mid", kFormat0);
  for (const char* block : {"1", "64", "4096"}) {
    SCOPED_TRACE(std::string("block ") + block);
    const RunResult r = render({"--plugin", fakeModule("recorder"), "--rate", "48000", "--block", block, "--tail", "0.5",
                          dir / "in.mid", dir / "out.wav"},
                         withEnv({"PLINKA_RECORDER_LOG=" + dir / "log"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const RecorderLog log = readLog(dir / "log");
    EXPECT_THAT(log.events, ElementsAreArray(expected));
    EXPECT_EQ(log.end, "end 72000 largest-block " + std::string(block));
  }
}

TEST(RenderTiming, SmpteTimeDivisionIgnoresTempo) {
  // 25 frames per second of 40 ticks: 1000 ticks a second, 48 frames a tick at
  // 48 kHz, whatever the tempo event says.
  const std::vector<unsigned char> smpte = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 40,  //
      'M', 'T', 'r', 'k', 0, 0, 0, 19,                       //
      0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,              // tempo 1000000 us
      0x00, 0x90, 0x3C, 0x40,                                // note-on
      0x83, 0x60, 0x80, 0x3C, 0x00,                          // tick 480: note-off
      0x00, 0xFF, 0x2F, 0x00,                                // end of track
  };
  TempFolder dir;
  writeBytes(dir / "in.mid", smpte);
  const RunResult r = render({"--plugin", fakeModule("recorder"), "--rate", "48000", "--tail", "0", dir / "in.mid",
                              dir / "out.wav"},
                             withEnv({"PLINKA_RECORDER_LOG=" + dir / "log"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(readLog(dir / "log").events, ElementsAreArray({"0 0 90 3c 40", "23040 0 80 3c 00"}));
}

// The first frame at which a channel of `a` is not silent, or -1.
std::int64_t firstSound(const Audio& a) {
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    if (a.samples[i] != 0.0f) return static_cast<std::int64_t>(i) / a.info.channels;
  }
  return -1;
}

// --timing block plays as a workstation does: calls on a grid of --block
// frames, each message inside its call at its frame. The sine example
// starts its note on that frame; Plinka takes its events at the start of a
// call, so its note sounds from the call's first frame. In exact timing
// both start on the note's frame.
TEST(RenderTiming, BlockTimingPutsMessagesInsideTheirCalls) {
  TempFolder dir;
  writeScore(dir / "note.mid", {{1, 0.5, 0, 96, 0.5}}, {{0.0, 120.0}});  // at 0.25 s: frame 11025
  const std::int64_t note = kRate / 4, callStart = note / 512 * 512;
  ASSERT_NE(note, callStart);
  const struct {
    std::string plugin;
    const char* timing;
    std::int64_t first;
  } cases[] = {
#ifdef PLINKA_SINE_PATH
      {PLINKA_SINE_PATH, "block", note},
      {PLINKA_SINE_PATH, "exact", note},
#endif
      {plinkaModule(), "block", callStart},
      {plinkaModule(), "exact", note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin + " " + c.timing);
    const RunResult r = render({"--quiet", "--plugin", c.plugin, "--timing", c.timing, "--block", "512", "--tail",
                                "0.5", dir / "note.mid", dir / "out.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(firstSound(readAudio(dir / "out.wav")), c.first);
  }
}

// Plays the song into a fresh copy of the module through the host library:
// messages sent between render() calls that stop exactly on their frames.
std::vector<float> renderDirectly(const TempFolder& dir, std::int64_t totalFrames) {
  // The module keeps noise and filter state per loaded copy: a copy of our
  // own starts from the same state as the renderer's process does.
  const std::string copy = dir / "plinka-direct.so";
  std::filesystem::copy_file(plinkaModule(), copy);
  std::string error;
  auto module = host::Module::open(copy, error);
  if (!module) throw std::runtime_error(error);
  auto instance = host::Instance::create(*module, host::HostSettings{}, error);
  if (!instance) throw std::runtime_error(error);
  instance->start();

  std::vector<std::vector<float>> channels(2);
  std::vector<std::vector<float>> piece;
  auto renderTo = [&](std::int64_t frame) {
    const std::int64_t done = static_cast<std::int64_t>(channels[0].size());
    if (frame <= done) return;
    instance->render(piece, static_cast<VstInt32>(frame - done));
    for (int c = 0; c < 2; ++c) channels[c].insert(channels[c].end(), piece[c].begin(), piece[c].end());
  };
  host::EventList events;
  for (const TimedMidi& m : songMessages()) {
    renderTo(m.frame);
    events.clear();
    events.addMidi(0, m.bytes[0], m.bytes[1], m.bytes[2]);
    instance->sendEvents(events);
  }
  renderTo(totalFrames);
  instance->close();

  std::vector<float> interleaved;
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    interleaved.push_back(channels[0][i]);
    interleaved.push_back(channels[1][i]);
  }
  return interleaved;
}

TEST(RenderPlinka, EqualsTheModuleDrivenDirectlyWithTheSameMessages) {
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  const RunResult r = render({"--bits", "32f", dir / "song.mid", dir / "song.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const Audio tool = readAudio(dir / "song.wav");
  const std::int64_t total = songFrame(8.5) + 2 * kRate;
  ASSERT_EQ(tool.info.frames, total);
  ASSERT_EQ(tool.info.channels, 2);
  EXPECT_EQ(tool.info.samplerate, kRate);
  EXPECT_EQ(tool.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  const std::vector<float> direct = renderDirectly(dir, total);
  ASSERT_EQ(direct.size(), tool.samples.size());
  EXPECT_EQ(std::memcmp(direct.data(), tool.samples.data(), direct.size() * sizeof(float)), 0)
      << "the renderer's audio differs from the directly driven module";
  EXPECT_GT(*std::max_element(direct.begin(), direct.end()), 0.01f);
}

TEST(RenderPlinka, BlockSizeDoesNotChangeASingleByte) {
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  for (const char* block : {"64", "4096"}) {
    const RunResult r = render({"--block", block, dir / "song.mid", dir / (std::string(block) + ".wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const std::vector<unsigned char> small = readBytes(dir / "64.wav");
  EXPECT_GT(small.size(), 100000u);
  EXPECT_TRUE(small == readBytes(dir / "4096.wav"));
}

TEST(RenderPlinka, GainScalesEverySampleAndNothingElse) {
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  ASSERT_EQ(render({dir / "song.mid", dir / "plain.wav"}).exitCode, 0);
  ASSERT_EQ(render({"--gain", "-6", dir / "song.mid", dir / "soft.wav"}).exitCode, 0);
  const Audio plain = readAudio(dir / "plain.wav");
  const Audio soft = readAudio(dir / "soft.wav");
  ASSERT_EQ(plain.samples.size(), soft.samples.size());
  const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  std::size_t differing = 0;
  for (std::size_t i = 0; i < plain.samples.size(); ++i) differing += soft.samples[i] != plain.samples[i] * gain;
  EXPECT_EQ(differing, 0u);
}

TEST(RenderThirdParty, KarsPlaysTheSongAudibly) {
  const std::string kars = "/usr/lib/vst/Kars-vst.so";
  ASSERT_EQ(::access(kars.c_str(), R_OK), 0) << kars << " is missing: run scripts/setup.sh as root";
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  const RunResult r = render({"--plugin", kars, dir / "song.mid", dir / "kars.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Audio a = readAudio(dir / "kars.wav");
  EXPECT_EQ(a.info.frames, songFrame(8.5) + 2 * kRate);
  float peak = 0.0f;
  for (float v : a.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f);
}

struct FormatCase {
  const char* name;
  std::vector<std::string> options;
  int format;  // container | encoding
  int rate = kRate;
  bool exactLength = true;  // lossy encoders pad or trim
};

TEST(RenderFormats, ExtensionOrFormatOptionPicksContainerAndBitsPickEncoding) {
  const FormatCase cases[] = {
      {"out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"out.WAV", {"--bits", "24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"out.aiff", {"--bits", "16"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"out", {"--format", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"out.take2", {"--format", "aif"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"out.aif", {"--format", "aiff"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"out.opus", {"--rate", "48000"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false},
      {"out.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kRate, false},
  };
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--tail", "0.5", dir / "song.mid", dir / c.name});
    const RunResult r = render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = readAudio(dir / c.name);
    EXPECT_EQ(a.info.format, c.format);
    EXPECT_EQ(a.info.samplerate, c.rate);
    if (c.exactLength) {
      EXPECT_EQ(a.info.frames, c.rate);  // note-off at 0.5 s, then the tail
    }
    std::filesystem::remove(dir / c.name);
  }
  // The formats an error offers are libsndfile's own, with the usual names of its compressed ones.
  const RunResult unknown = render({dir / "song.mid", dir / "out.xyz"});
  EXPECT_EQ(unknown.exitCode, 2);
  for (const char* name : {" wav,", " flac,", " aiff,", " w64,", " rf64,", " caf,", " ogg,", " opus,", " mp3)"}) {
    EXPECT_THAT(unknown.err, HasSubstr(name));
  }
}

TEST(RenderReport, OneSummaryLineAndNoProgressOffATerminalNothingWhenQuiet) {
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  const RunResult loud = render({dir / "song.mid", dir / "a.wav"});
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  EXPECT_EQ(loud.err, "");
  EXPECT_THAT(loud.out, ::testing::MatchesRegex("plinka-render: wrote .*a\\.wav: 2\\.50 s, .* peak [-+][0-9.]+ dBFS; "
                                                "[0-9.]+x real time; plug-in plinka \\(VST 2\\.4, " +
                                                plinkaModule() + "\\)\n"));
  const RunResult quiet = render({"--quiet", dir / "song.mid", dir / "b.wav"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
}

}  // namespace
}  // namespace plinka::render_test

namespace plinka::render_test {
namespace {

float peakOf(const Audio& a) {
  float peak = 0.0f;
  for (float v : a.samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(RenderPlinka, NormalizePutsThePeakAtTheLevelAndSaysTheGain) {
  struct Case {
    std::string option;
    double dbfs;
    const char* file;
  };
  const Case cases[] = {{"--normalize", -1.0, "a.wav"}, {"--normalize=-6.5", -6.5, "b.wav"},
                        {"--normalize=0", 0.0, "c.flac"}};
  TempFolder dir;
  writeScore(dir / "song.mid", songNotes(), kSongTempos);
  ASSERT_EQ(render({dir / "song.mid", dir / "plain.wav"}).exitCode, 0);
  const Audio plain = readAudio(dir / "plain.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const RunResult r = render({c.option, dir / "song.mid", dir / c.file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Audio a = readAudio(dir / c.file);
    ASSERT_EQ(a.samples.size(), plain.samples.size());
    const double peakDb = 20.0 * std::log10(peakOf(a));
    EXPECT_NEAR(peakDb, c.dbfs, 0.05);
    EXPECT_THAT(r.out, ::testing::MatchesRegex(".* \\(normalized: gain [-+][0-9]+\\.[0-9] dB\\);.*"));
    // One gain for the whole render: every sample keeps its share of the peak.
    const double gain = peakOf(a) / peakOf(plain);
    for (std::size_t i = 0; i < a.samples.size(); i += 97) {
      ASSERT_NEAR(a.samples[i], plain.samples[i] * gain, 1e-4) << "sample " << i;
    }
  }
}

// Outputs picked from a module with four, whose output c holds (c + 1) / 8.
TEST(RenderOutputs, PickedInTheOrderGivenFirstTwoByDefault) {
  struct Case {
    std::vector<std::string> options;
    std::vector<float> frame;  // the first frame as written
  };
  const Case cases[] = {
      {{}, {0.125f, 0.25f}},
      {{"--outputs", "3,1"}, {0.375f, 0.125f}},
      {{"--outputs", "4"}, {0.5f}},
      {{"--outputs", "2,2,4"}, {0.25f, 0.25f, 0.5f}},
  };
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--plugin", fakeModule("quad"), "--tail", "0", dir / "song.mid", dir / "out.wav"});
    const RunResult r = render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = readAudio(dir / "out.wav");
    ASSERT_EQ(a.info.channels, static_cast<int>(c.frame.size()));
    EXPECT_EQ(std::vector<float>(a.samples.begin(), a.samples.begin() + a.info.channels), c.frame);
  }
}

// Warnings: one line each on stderr, the file written all the same, exit 0.
TEST(RenderWarnings, OneLineEachAndTheFileIsStillWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test folder
    std::vector<std::string> lines;  // after "plinka-render: warning: ", "@" as above
  };
  const std::string effect = fakeModule("effect");
  const Case cases[] = {
      {"an effect", {"--plugin", effect, "@/song.mid", "@/out.wav"},
       {effect + ": not an instrument (no synth flag, 2 inputs): it gets silence in; give it audio with --input",
        "@/out.wav: the render is digital silence throughout"}},
      {"a zero-length tempo", {"@/zero-tempo.mid", "@/out.wav"},
       {"@/zero-tempo.mid: track 1, tick 0: tempo event with 0 data bytes (a tempo has 3); it is skipped"}},
      {"--bits on a compressed format", {"--bits", "16", "@/song.mid", "@/out.ogg"},
       {"--bits 16: OGG (Vorbis) is compressed and has no sample width to choose; ignored"}},
      {"normalizing silence", {"--normalize", "--plugin", effect, "@/song.mid", "@/out.wav"},
       {effect + ": not an instrument (no synth flag, 2 inputs): it gets silence in; give it audio with --input",
        "@/out.wav: the render is digital silence throughout"}},
  };
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  // The issue's reproduction: a tempo event of length 0, then one note.
  writeBytes(dir / "zero-tempo.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0,
                                      0, 17, 0, 0xFF, 0x51, 0, 0, 0x90, 0x6C, 0x64, 0x83, 0x60, 0x80, 0x6C, 0x40, 0,
                                      0xFF, 0x2F, 0});
  auto expand = [&](std::string s) {
    for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path());
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const RunResult r = render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const std::string& l : c.lines) expected += "plinka-render: warning: " + expand(l) + "\n";
    EXPECT_EQ(r.err, expected);
    const std::string written = expand(c.args.back());
    const Audio a = readAudio(written);
    EXPECT_GT(a.info.frames, kRate);
    std::filesystem::remove(written);
  }
  // The tempo-less reproduction plays its note at the default 120 beats per minute.
  ASSERT_EQ(render({"--bits", "32f", dir / "zero-tempo.mid", dir / "zero.wav"}).exitCode, 0);
  const Audio zero = readAudio(dir / "zero.wav");
  EXPECT_EQ(zero.info.frames, kRate / 2 + 2 * kRate);  // note-off a quarter note (0.5 s) in, then the tail
  EXPECT_GT(peakOf(zero), 0.01f);
}

// A name as long as the file system allows still gets a temporary name beside it.
TEST(RenderFiles, LongestLegalNameWorks) {
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  for (std::size_t length : {247u, 248u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const RunResult r = render({"--quiet", "--tail", "0", dir / "song.mid", dir / name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"song.mid", name}));
    std::filesystem::remove(dir / name);
  }
}

// A plug-in writing NaN, infinities and 1e10 (the fake module's pattern:
// NaN, +inf, -inf, 1e10, -1e10, then 0.25 three times) no longer aborts the
// MP3 encoder or fails FLAC: NaN and infinities are written as 0 with a
// warning, and MP3 gets samples held at +60 dBFS, where its encoder survives.
TEST(RenderFiles, NonFiniteSamplesAreWrittenAsZeroInEveryFormat) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool limited;
  } cases[] = {
      {"out.wav", {}, false},        {"out.flac", {}, false},
      {"out.mp3", {}, true},         {"out.ogg", {}, false},
      {"out.opus", {"--rate", "48000"}, false}, {"norm.mp3", {"--normalize"}, false},
  };
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--quiet", "--plugin", fakeModule("nan"), "--tail", "0.5", dir / "song.mid",
                             dir / c.name});
    const RunResult r = render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected =
        "plinka-render: warning: " + dir / c.name + ": the plug-in wrote NaN or infinite samples; they are written as 0\n";
    if (c.limited) {
      expected += "plinka-render: warning: " + dir / c.name +
                  ": samples beyond +60 dBFS, which MP3's encoder cannot take, are written at +60 dBFS\n";
    }
    EXPECT_EQ(r.err, expected);
    const Audio a = readAudio(dir / c.name);
    EXPECT_GT(a.info.frames, 40000);
    EXPECT_TRUE(std::all_of(a.samples.begin(), a.samples.end(), [](float v) { return std::isfinite(v); }));
  }
  // The 32-bit float WAV holds what was written, sample for sample.
  const Audio wav = readAudio(dir / "out.wav");
  const float pattern[8] = {0.0f, 0.0f, 0.0f, 1e10f, -1e10f, 0.25f, 0.25f, 0.25f};
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    ASSERT_EQ(wav.samples[i], pattern[(i / 2) % 8]) << "frame " << i / 2;
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"song.mid", "out.wav", "out.flac", "out.mp3", "out.ogg", "out.opus",
                                                "norm.mp3"}));
}

// 768000 frames a second for 1500 s in one float channel is 4.6 GB: the
// header libsndfile writes first must already be RF64's. The render is
// stopped once the header is there; writing it all is no test's business.
TEST(RenderFiles, WavPastFourGigabytesBecomesRf64FromTheStart) {
  TempFolder dir;
  writeScore(dir / "song.mid", {{1, 0.0, 0, 110, 1.0}}, {{0.0, 120.0}});
  const std::string log = dir.path() + "-log";
  const pid_t pid = startRender({"--plugin", fakeModule("slow"), "--outputs", "1", "--rate", "768000", "--tail",
                                 "1500", dir / "song.mid", dir / "big.wav"},
                                log + ".out", log + ".err", {});
  const std::string output = unnamedOutput(pid, dir.path(), 4);
  const std::vector<unsigned char> header = output.empty() ? std::vector<unsigned char>{} : readBytes(output);
  ::kill(pid, SIGTERM);
  const RunResult r = waitRender(pid, log + ".out", log + ".err");
  ASSERT_GE(header.size(), 4u) << r.err;
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
  EXPECT_EQ(r.err, "plinka-render: warning: " + dir / "big.wav" +
                       ": 4.61 GB of audio is more than WAV files hold (4 GiB); writing RF64, its 64-bit form, "
                       "instead\n");
  EXPECT_EQ(dir.names(), std::set<std::string>{"song.mid"});
}

}  // namespace
}  // namespace plinka::render_test
