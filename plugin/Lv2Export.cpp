// The one exported function of a plug-in library: it holds one plug-in,
// whose descriptor function ROTARY_PLUGIN_DESCRIPTOR names (set per library
// by rotary_plugin_library).

#include <lv2/core/lv2.h>

#include "plugin/RotaryPlugin.h"

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? ROTARY_PLUGIN_DESCRIPTOR() : nullptr;
}
