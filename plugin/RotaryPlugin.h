#pragma once

#include "dsp/RotaryEngine.h"
#include "plugin/ParameterTable.h"

// The instance behind the LV2 handle.
class RotaryPlugin {
public:
    RotaryEngine engine;
    const float* audioIn[1] = {nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* controls[kParameterCount] = {};
    float lastValues[kParameterCount] = {};
    bool seen[kParameterCount] = {};
};
