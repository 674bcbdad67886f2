/*
 * Saves and restores the plug-in's state for the LV2 state extension. saveState reads the object
 * through readState and stores either its bank chunk, or its program number plus its parameters
 * packed as little-endian floats. restoreState has find read and check every key into a Found
 * before apply touches the object. It falls back to the state kept at instantiation when no key is
 * present. apply sets the program first, then the chunk, then the parameters, so later values land
 * on top of what the program set.
 */
#include "lv2/door_state.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace plinka::lv2 {
namespace {

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
  return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
}

// Packs each float's bits in little-endian order whatever the machine's, so a value saved on one
// platform reads the same on another: 1.0f, bits 0x3F800000, becomes the bytes 00 00 80 3F.
std::vector<unsigned char> encodeFloats(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(4 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
  return bytes;
}

// False unless every value is a number from 0 to 1.
bool decodeFloats(const unsigned char* bytes, std::size_t count, std::vector<float>& values) {
  values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
    std::memcpy(&values[i], &bits, 4);
    // Written as a negation so that NaN, for which both comparisons are false, is rejected too.
    if (!(values[i] >= 0.0f && values[i] <= 1.0f)) return false;
  }
  return true;
}

// What a restore found, checked, with copies of the chunks: the plug-in gets
// memory it may write to, and the host's may go once restore returns.
struct Found {
  bool program = false;
  VstInt32 programNumber = 0;
  bool bank = false;
  bool programChunk = false;
  std::vector<unsigned char> chunk;
  bool parameters = false;
  std::vector<float> values;
  bool any() const { return program || bank || programChunk || parameters; }
};

LV2_State_Status find(AEffect* e, const DoorUrids& u, LV2_State_Retrieve_Function retrieve,
                      LV2_State_Handle handle, Found& found) {
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  // A stored program must be a 32-bit atom Int naming one of the object's programs; with
  // numPrograms 5, program 5 is out of range.
  if (const void* value = retrieve(handle, u.stateProgram, &size, &type, &flags)) {
    if (type != u.atomInt || size != sizeof(std::int32_t)) return LV2_STATE_ERR_BAD_TYPE;
    std::int32_t program;
    std::memcpy(&program, value, sizeof program);
    if (program < 0 || program >= e->numPrograms) return LV2_STATE_ERR_UNKNOWN;
    found.program = true;
    found.programNumber = program;
  }
  for (const LV2_URID key : {u.stateBank, u.stateProgramChunk}) {
    const void* value = retrieve(handle, key, &size, &type, &flags);
    if (!value) continue;
    // Bank and program chunk share one copy, so at most one of them may be present; finding both,
    // or a chunk for a plug-in without chunk programs, is a type error.
    if (type != u.atomChunk || !usesChunks(e) || found.bank || found.programChunk) return LV2_STATE_ERR_BAD_TYPE;
    (key == u.stateBank ? found.bank : found.programChunk) = true;
    found.chunk.assign(static_cast<const unsigned char*>(value), static_cast<const unsigned char*>(value) + size);
  }
  if (const void* value = retrieve(handle, u.stateParameters, &size, &type, &flags)) {
    // Exactly four bytes per parameter, so a state saved with a different parameter count is
    // refused rather than applied in part.
    if (type != u.atomChunk || size != 4 * static_cast<std::size_t>(e->numParams)) return LV2_STATE_ERR_BAD_TYPE;
    if (!decodeFloats(static_cast<const unsigned char*>(value), size / 4, found.values))
      return LV2_STATE_ERR_UNKNOWN;
    found.parameters = true;
  }
  return LV2_STATE_SUCCESS;
}

LV2_State_Status apply(AEffect* e, Found& found) {
  // Read before any switch so that a refused chunk can put the old program back.
  const VstInt32 before = static_cast<VstInt32>(dispatch(e, effGetProgram));
  if (found.program) dispatch(e, effSetProgram, 0, found.programNumber);
  // An empty chunk, such as an initial bank the plug-in never gave, is not sent at all.
  if ((found.bank || found.programChunk) && !found.chunk.empty()) {
    // Index 1 hands the plug-in a single program's chunk, index 0 a whole bank.
    const VstInt32 index = found.programChunk ? 1 : 0;
    // A zero answer is taken as the plug-in refusing the chunk.
    if (dispatch(e, effSetChunk, index, static_cast<VstIntPtr>(found.chunk.size()), found.chunk.data()) == 0) {
      if (found.program) dispatch(e, effSetProgram, 0, before);
      return LV2_STATE_ERR_UNKNOWN;
    }
  }
  // Parameters come last so they override whatever the program or chunk just set.
  if (found.parameters)
    for (std::size_t i = 0; i < found.values.size(); ++i)
      e->setParameter(e, static_cast<VstInt32>(i), found.values[i]);
  return LV2_STATE_SUCCESS;
}

}  // namespace

bool usesChunks(const AEffect* effect) { return (effect->flags & effFlagsProgramChunks) != 0; }

PluginState readState(AEffect* e) {
  PluginState state;
  if (usesChunks(e)) {
    void* data = nullptr;
    // The chunk pointer belongs to the plug-in, so its bytes are copied; a null pointer or a size
    // of zero or less leaves bank empty.
    const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
    if (data && size > 0) state.bank.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    return state;
  }
  state.program = static_cast<VstInt32>(dispatch(e, effGetProgram));
  state.parameters.resize(static_cast<std::size_t>(e->numParams));
  for (VstInt32 i = 0; i < e->numParams; ++i) state.parameters[i] = e->getParameter(e, i);
  return state;
}

LV2_State_Status saveState(AEffect* e, const DoorUrids& u, LV2_State_Store_Function store, LV2_State_Handle handle) {
  const PluginState state = readState(e);
  if (usesChunks(e)) {
    if (state.bank.empty()) return LV2_STATE_SUCCESS;  // the plug-in has nothing to say
    // The bank is stored without the portable flag, unlike the program and parameters below.
    return store(handle, u.stateBank, state.bank.data(), state.bank.size(), u.atomChunk, LV2_STATE_IS_POD);
  }
  const std::int32_t program = state.program;
  LV2_State_Status status = store(handle, u.stateProgram, &program, sizeof program, u.atomInt,
                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  // A plug-in with no parameters stores only its program.
  if (status != LV2_STATE_SUCCESS || state.parameters.empty()) return status;
  const std::vector<unsigned char> bytes = encodeFloats(state.parameters);
  return store(handle, u.stateParameters, bytes.data(), bytes.size(), u.atomChunk,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(AEffect* e, const DoorUrids& u, const PluginState& initial,
                              LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  Found found;
  const LV2_State_Status status = find(e, u, retrieve, handle, found);
  if (status != LV2_STATE_SUCCESS) return status;
  // For a chunk plug-in this restores the first bank it gave; for the others, the program and
  // every parameter value read at instantiation.
  if (!found.any()) {
    if (usesChunks(e)) {
      found.bank = true;
      found.chunk = initial.bank;
    } else {
      found.program = true;
      found.programNumber = initial.program;
      found.parameters = true;
      found.values = initial.parameters;
    }
  }
  return apply(e, found);
}

}  // namespace plinka::lv2
