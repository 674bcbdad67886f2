// The host a plug-in sees behind the LV2 door: a plain VST 2.4 host that
// answers from the instance's settings and never calls anyone.
#pragma once

#include "framework/aeffect.h"

namespace plinka::lv2 {

struct HostAnswers {
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
};

// Makes an object through the module's factory, as the VST 2.4 entry does.
// While it is being made the object's requests are answered from `answers`;
// after that from whatever the record's `user` field points at (a
// HostAnswers the caller keeps), or with defaults while it is null. Null when
// the factory makes nothing or throws.
AEffect* createEffect(const HostAnswers& answers);

}  // namespace plinka::lv2
