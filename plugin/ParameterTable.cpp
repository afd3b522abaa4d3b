#include "plugin/ParameterTable.h"

#include "plugin/RotaryPlugin.h"

void applyControls(RotaryPlugin& plugin)
{
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const float* port = plugin.controls[r];
        if (port == nullptr)
            continue;
        // Read once: the host may be writing the port while we look.
        const float v = *port;
        if (v != v)  // NaN of either sign or kind
            continue;
        const ParameterRow& row = ParameterTable[r];
        const float c = v < row.minimum ? row.minimum : (v > row.maximum ? row.maximum : v);
        if (plugin.seen[r] && plugin.lastValues[r] == c)
            continue;
        plugin.seen[r] = true;
        plugin.lastValues[r] = c;
        (plugin.engine.*row.setter)(c);
    }
}
