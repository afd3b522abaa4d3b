#pragma once

// The bundle's plug-ins as a host or a tool sees them, from the list the
// build writes (plugin/Identity.h): no engine, no design.

#include "plugin/Identity.h"

struct BundlePlugin {
    const char* id;       // its description is ID.ttl, its library ID.so
    const char* nick;     // its short name on command lines and in test names
    const char* uri;
    const char* name;
    const char* label;    // the name a pedalboard shows
    const char* library;  // the file in the bundle that holds it alone
    const char* summary;  // one line for a tool's help
};

#define ROTARY_BUNDLE_PLUGIN_ROW(design, ports, id, nick, uri, name, label, library, summary) \
    BundlePlugin { id, nick, uri, name, label, library, summary }
inline constexpr BundlePlugin kBundlePlugins[] = {ROTARY_PLUGIN_LIST(ROTARY_BUNDLE_PLUGIN_ROW, ROTARY_COMMA)};
#undef ROTARY_BUNDLE_PLUGIN_ROW
