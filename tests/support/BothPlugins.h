#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Lv2Harness.h"

// Typed tests over both plug-ins: TYPED_TEST_SUITE(Suite, BothPlugins, PluginNames).
using BothPlugins = ::testing::Types<ClassicKind, StudioKind>;
struct PluginNames {
    template <class Kind>
    static std::string GetName(int)
    {
        return Kind::name;
    }
};

// A fixture whose TypeParam is the plug-in, its harness Harness.
template <class Kind>
class EachPlugin : public ::testing::Test {
public:
    using Harness = Lv2HarnessOf<Kind>;
};
