#include "helpers/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plinka {

namespace {

// Every power of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr int kMaxDecimals = 9;

double powerOfTen(int n) { return n <= kMaxExactPower ? kPowersOfTen[n] : std::pow(10.0, n); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool space(char c) { return c == ' ' || c == '\t'; }

// The digits of `scaled` with a point before the last `decimals` of them,
// the sign in front. Answers the length.
int numberText(std::uint64_t scaled, int decimals, bool negative, char* out) {
  char reversed[32];
  int n = 0;
  for (int i = 0; i < decimals; ++i, scaled /= 10) reversed[n++] = static_cast<char>('0' + scaled % 10);
  if (decimals > 0) reversed[n++] = '.';
  do {
    reversed[n++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled > 0);
  if (negative) reversed[n++] = '-';
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = 0;
  return n;
}

}  // namespace

void copyText(char* to, const char* from, int maxChars) {
  if (!to) return;
  std::size_t n = 0;
  if (from && maxChars > 0) {
    const std::size_t limit = static_cast<std::size_t>(maxChars);
    while (n < limit && from[n]) ++n;
    std::memcpy(to, from, n);
  }
  to[n] = 0;
}

void formatNumber(double value, int decimals, char* text, int maxChars) {
  if (std::isfinite(value)) {
    for (int d = std::clamp(decimals, 0, kMaxDecimals); d >= 0; --d) {
      const double scaled = std::round(std::fabs(value) * kPowersOfTen[d]);
      if (!(scaled < 1e15)) continue;  // more digits than any host shows
      char digits[32];
      const auto whole = static_cast<std::uint64_t>(scaled);
      if (numberText(whole, d, value < 0.0 && whole != 0, digits) <= maxChars) {
        copyText(text, digits, maxChars);
        return;
      }
    }
  }
  copyText(text, "Huge!", maxChars);
}

std::size_t parseNumber(const char* text, double& value) {
  if (!text) return 0;
  const char* p = text;
  while (space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Up to 17 significant digits are kept; later ones only move the point.
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool digits = false, point = false;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = true;
      if (mantissa < 10000000000000000ULL) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        if (point) --exponent;
      } else if (!point) {
        ++exponent;
      }
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // One rounding for up to 15 digits and 22 decimals: an exact integer
  // divided by an exact power of ten.
  double v = static_cast<double>(mantissa);
  if (exponent < 0) v /= powerOfTen(-exponent);
  if (exponent > 0) v *= powerOfTen(exponent);
  value = negative ? -v : v;
  return static_cast<std::size_t>(p - text);
}

const char* afterWord(const char* text, const char* word) {
  if (!text || !word) return nullptr;
  while (space(*text)) ++text;
  for (; *word; ++word, ++text)
    if (lower(*text) != lower(*word)) return nullptr;
  return text;
}

bool sameWord(const char* text, const char* word) {
  const char* rest = afterWord(text, word);
  if (!rest) return false;
  while (space(*rest)) ++rest;
  return *rest == 0;
}

}  // namespace plinka
