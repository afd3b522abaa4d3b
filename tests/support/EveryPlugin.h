#pragma once

// Every plug-in of the bundle as a type, from the list the build writes
// (plugin/Identity.h), for typed tests:
//   TYPED_TEST_SUITE(Suite, EveryPlugin, PluginNames);   TypeParam: a PluginKind
//   TYPED_TEST_SUITE(Suite, EveryEngine, EngineNames);   TypeParam: its engine
// and KindOf<Design>, the plug-in of one design; KindOnPath<Kind, Path>, the
// same plug-in on one code path of its library, and withCodePath, which
// hands that kind to a function for a path given at run time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "plugin/CodePath.h"
#include "plugin/Designs.h"
#include "plugin/Identity.h"
#include "plugin/PluginInstance.h"

// One plug-in: its instance type, its descriptor and its short name, as a
// type named after its design (so that test names read ClassicDesignPlugin).
#define ROTARY_TEST_KIND(design, ports, id, nick, uri, name_, label, library, summary) \
    struct design##Plugin {                                                            \
        using Design = design;                                                          \
        using Plugin = PluginInstance<design, ports>;                                   \
        using Engine = typename Plugin::Engine;                                         \
        static const LV2_Descriptor* descriptor() { return pluginDescriptor<design>(); } \
        static constexpr const char* name = nick;                                       \
    };
ROTARY_PLUGIN_LIST(ROTARY_TEST_KIND, ROTARY_NOTHING)
#undef ROTARY_TEST_KIND

#define ROTARY_TEST_KIND_NAME(design, ports, id, nick, uri, name, label, library, summary) design##Plugin
#define ROTARY_TEST_ENGINE(design, ports, id, nick, uri, name, label, library, summary) CabinetEngine<design>
using EveryPlugin = ::testing::Types<ROTARY_PLUGIN_LIST(ROTARY_TEST_KIND_NAME, ROTARY_COMMA)>;
using EveryEngine = ::testing::Types<ROTARY_PLUGIN_LIST(ROTARY_TEST_ENGINE, ROTARY_COMMA)>;

template <class Design>
struct KindOfDesign;
#define ROTARY_TEST_KIND_OF(design, ports, id, nick, uri, name, label, library, summary) \
    template <>                                                                          \
    struct KindOfDesign<design> {                                                        \
        using type = design##Plugin;                                                     \
    };
ROTARY_PLUGIN_LIST(ROTARY_TEST_KIND_OF, ROTARY_NOTHING)
#undef ROTARY_TEST_KIND_OF
template <class Design>
using KindOf = typename KindOfDesign<Design>::type;

// Its descriptor is that of the path. Plugin stays the baseline's instance
// type, for its port list: a handle of another path is an instance of that
// path's own type, to be reached through the descriptor alone.
template <class Kind, CodePath Path>
struct KindOnPath : Kind {
    static const LV2_Descriptor* descriptor() { return pluginDescriptor<typename Kind::Design, Path>(); }
};

// f.template operator()<KindOnPath<Kind, path>>().
template <class Kind, class F>
decltype(auto) withCodePath(CodePath path, F&& f)
{
#if defined(ROTARY_X86_64_V3_PATH)
    if (path == CodePath::X86_64V3)
        return f.template operator()<KindOnPath<Kind, CodePath::X86_64V3>>();
#endif
    return f.template operator()<KindOnPath<Kind, CodePath::Baseline>>();
}

struct PluginNames {
    template <class Kind>
    static std::string GetName(int)
    {
        return Kind::name;
    }
};
struct EngineNames {
    template <class Engine>
    static std::string GetName(int)
    {
#define ROTARY_TEST_ENGINE_NAME(design, ports, id, nick, uri, name, label, library, summary) \
    if (std::is_same_v<Engine, CabinetEngine<design>>)                                      \
        return nick;
        ROTARY_PLUGIN_LIST(ROTARY_TEST_ENGINE_NAME, ROTARY_NOTHING)
#undef ROTARY_TEST_ENGINE_NAME
        return "?";
    }
};
