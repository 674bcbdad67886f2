// Texts for a host's buffers, and numbers to and from text without the C
// library's locale (a host may have set one with a decimal comma).
#pragma once

#include <cstddef>

namespace plinka {

// What the host's buffers hold, in characters, before the zero byte.
constexpr int kParamTextChars = 8;     // parameter names, labels, displays
constexpr int kProgramNameChars = 24;  // program names
constexpr int kEffectNameChars = 32;   // effect and product names
constexpr int kVendorChars = 64;       // vendor and product strings

// Writes at most maxChars characters of `from` and a zero byte, and nothing
// more: a host's buffer may be just long enough. Null `from` is an empty
// text; null `to` writes nothing.
void copyText(char* to, const char* from, int maxChars);

// `value` with `decimals` digits after the point, rounded half away from
// zero; fewer digits when the text would not fit into maxChars, "Huge!" when
// no number does. Never "-0": a value that rounds to zero has no sign.
void formatNumber(double value, int decimals, char* text, int maxChars);

// Reads a decimal number at the start of `text`: spaces, an optional sign,
// digits with at most one point (".5" and "7." count). Answers how many
// characters it read, 0 (and value untouched) when there is no number.
std::size_t parseNumber(const char* text, double& value);

// What follows `word` at the start of `text` (spaces before it skipped,
// ASCII letters in any case, whatever the locale), or null when text does
// not start with it.
const char* afterWord(const char* text, const char* word);

// Whether `text`, with spaces around it ignored, is `word` in any case.
bool sameWord(const char* text, const char* word);

}  // namespace plinka
