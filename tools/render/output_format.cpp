/*
 * Chooses the libsndfile format the output is written in. A Catalogue, built once, maps names
 * (libsndfile's listed extensions plus a few aliases) to a container and an optional encoding.
 * resolveFormat looks up the path's extension and --format, picks an encoding, tests it with
 * sf_format_check and then with a real open against do-nothing virtual I/O, and fills
 * OutputFormat. fitSize runs later, once the frame count is known, using planSize for the
 * container's limit and the switch to RF64, and then comparing the size with the process's
 * file-size limit. Errors and warnings are returned as one-line strings; nothing here prints.
 */
#include "tools/render/output_format.h"

#include <sys/resource.h>

#include <sndfile.h>

#include <cctype>
#include <cstdio>

#include "tools/render/output_size.h"

namespace plinka::render {

namespace {

std::string lower(std::string s) {
  // Converted through unsigned char because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // The dot must come after the last slash, so "dir.v2/take" has no extension, while "take.WAV"
  // gives "WAV", which callers lowercase.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

SF_FORMAT_INFO formatInfo(int command, int index) {
  SF_FORMAT_INFO info{};
  info.format = index;
  // The return value is ignored; because `info` starts zeroed, a failed lookup leaves name and
  // extension null, and callers test for that.
  sf_command(nullptr, command, &info, sizeof info);
  return info;
}

std::string subtypeName(int subtype) {
  SF_FORMAT_INFO info{};
  info.format = subtype & SF_FORMAT_SUBMASK;
  // Masks to the encoding bits, so a full container | encoding value can be passed; "?" when
  // libsndfile has no name for it.
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "?";
  return info.name;
}

// "WAV (Microsoft)" -> "WAV"
std::string shortName(const char* name) {
  std::string s = name ? name : "?";
  // A name without " (" comes back whole, because find returns npos and substr then takes the
  // entire string.
  return s.substr(0, s.find(" ("));
}

// Uses decimal units: 5,300,000 bytes gives "5.3 MB", and anything under 1e6 is rounded to whole
// kB, so 400 bytes shows "0 kB".
std::string byteSize(std::uint64_t bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  if (b >= 1e9) {
    std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
  } else if (b >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
  }
  return text;
}

// Common spellings libsndfile lists under another extension, with the
// encoding they imply when it is not the default.
struct Alias {
  const char* name;
  int major;
  int subtype;
};
// A subtype of 0 means the container's default encoding. An alias enters the catalogue only if the
// installed libsndfile accepts it.
constexpr Alias kAliases[] = {
    {"aif", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"wave", SF_FORMAT_WAV, 0},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
};

// These encodings have no fixed sample width, so --bits is set aside for them and planSize cannot
// size them in advance.
bool compressed(int subtype) {
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III;
}

// A container and the encoding its name implies (0: choose one).
struct Choice {
  int major = 0;
  int subtype = 0;
  std::string name;  // libsndfile's, e.g. "WAV (Microsoft)"
};

// Every name --format and the extension take: the extensions libsndfile lists
// and the aliases it can write.
struct Catalogue {
  // Kept in insertion order; find returns the first match, so earlier entries win.
  std::vector<std::pair<std::string, Choice>> entries;

  // First adds libsndfile's major formats by extension, skipping repeated extensions so the first
  // container listed keeps the name. Then adds each alias that is not already present and that
  // passes a stereo 48 kHz probe.
  Catalogue() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      const SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, i);
      const std::string ext = info.extension ? info.extension : "";
      // Several containers share an extension (wav): libsndfile lists the usual one first.
      if (!ext.empty() && !find(ext)) entries.push_back({ext, {info.format, 0, info.name ? info.name : "?"}});
    }
    for (const Alias& a : kAliases) {
      SF_INFO probe{};
      probe.channels = 2;
      probe.samplerate = 48000;
      // An alias that names no encoding is probed with 16-bit PCM, which any container listed in
      // kAliases with subtype 0 is expected to take.
      probe.format = a.major | (a.subtype ? a.subtype : SF_FORMAT_PCM_16);
      if (!find(a.name) && sf_format_check(&probe)) {
        std::string name = "?";
        // The alias takes the display name of the last catalogue entry with the same container, or
        // "?" when that container is not listed.
        for (const auto& e : entries) {
          if (e.second.major == a.major) name = e.second.name;
        }
        entries.push_back({a.name, {a.major, a.subtype, name}});
      }
    }
  }

