#pragma once

// The bundle's plug-ins as a host or a tool sees them, from the list the
// build writes (plugin/Identity.h): no engine, no design.

#include <cstddef>
#include <span>

#include "plugin/ControlTable.h"
#include "plugin/Identity.h"

struct BundlePlugin {
    const char* id;       // its description is ID.ttl, its library ID.so
    const char* nick;     // its short name on command lines and in test names
    const char* uri;
    const char* name;
    const char* label;    // the name a pedalboard shows
    const char* library;  // the file in the bundle that holds it alone
    const char* summary;  // one line for a tool's help
    const PortSpec* portRows;  // its port list, in index order
    std::size_t portCount;

    std::span<const PortSpec> ports() const { return {portRows, portCount}; }
    // The index of its port with this symbol, or portCount.
    uint32_t index(std::string_view symbol) const
    {
        uint32_t i = 0;
        while (i < portCount && portRows[i].symbol != symbol)
            ++i;
        return i;
    }
    std::size_t count(PortKind kind) const
    {
        std::size_t n = 0;
        for (const PortSpec& p : ports())
            n += p.kind == kind ? 1 : 0;
        return n;
    }
};

#define ROTARY_BUNDLE_PLUGIN_ROW(design, ports, id, nick, uri, name, label, library, summary) \
    BundlePlugin { id, nick, uri, name, label, library, summary, ports.begin(), ports.size() }
inline constexpr BundlePlugin kBundlePlugins[] = {ROTARY_PLUGIN_LIST(ROTARY_BUNDLE_PLUGIN_ROW, ROTARY_COMMA)};
#undef ROTARY_BUNDLE_PLUGIN_ROW
