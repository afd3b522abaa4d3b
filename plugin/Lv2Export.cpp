// The one exported function of a plug-in library: it holds one plug-in, of
// the design that ROTARY_PLUGIN_DESIGN names (set per library by
// rotary_plugin), on the code path the processor runs best
// (plugin/CodePath.h). Each descriptor's functions belong to one path, so an
// instance stays on the path of the descriptor that made it.

#include <lv2/core/lv2.h>

#include "plugin/PluginDescriptor.h"

struct ROTARY_PLUGIN_DESIGN;

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
#if defined(ROTARY_X86_64_V3_PATH)
    if (chosenCodePath() == CodePath::X86_64V3)
        return pluginDescriptor<ROTARY_PLUGIN_DESIGN, CodePath::X86_64V3>();
#endif
    return pluginDescriptor<ROTARY_PLUGIN_DESIGN>();
}