  // Compares names exactly, so callers lowercase the name first.
  const Choice* find(const std::string& name) const {
    for (const auto& e : entries) {
      if (e.first == name) return &e.second;
    }
    return nullptr;
  }

  // Joined with ", " in catalogue order for use in error messages.
  std::string names() const {
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : ", ") + e.first;
    return out;
  }
};

// libsndfile's own open is the only complete test of what it can write
// (Opus and MP3 take only some sample rates): open one into nowhere.
sf_count_t nowhereLength(void*) { return 0; }
// A seek reports reaching the requested offset, and a write reports taking every byte, so
// libsndfile sees a writable file that keeps nothing.
sf_count_t nowhereSeek(sf_count_t offset, int, void*) { return offset; }
sf_count_t nowhereRead(void*, sf_count_t, void*) { return 0; }
sf_count_t nowhereWrite(const void*, sf_count_t count, void*) { return count; }
sf_count_t nowhereTell(void*) { return 0; }

// Opening for writing runs the encoder's own setup, which catches limits that sf_format_check
// misses. On failure, `why` gets libsndfile's most recent error text.
bool canWrite(int sfFormat, int channels, int sampleRate, std::string& why) {
  SF_VIRTUAL_IO io{nowhereLength, nowhereSeek, nowhereRead, nowhereWrite, nowhereTell};
  SF_INFO info{};
  info.format = sfFormat;
  info.channels = channels;
  info.samplerate = sampleRate;
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, nullptr);
  if (!f) {
    why = sf_strerror(nullptr);
    return false;
  }
  // Closed immediately; nothing written to it is kept.
  sf_close(f);
  return true;
}

}  // namespace

bool resolveFormat(const std::string& path, const std::string& formatName, const std::string& bits,
                   int channels, int sampleRate, OutputFormat& format, std::vector<std::string>& warnings,
                   std::string& error) {
  // Built on the first call and kept for the life of the process; C++ makes the initialisation of
  // a function-local static thread-safe.
  static const Catalogue catalogue;
  const std::string extension = lower(extensionOf(path));
  const Choice* byExtension = extension.empty() ? nullptr : catalogue.find(extension);
  const Choice* choice = byExtension;
  if (!formatName.empty()) {
    std::string name = lower(formatName);
    // "--format .flac" is treated the same as "--format flac".
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    const Choice* byOption = catalogue.find(name);
    if (!byOption) {
      error = "--format " + formatName + ": expected one of " + catalogue.names();
      return false;
    }
    // An extension that names no audio format (take.v2) leaves the choice to --format.
    if (byExtension && (byExtension->major != byOption->major || byExtension->subtype != byOption->subtype)) {
      error = "--format " + formatName + ": expected " + extension + ", the format " + path + "'s extension names";
      return false;
    }
    choice = byOption;
  } else if (extension.empty()) {
    error = path + ": no file extension to choose the audio format by; add one (.wav, .flac, ...) or use --format";
    return false;
  } else if (!byExtension) {
    error = path + ": unknown audio format '" + extension + "' (known: " + catalogue.names() + ")";
    return false;
  }

  SF_INFO probe{};
  probe.channels = channels;
  probe.samplerate = sampleRate;
  // Returns false for subtype 0, so a Choice that implies no encoding skips the first candidate.
  auto holds = [&](int subtype) {
    probe.format = choice->major | subtype;
    return subtype && sf_format_check(&probe);
  };
  const std::string container = shortName(choice->name.c_str());

  int subtype = 0;
  // The order of preference is: the name's own encoding, then float, 24-bit, 16-bit, and finally
  // the compressed ones. For example, WAV has no implied encoding and holds float, so it gets
  // 32-bit float; FLAC does not hold float, so it gets 24-bit.
  for (int candidate : {choice->subtype, int{SF_FORMAT_FLOAT}, int{SF_FORMAT_PCM_24}, int{SF_FORMAT_PCM_16},
                        int{SF_FORMAT_VORBIS}, int{SF_FORMAT_MPEG_LAYER_III}}) {
    if (holds(candidate)) {
      subtype = candidate;
      break;
    }
  }
  if (!subtype) {
    error = path + ": cannot write " + container + " with " + std::to_string(channels) + " channels at " +
            std::to_string(sampleRate) + " Hz";
    return false;
  }
  if (!bits.empty()) {
    if (compressed(subtype)) {
      warnings.push_back("--bits " + bits + ": " + container + " (" + subtypeName(subtype) +
                         ") is compressed and has no sample width to choose; ignored");
    } else {
      // Any text other than "16" or "24" maps to float.
      const int wanted = bits == "16" ? SF_FORMAT_PCM_16 : bits == "24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
      if (!holds(wanted)) {
        std::string allowed;
        for (const char* b : {"16", "24", "32f"}) {
          // The first character is enough to tell "16", "24" and "32f" apart.
          const int s = b[0] == '1' ? SF_FORMAT_PCM_16 : b[0] == '2' ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
          if (holds(s)) allowed += std::string(allowed.empty() ? "" : " or ") + b;
        }
        error = "--bits " + bits + ": expected " + allowed + " for " + container + " (" + path + ")";
        return false;
      }
      subtype = wanted;
    }
  }

  const int sfFormat = choice->major | subtype;
  std::string why;
  // The real open can still refuse after sf_format_check passes. In that case, the common rates
  // that do open are listed as a suggestion; if none opens, the rate is not the cause and
  // libsndfile's own reason is reported.
  if (!canWrite(sfFormat, channels, sampleRate, why)) {
    std::string rates;
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000}) {
      std::string ignored;
      if (canWrite(sfFormat, channels, r, ignored)) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
    }
    if (!rates.empty()) {
      error = path + ": " + container + " (" + subtypeName(subtype) + ") cannot be written at " +
              std::to_string(sampleRate) + " Hz; it takes " + rates + " Hz (use --rate)";
    } else {
      error = path + ": cannot write " + container + " with " + std::to_string(channels) + " channels: " + why;
    }
    return false;
  }
  format.sfFormat = sfFormat;
  format.container = container;
  format.description = container + ", " + subtypeName(subtype);
  // Only integer PCM clips; float keeps values beyond full scale, and the compressed encodings are
  // left false.
  format.clips = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
  // LAME's MP3 encoder fails an assertion and aborts on samples of 1e5 and
  // more (and on NaN); a thousand (+60 dBFS) leaves it a margin of 20 dB.
  format.sampleLimit = subtype == SF_FORMAT_MPEG_LAYER_III ? 1000.0 : 0.0;
  return true;
}

