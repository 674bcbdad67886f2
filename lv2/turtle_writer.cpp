/*
 * Turns a PluginDescription into the text of a bundle's Turtle files: the manifest, the plug-in
 * file with one port entry per port in PortLayout index order, and, when there are programs, a
 * presets file. Port symbols come from controlSymbols, called by both the plug-in file and the
 * presets file on the same description, so a preset's values name the same ports the plug-in file
 * declares. Strings pass through quoted and numbers through number, so every literal is valid
 * Turtle whatever the plug-in reports.
 */
#include "lv2/turtle_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace plinka::lv2 {
namespace {

const char* const kNotice = "# Written by plinka-lv2-turtle from the plug-in itself at build time; edits are overwritten.\n";

// A Turtle string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by '?'.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The lead byte gives the sequence length, e.g. C3 gives 2 and E2 gives 3; bytes 80 to C1
      // give 0, so such a byte becomes '?'.
      const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = length > 0 && i + length <= s.size();
      // Each following byte must be a continuation byte, 10xxxxxx; a short or broken sequence
      // gives one '?' for its lead byte and scanning resumes at the very next byte.
      for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (valid) {
        out.append(s, i, length);
        // Skips the bytes just copied; the loop's ++i steps past the last one.
        i += length - 1;
      } else {
        out += '?';
      }
    }
  }
  return out + "\"";
}

// Every float exactly: seventeen digits give back the very double, which is
// the float itself. Always a decimal or a double literal, never an integer.
std::string number(float value) {
  if (!std::isfinite(value)) value = 0.0f;  // no Turtle for NaN or infinity
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
  std::string s = text;
  // %.17g prints whole values without a point, e.g. 1.0f as "1", which becomes "1.0" so Turtle
  // reads a decimal, not an integer; a value printed with an exponent is already a double literal.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Base64 with '=' padding: each 3 bytes make 4 digits, and a final 1 or 2 bytes make 2 or 3 digits
// plus padding, e.g. 4 bytes give 8 characters ending "=="; no bytes give an empty string.
std::string base64(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t word = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) word |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) word |= bytes[i + 2];
    out += kDigits[(word >> 18) & 63];
    out += kDigits[(word >> 12) & 63];
    out += n > 1 ? kDigits[(word >> 6) & 63] : '=';
    out += n > 2 ? kDigits[word & 63] : '=';
  }
  return out;
}

// Four bytes per value, lowest first whatever the machine's byte order, e.g. 1.0f, bits
// 0x3F800000, gives 00 00 80 3F.
std::vector<unsigned char> littleEndian(const std::vector<float>& values) {
  std::vector<unsigned char> bytes;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return bytes;
}

// Program i is fragment #program-i of the plug-in URI, used alike by the manifest and the presets
// file.
std::string presetUri(const PluginDescription& p, std::size_t program) {
  return "<" + p.uri + "#program-" + std::to_string(program) + ">";
}

// Every port symbol, in port order: audio, MIDI, controls from their names,
// latency; unique.
std::vector<std::string> controlSymbols(const PluginDescription& p) {
  // The fixed symbols are reserved up front so a parameter named like another port gets a suffix,
  // e.g. "In 1" with an audio input gives in_1, taken, so in_1_2.
  std::set<std::string> used = {"events", "latency"};
  for (std::uint32_t i = 1; i <= p.layout.audioInputs; ++i) used.insert("in_" + std::to_string(i));
  for (std::uint32_t i = 1; i <= p.layout.audioOutputs; ++i) used.insert("out_" + std::to_string(i));
  std::vector<std::string> symbols;
  for (std::size_t i = 0; i < p.parameters.size(); ++i) {
    std::string base = symbolFrom(p.parameters[i].name);
    // A name with no ASCII letters or digits falls back to its 1-based position, e.g. the third
    // parameter becomes parameter_3.
    if (base.empty()) base = "parameter_" + std::to_string(i + 1);
    std::string symbol = base;
    // Tries _2, _3 and up until unused, so two parameters named Gain give gain and gain_2.
    for (int n = 2; used.count(symbol); ++n) symbol = base + "_" + std::to_string(n);
    used.insert(symbol);
    symbols.push_back(symbol);
  }
  return symbols;
}

// index is the port's LV2 index; number is its 1-based position among ports of its direction, used
// in symbol and name.
std::string audioPort(std::uint32_t index, bool input, std::uint32_t number) {
  const std::string n = std::to_string(number);
  std::ostringstream t;
  t << "        a lv2:" << (input ? "Input" : "Output") << "Port, lv2:AudioPort ;\n"
    << "        lv2:index " << index << " ;\n"
    << "        lv2:symbol \"" << (input ? "in_" : "out_") << n << "\" ;\n"
    << "        lv2:name \"" << (input ? "In " : "Out ") << n << "\"\n";
  return t.str();
}

