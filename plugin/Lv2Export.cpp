// The one exported function of a plug-in library: it holds one plug-in, of
// the design that ROTARY_PLUGIN_DESIGN names (set per library by
// rotary_plugin).

#include <lv2/core/lv2.h>

#include "plugin/PluginDescriptor.h"

struct ROTARY_PLUGIN_DESIGN;

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? pluginDescriptor<ROTARY_PLUGIN_DESIGN>() : nullptr;
}
