/*
 * Copies one run's MIDI into fixed arrays allocated in the constructor, then hands out slices of
 * it as VstEvents lists. gather fills the records and their frames; take walks them forward
 * through next_, so each message is delivered once per run.
 */
#include "lv2/midi_queue.h"

#include <cstddef>
#include <cstring>

#include "lv2/atom/util.h"

namespace plinka::lv2 {
namespace {

// The header's size in pointer slots: the event pointers start right after it inside listWords_.
constexpr std::size_t kHeaderWords = offsetof(VstEvents, events) / sizeof(void*);
static_assert(offsetof(VstEvents, events) % sizeof(void*) == 0, "the list's pointers follow its header");

}  // namespace

MidiQueue::MidiQueue()
    : records_(new VstMidiEvent[kCapacity]()),
      frames_(new std::uint32_t[kCapacity]()),
      listWords_(new void*[kHeaderWords + kCapacity]()) {}

void MidiQueue::gather(const LV2_Atom_Sequence* sequence, LV2_URID midiEvent, std::uint32_t frames) {
  count_ = 0;
  next_ = 0;
  if (!sequence || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
  const std::uint32_t last = frames > 0 ? frames - 1 : 0;
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (count_ == kCapacity) break;
    if (event->body.type != midiEvent || event->body.size < 1 || event->body.size > 3) continue;
    const auto* bytes = static_cast<const unsigned char*>(LV2_ATOM_BODY_CONST(&event->body));
    if (bytes[0] < 0x80 || bytes[0] == 0xF0) continue;
    VstMidiEvent& record = records_[count_];
    // Zeroed so the unused midiData bytes and the other fields carry nothing over from an earlier
    // run.
    std::memset(&record, 0, sizeof record);
    record.type = kVstMidiType;
    record.byteSize = sizeof(VstMidiEvent);
    std::memcpy(record.midiData, bytes, event->body.size);
    const std::int64_t at = event->time.frames;
    // In a 256-frame run, an event at frame 300 goes to 255 and one at -3 goes to 0.
    frames_[count_] = at < 0 ? 0 : at > last ? last : static_cast<std::uint32_t>(at);
    ++count_;
  }
}

VstEvents* MidiQueue::take(std::uint32_t start, std::uint32_t end) {
  // The same storage is returned on every call, so a list is only good until the next take.
  auto* list = reinterpret_cast<VstEvents*>(listWords_.get());
  void** slots = listWords_.get() + kHeaderWords;
  VstInt32 n = 0;
  // With start 512 and end 1024, a message at frame 600 gets deltaFrames 88.
  for (; next_ < count_ && frames_[next_] < end; ++next_) {
    VstMidiEvent& record = records_[next_];
    // Out of order (a host's fault): at the start of this piece.
    record.deltaFrames = frames_[next_] >= start ? static_cast<VstInt32>(frames_[next_] - start) : 0;
    slots[n++] = &record;
  }
  if (n == 0) return nullptr;
  list->numEvents = n;
  list->reserved = 0;
  return list;
}

}  // namespace plinka::lv2
