#pragma once

// Every plug-in of the bundle as a type, from the list the build writes
// (plugin/Identity.h), for typed tests:
//   TYPED_TEST_SUITE(Suite, EveryPlugin, PluginNames);   TypeParam: a PluginKind
//   TYPED_TEST_SUITE(Suite, EveryEngine, EngineNames);   TypeParam: its engine
// and KindOf<Design>, the plug-in of one design.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "plugin/Designs.h"
#include "plugin/Identity.h"
#include "plugin/PluginInstance.h"

// A name as a template argument.
template <std::size_t N>
struct FixedName {
    char text[N];
    constexpr FixedName(const char (&s)[N]) { std::copy(s, s + N, text); }
};

// One plug-in: its instance type, its descriptor and its short name.
template <class Design, const auto& Ports, FixedName Nick>
struct PluginKind {
    using Plugin = PluginInstance<Design, Ports>;
    using Engine = typename Plugin::Engine;
    static const LV2_Descriptor* descriptor() { return pluginDescriptor<Design>(); }
    static constexpr const char* name = Nick.text;
};

#define ROTARY_TEST_KIND(design, ports, id, nick, uri, name, label, library, summary) PluginKind<design, ports, nick>
#define ROTARY_TEST_ENGINE(design, ports, id, nick, uri, name, label, library, summary) CabinetEngine<design>

using EveryPlugin = ::testing::Types<ROTARY_PLUGIN_LIST(ROTARY_TEST_KIND, ROTARY_COMMA)>;
using EveryEngine = ::testing::Types<ROTARY_PLUGIN_LIST(ROTARY_TEST_ENGINE, ROTARY_COMMA)>;

template <class Design>
struct KindOfDesign;
#define ROTARY_TEST_KIND_OF(design, ports, id, nick, uri, name, label, library, summary) \
    template <>                                                                          \
    struct KindOfDesign<design> {                                                        \
        using type = PluginKind<design, ports, nick>;                                    \
    };
ROTARY_PLUGIN_LIST(ROTARY_TEST_KIND_OF, ROTARY_NOTHING)
template <class Design>
using KindOf = typename KindOfDesign<Design>::type;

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