// Called once the render's length is known; it may rewrite `format`, so it must run before the
// file is opened.
bool fitSize(const std::string& path, std::int64_t frames, int channels, OutputFormat& format,
             std::vector<std::string>& warnings, std::string& error) {
  const SizePlan plan = planSize(format.sfFormat, frames, channels);
  switch (plan.verdict) {
    case SizeVerdict::kFits:
      break;
    case SizeVerdict::kUseRf64:
      warnings.push_back(path + ": " + byteSize(plan.bytes) + " of audio is more than " + format.container +
                         " files hold (4 GiB); writing RF64, its 64-bit form, instead");
      // Keeps the encoding bits and replaces only the container.
      format.sfFormat = SF_FORMAT_RF64 | (format.sfFormat & SF_FORMAT_SUBMASK);
      format.container = "RF64";
      format.description = "RF64, " + subtypeName(format.sfFormat);
      break;
    case SizeVerdict::kTooLarge:
      // FLAC's limit is counted in frames; every other container's limit is counted in bytes.
      if (plan.limitInFrames) {
        error = path + ": the render has " + std::to_string(frames) + " frames, more than " + format.container +
                " files hold (" + std::to_string(plan.limit) + "); write WAV, W64 or CAF instead";
      } else {
        error = path + ": the render needs " + byteSize(plan.bytes) + ", more than " + format.container +
                " files hold (" + byteSize(plan.limit) + "); write WAV (RF64), W64, CAF or FLAC instead";
      }
      return false;
  }
  struct rlimit limit;
  // Uses the soft limit and skips the check when the limit is infinite or the size is unknown (0
  // for compressed encodings).
  if (plan.bytes > 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      plan.bytes > static_cast<std::uint64_t>(limit.rlim_cur)) {
    error = path + ": the render needs " + byteSize(plan.bytes) + ", more than this process may write to a file (" +
            byteSize(limit.rlim_cur) + ", ulimit -f)";
    return false;
  }
  return true;
}

}  // namespace plinka::render
