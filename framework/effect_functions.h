// The six plain functions stored in every AEffect record. Each forwards to one
// virtual operation of the object that owns the record.
#pragma once

#include "aeffect.h"

VstIntPtr VSTCALLBACK effectDispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt);
void VSTCALLBACK effectProcess(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
void VSTCALLBACK effectSetParameter(AEffect* e, VstInt32 index, float value);
float VSTCALLBACK effectGetParameter(AEffect* e, VstInt32 index);
void VSTCALLBACK effectProcessReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
void VSTCALLBACK effectProcessDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 sampleFrames);
