// How large a render's file will be, worked out before anything is written,
// and whether its container can hold that much. A container with 32-bit
// sizes silently wraps them past its limit, leaving a file that players read
// short; WAV has a 64-bit sibling (RF64), the others are refused.
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace plinka::render {

enum class SizeVerdict {
  kFits,
  kUseRf64,   // too large for WAV; RF64 holds it
  kTooLarge,  // too large for the container
};

struct SizePlan {
  SizeVerdict verdict = SizeVerdict::kFits;
  std::uint64_t bytes = 0;  // audio data, uncompressed sample widths; 0 for compressed encodings
  std::uint64_t limit = 0;  // what the container holds, in the unit the verdict was reached by
  bool limitInFrames = false;
};

// Bytes per sample of the encodings plinka-render writes; 0 where the
// encoding compresses and the size is not known before writing.
inline unsigned sampleWidth(int sfFormat) {
  switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

inline SizePlan planSize(int sfFormat, std::int64_t frames, int channels) {
  // Room for any header libsndfile writes before and around the samples.
  constexpr std::uint64_t kHeaderRoom = 4096;
  constexpr std::uint64_t k32Bit = 0xFFFFFFFFull;
  SizePlan plan;
  std::uint64_t bytes = 0;
  const bool overflow =
      frames < 0 || channels < 0 ||
      __builtin_mul_overflow(static_cast<std::uint64_t>(frames), static_cast<std::uint64_t>(channels), &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{sampleWidth(sfFormat)}, &bytes);
  plan.bytes = overflow ? ~std::uint64_t{0} : bytes;

  std::uint64_t limit = 0;  // 0: no limit
  switch (sfFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_RAW:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
      break;  // 64-bit sizes, or a stream with no size field
    case SF_FORMAT_FLAC:
      // Compressed, so its size is not known; its stream header counts frames in 36 bits.
      plan.bytes = 0;
      plan.limitInFrames = true;
      plan.limit = (std::uint64_t{1} << 36) - 1;
      if (frames > 0 && static_cast<std::uint64_t>(frames) > plan.limit) plan.verdict = SizeVerdict::kTooLarge;
      return plan;
    case SF_FORMAT_AIFF:
      limit = 0x7FFFFFFFull;  // chunk sizes are signed 32-bit numbers
      break;
    default:
      limit = k32Bit;  // WAV and the other RIFF- and IFF-like containers
      break;
  }
  if (limit == 0) return plan;
  plan.limit = limit;
  if (overflow || plan.bytes > limit - kHeaderRoom) {
    const int type = sfFormat & SF_FORMAT_TYPEMASK;
    plan.verdict = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX ? SizeVerdict::kUseRf64 : SizeVerdict::kTooLarge;
  }
  return plan;
}

}  // namespace plinka::render
