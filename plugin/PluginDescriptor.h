#pragma once

#include <lv2/core/lv2.h>

// Each plug-in's descriptor, by its design: defined in the plug-in's entry
// (generated from plugin/PluginEntry.cpp.in for each plug-in of the list);
// each library's lv2_descriptor hands out its one (plugin/Lv2Export.cpp).
template <class Design>
const LV2_Descriptor* pluginDescriptor();