// Each port's description, in index order.
std::vector<std::string> ports(const PluginDescription& p) {
  const PortLayout& l = p.layout;
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < l.audioInputs; ++i) out.push_back(audioPort(i, true, i + 1));
  // Indices come from PortLayout, so with 2 inputs, 2 outputs and MIDI, the outputs take 2 and 3,
  // MIDI 4 and the first control 5.
  for (std::uint32_t i = 0; i < l.audioOutputs; ++i) out.push_back(audioPort(l.firstAudioOutput() + i, false, i + 1));
  if (l.midiInput) {
    std::ostringstream t;
    t << "        a lv2:InputPort, atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << l.midiPort() << " ;\n"
      << "        lv2:symbol \"events\" ;\n"
      << "        lv2:name \"Events\"\n";
    out.push_back(t.str());
  }
  const std::vector<std::string> symbols = controlSymbols(p);
  // Every control gets the range 0 to 1; a stepped one adds its steps as labelled scale points.
  for (std::size_t i = 0; i < p.parameters.size(); ++i) {
    std::ostringstream t;
    t << "        a lv2:InputPort, lv2:ControlPort ;\n"
      << "        lv2:index " << l.firstControl() + i << " ;\n"
      << "        lv2:symbol \"" << symbols[i] << "\" ;\n"
      << "        lv2:name " << quoted(p.parameters[i].name) << " ;\n"
      << "        lv2:default " << number(p.parameters[i].defaultValue) << " ;\n"
      << "        lv2:minimum 0.0 ;\n"
      << "        lv2:maximum 1.0";
    // A stepped parameter: the host offers its values by name, nothing between.
    const std::vector<ScalePoint>& steps = p.parameters[i].steps;
    if (!steps.empty()) t << " ;\n        lv2:portProperty lv2:enumeration ;\n        lv2:scalePoint";
    for (std::size_t k = 0; k < steps.size(); ++k)
      t << (k == 0 ? " [\n" : " , [\n") << "            rdfs:label " << quoted(steps[k].label) << " ;\n"
        << "            rdf:value " << number(steps[k].value) << "\n        ]";
    t << "\n";
    out.push_back(t.str());
  }
  if (l.latencyOutput) {
    std::ostringstream t;
    t << "        a lv2:OutputPort, lv2:ControlPort ;\n"
      << "        lv2:index " << l.latencyPort() << " ;\n"
      << "        lv2:symbol \"latency\" ;\n"
      << "        lv2:name \"Latency\" ;\n"
      << "        lv2:designation lv2:latency ;\n"
      << "        lv2:portProperty lv2:reportsLatency, lv2:integer, lv2:connectionOptional ;\n"
      << "        units:unit units:frame\n";
    out.push_back(t.str());
  }
  return out;
}

std::string pluginFile(const PluginDescription& p) {
  std::ostringstream t;
  t << kNotice
    << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    << "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    << "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    << "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    << "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n"
    << "<" << p.uri << ">\n"
    << "    a lv2:Plugin" << (p.instrument ? ", lv2:InstrumentPlugin" : "") << ", doap:Project ;\n"
    << "    doap:name " << quoted(p.name) << " ;\n";
  if (!p.vendor.empty()) t << "    doap:maintainer [ foaf:name " << quoted(p.vendor) << " ] ;\n";
  // Only urid:map is required; options stay optional, and hardRTCapable is added only when the
  // description says the run passed.
  t << "    lv2:requiredFeature urid:map ;\n"
    << "    lv2:optionalFeature opts:options" << (p.hardRealtime ? ", lv2:hardRTCapable" : "") << " ;\n"
    << "    opts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n"
    << "    lv2:extensionData state:interface";
  const std::vector<std::string> descriptions = ports(p);
  // The first port opens the lv2:port list and each later one closes the previous blank node with
  // a comma; with no ports the subject ends after the extension data.
  for (std::size_t i = 0; i < descriptions.size(); ++i)
    t << (i == 0 ? " ;\n    lv2:port [\n" : "    ] , [\n") << descriptions[i];
  t << (descriptions.empty() ? " .\n" : "    ] .\n");
  return t.str();
}

std::string manifestFile(const PluginDescription& p, const std::string& binaryFile, const std::string& plugin,
                         bool presets) {
  std::ostringstream t;
  t << kNotice << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n";
  if (presets) t << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
  t << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
    << "<" << p.uri << ">\n"
    << "    a lv2:Plugin" << (p.instrument ? ", lv2:InstrumentPlugin" : "") << " ;\n"
    << "    lv2:binary <" << binaryFile << "> ;\n"
    << "    rdfs:seeAlso <" << plugin << "> .\n";
  if (!presets) return t.str();
  for (std::size_t i = 0; i < p.programs.size(); ++i)
    t << "\n" << presetUri(p, i) << "\n"
      << "    a pset:Preset ;\n"
      << "    lv2:appliesTo <" << p.uri << "> ;\n"
      << "    rdfs:seeAlso <presets.ttl> .\n";
  return t.str();
}

