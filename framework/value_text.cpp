// Number-to-text helpers for parameter displays. Each builds its whole text
// locally and then hands the caller at most maxLen characters, zero-filled up
// to and including index maxLen, so no input can write past the host's buffer.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/audio_effect.h"

namespace {

// Copies text under the buffer contract. A null buffer or a negative limit
// gets nothing: there is no byte we may safely write.
void putText(const char* full, char* text, VstInt32 maxLen) {
  if (!text || maxLen < 0) return;
  std::size_t len = std::strlen(full);
  std::size_t limit = static_cast<std::size_t>(maxLen);
  std::size_t n = len < limit ? len : limit;
  std::memcpy(text, full, n);
  std::memset(text + n, 0, limit - n + 1);
}

}  // namespace

void AudioEffect::dB2string(float value, char* text, VstInt32 maxLen) {
  if (value <= 0.0f) {
    putText("-oo", text, maxLen);
    return;
  }
  float level = static_cast<float>(std::log10(static_cast<double>(value)));
  float dB = static_cast<float>(20.0 * static_cast<double>(level));
  float2string(dB, text, maxLen);
}

void AudioEffect::Hz2string(float samples, char* text, VstInt32 maxLen) {
  if (samples == 0.0f) {
    float2string(0.0f, text, maxLen);
    return;
  }
  float2string(static_cast<float>(static_cast<double>(getSampleRate()) / static_cast<double>(samples)), text,
               maxLen);
}

void AudioEffect::ms2string(float samples, char* text, VstInt32 maxLen) {
  double ms = static_cast<double>(samples) * 1000.0 / static_cast<double>(getSampleRate());
  float2string(static_cast<float>(ms), text, maxLen);
}

// Fixed 8-character form: sign, integer digits, point, then as many truncated
// fraction digits as fill eight characters. Integer parts too long for the
// form (8 digits, or 7 with a sign) keep all their digits and the point and
// are cut by the buffer limit like any other text.
// Values that have no digits to show get a word instead, so that no digit is
// ever made by converting a value out of an integer's range: "Huge!" for
// everything beyond the form's range, both infinities included, and "NaN"
// for not-a-number of either sign (a host shows it as it is: no number). The
// three helpers built on this one inherit both texts: an infinite gain or
// frequency shows "Huge!", a NaN gain or sample rate "NaN".
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
  if (std::isnan(value)) {
    putText("NaN", text, maxLen);
    return;
  }
  double v = static_cast<double>(value);
  bool negative = v < 0.0;
  if (negative) v = -v;
  if ((negative && v > 9999999.0) || (!negative && v > 99999999.0)) {
    putText("Huge!", text, maxLen);
    return;
  }

  char digits[16];
  int numDigits = 0;
  double n = std::floor(v);
  do {
    digits[numDigits++] = static_cast<char>('0' + static_cast<int>(std::fmod(n, 10.0)));
    n /= 10.0;
  } while (n >= 1.0 && numDigits < 9);

  char full[24];
  int count = 0;
  if (negative) full[count++] = '-';
  while (numDigits > 0) full[count++] = digits[--numDigits];
  full[count++] = '.';

  int fractionDigits = 8 - count;
  if (fractionDigits > 0) {
    double f = std::fmod(v, 1.0) * std::pow(10.0, fractionDigits);
    for (int i = fractionDigits - 1; i >= 0; --i) {
      int digit = f <= 0.0 ? 0 : static_cast<int>(std::fmod(f, 10.0));
      full[count + i] = static_cast<char>('0' + digit);
      f /= 10.0;
    }
    count += fractionDigits;
  }
  full[count] = 0;
  putText(full, text, maxLen);
}

// Decimal integer. Positive values stop at eight digits ("Huge!" above); the
// negative side takes every 32-bit value, the most negative one included, so
// the digit loop starts at 10^9 and works in 64 bits.
void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen) {
  if (value >= 100000000) {
    putText("Huge!", text, maxLen);
    return;
  }
  char full[16];
  int count = 0;
  std::int64_t n = value;
  if (n < 0) {
    full[count++] = '-';
    n = -n;
  }
  bool started = false;
  for (std::int64_t divisor = 1000000000; divisor > 0; divisor /= 10) {
    int digit = static_cast<int>(n / divisor);
    n -= digit * divisor;
    if (started || digit > 0 || divisor == 1) {
      full[count++] = static_cast<char>('0' + digit);
      started = true;
    }
  }
  full[count] = 0;
  putText(full, text, maxLen);
}
