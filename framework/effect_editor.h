// The interface an optional editor object implements. The framework forwards
// the editor opcodes to it; the declaration order is part of the interface.
#pragma once

#include "aeffect.h"

// The editor's rectangle. Its layout is not part of what Plinka is built
// from, so it stays undefined: an editor can store no size for getRect to
// hand out, and hosts open it at a size of their own choosing.
struct ERect;

class EffectEditor {
 public:
  virtual ~EffectEditor() {}
  virtual void* getEffect() { return nullptr; }  // never called by the framework
  virtual bool getRect(void* rect) = 0;  // rect: where the editor stores its ERect's address
  virtual bool open(void* ptr) = 0;
  virtual void close() = 0;
  virtual bool isOpen() { return false; }  // never called by the framework
  virtual void idle() = 0;
  virtual bool onKeyDown(VstKeyCode& keyCode) = 0;
  virtual bool onKeyUp(VstKeyCode& keyCode) = 0;
  virtual bool onWheel(float /*distance*/) { return false; }  // never called by the framework
  virtual bool setKnobMode(VstInt32 mode) = 0;
};