// Each program: its name, its parameter values on the control ports, and the
// state the door restores it from: the program number and, for a plug-in
// with chunks, the program's chunk, else the values again. The state keys
// are described here too, so that the files say what they use.
std::string presetsFile(const PluginDescription& p) {
  const std::vector<std::string> symbols = controlSymbols(p);
  std::ostringstream t;
  t << kNotice
    << "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix owl:    <http://www.w3.org/2002/07/owl#> .\n"
    << "@prefix plinka: <urn:plinka:state:> .\n"
    << "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
    << "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    << "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    << "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    << "@prefix xsd:    <http://www.w3.org/2001/XMLSchema#> .\n\n"
    << "plinka:program\n    a rdf:Property, owl:DatatypeProperty ;\n    rdfs:label \"program\" ;\n"
    << "    rdfs:comment \"The plug-in's program number, counted from 0.\" ;\n    rdfs:range xsd:int .\n\n";
  // Only one data key is declared, the one the presets below can carry for this plug-in.
  if (p.chunks)
    t << "plinka:programChunk\n    a rdf:Property, owl:DatatypeProperty ;\n    rdfs:label \"program chunk\" ;\n"
      << "    rdfs:comment \"One program as the plug-in saves it.\" ;\n    rdfs:range xsd:base64Binary .\n";
  else
    t << "plinka:parameters\n    a rdf:Property, owl:DatatypeProperty ;\n    rdfs:label \"parameters\" ;\n"
      << "    rdfs:comment \"The parameter values, each a little-endian 32-bit float.\" ;\n"
      << "    rdfs:range xsd:base64Binary .\n";
  for (std::size_t i = 0; i < p.programs.size(); ++i) {
    const ProgramDescription& program = p.programs[i];
    t << "\n" << presetUri(p, i) << "\n"
      << "    a pset:Preset ;\n"
      << "    lv2:appliesTo <" << p.uri << "> ;\n"
      << "    rdfs:label " << quoted(program.name) << " ;\n";
    // Values pair with control symbols by position, so value j sets the j-th parameter's port.
    for (std::size_t j = 0; j < program.values.size(); ++j)
      t << (j == 0 ? "    lv2:port [\n" : "    ] , [\n") << "        lv2:symbol \"" << symbols[j] << "\" ;\n"
        << "        pset:value " << number(program.values[j]) << "\n";
    if (!program.values.empty()) t << "    ] ;\n";
    t << "    state:state [\n"
      << "        plinka:program \"" << i << "\"^^xsd:int";
    // An empty chunk or empty value list adds no data key, leaving the program number as the
    // preset's only state.
    if (p.chunks && !program.chunk.empty())
      t << " ;\n        plinka:programChunk \"" << base64(program.chunk) << "\"^^xsd:base64Binary";
    else if (!p.chunks && !program.values.empty())
      t << " ;\n        plinka:parameters \"" << base64(littleEndian(program.values)) << "\"^^xsd:base64Binary";
    t << "\n    ] .\n";
  }
  return t.str();
}

}  // namespace

// Lowercases ASCII letters, keeps digits and turns each run of other bytes into one underscore,
// dropping leading and trailing ones; a leading digit gets p_, e.g. "2nd Osc Level!" becomes
// p_2nd_osc_level. A name with no letters or digits gives an empty string.
std::string symbolFrom(const std::string& name) {
  std::string s;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
      s += c;
    else if (u >= 'A' && u <= 'Z')
      s += static_cast<char>(u - 'A' + 'a');
    else if (!s.empty() && s.back() != '_')
      s += '_';
  }
  while (!s.empty() && s.back() == '_') s.pop_back();
  if (!s.empty() && s[0] >= '0' && s[0] <= '9') s = "p_" + s;
  return s;
}

BundleTurtle writeTurtle(const PluginDescription& plugin, const std::string& binaryFile,
                         const std::string& pluginFileName) {
  BundleTurtle files;
  // One flag decides both the manifest's preset entries and the presets text, so the manifest
  // names presets.ttl only when that text exists.
  const bool presets = !plugin.programs.empty();
  files.manifest = manifestFile(plugin, binaryFile, pluginFileName, presets);
  files.plugin = pluginFile(plugin);
  if (presets) files.presets = presetsFile(plugin);
  return files;
}

}  // namespace plinka::lv2
