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
  std::strncpy(to->name, from->name, 63);
  to->name[63] = 0;
  to->type = from->type;
  to->azimuth = from->azimuth;
  to->elevation = from->elevation;
  to->radius = from->radius;
  to->reserved = from->reserved;
  std::memcpy(to->future, from->future, sizeof(to->future));
  return true;
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
  if (!from) return false;
  if (!deallocateArrangement(to)) return false;
  if (!allocateArrangement(to, from->numChannels)) return false;
  (*to)->type = from->type;
  for (VstInt32 i = 0; i < (*to)->numChannels; ++i) {
    if (!copySpeaker(speakerAt(*to, i), speakerAt(from, i))) return false;
  }
  return true;
}
