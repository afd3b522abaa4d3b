// The one exported function of the window library: a descriptor for each
// plug-in of the bundle, over its port list, in the bundle's order.

#include <lv2/ui/ui.h>

#include "plugin/ControlTable.h"
#include "plugin/Identity.h"
#include "ui/UiDescriptor.h"

namespace {
#define ROTARY_UI_ROW(design, ports, id, nick, uri, name, label, library, summary) \
    uiDescriptor<ports>(uri ROTARY_UI_URI_SUFFIX)
constexpr LV2UI_Descriptor kDescriptors[] = {ROTARY_PLUGIN_LIST(ROTARY_UI_ROW, ROTARY_COMMA)};
#undef ROTARY_UI_ROW
}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
