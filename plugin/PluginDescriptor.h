#pragma once

#include <lv2/core/lv2.h>

#include "plugin/CodePath.h"

// Each plug-in's descriptor, by its design and code path: defined in the
// plug-in's entries (generated from plugin/PluginEntry.cpp.in for each
// plug-in of the list and each path); each library's lv2_descriptor hands
// out its one, on the path chosen (plugin/Lv2Export.cpp).
template <class Design, CodePath Path = CodePath::Baseline>
const LV2_Descriptor* pluginDescriptor();
