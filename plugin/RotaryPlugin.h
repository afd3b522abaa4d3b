#pragma once

#include <lv2/core/lv2.h>

#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "plugin/ParameterTable.h"

// The instance behind the LV2 handle, for each engine of the bundle.
template <class Engine>
class RotaryPluginOf {
public:
    Engine engine;
    const float* audioIn[1] = {nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* controls[kParameterCount] = {};
    float lastValues[kParameterCount] = {};
    bool seen[kParameterCount] = {};
};

using RotaryPlugin = RotaryPluginOf<ClassicEngine>;
using StudioPlugin = RotaryPluginOf<StudioEngine>;

// The descriptor of each plug-in (plugin/RotaryPlugin.cpp,
// plugin/StudioPlugin.cpp); each library's lv2_descriptor hands out its one
// (plugin/Lv2Export.cpp).
const LV2_Descriptor* classicDescriptor();  // Tumbrel Rotary
const LV2_Descriptor* studioDescriptor();   // Tumbrel Rotary Studio
