// Heap-held speaker arrangements exchanged with the host. A record is one
// malloc block of exactly 8 + 112 * numChannels bytes, owned by its holder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/audio_effect_x.h"

namespace {
VstSpeakerProperties* speakerAt(VstSpeakerArrangement* a, VstInt32 i) {
  return reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(a) + kVstSpeakerArrangementHeader) + i;
}
}  // namespace

// A count that is negative, or whose size does not fit the address space, is
// refused before anything is released or allocated.
bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 nbChannels) {
  if (!arrangement || nbChannels < 0) return false;
  if (static_cast<std::uint64_t>(nbChannels) >
      (SIZE_MAX - kVstSpeakerArrangementHeader) / sizeof(VstSpeakerProperties))
    return false;
  std::size_t size =
      kVstSpeakerArrangementHeader + sizeof(VstSpeakerProperties) * static_cast<std::size_t>(nbChannels);

  if (*arrangement) {
    std::free(*arrangement);
    *arrangement = nullptr;  // never leave the released record in the holder
  }
  void* block = std::malloc(size);
  if (!block) return false;
  std::memset(block, 0, size);
  *arrangement = static_cast<VstSpeakerArrangement*>(block);
  (*arrangement)->numChannels = nbChannels;
  return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
  if (arrangement && *arrangement) {
    std::free(*arrangement);
    *arrangement = nullptr;
  }
  return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from) {
  if (!to || !from) return false;
  // At most 63 characters, zero-filled through byte 63 so the copy is always
  // terminated. memmove, because a speaker may be copied onto itself.
  std::size_t length = 0;
  while (length < 63 && from->name[length]) ++length;
  std::memmove(to->name, from->name, length);
  std::memset(to->name + length, 0, sizeof(to->name) - length);
  to->type = from->type;
  to->azimuth = from->azimuth;
  to->elevation = from->elevation;
  to->radius = from->radius;
  to->reserved = from->reserved;
  std::memmove(to->future, from->future, sizeof(to->future));
  return true;
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
  if (!from) return false;
  // The holder's own record already is its copy; releasing it first would
  // leave nothing to copy from.
  if (to && *to == from) return true;
  if (!deallocateArrangement(to)) return false;
  if (!allocateArrangement(to, from->numChannels)) return false;
  (*to)->type = from->type;
  for (VstInt32 i = 0; i < (*to)->numChannels; ++i) {
    if (!copySpeaker(speakerAt(*to, i), speakerAt(from, i))) return false;
  }
  return true;
}
