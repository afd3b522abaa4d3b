#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "plugin/BundlePlugins.h"

// Every plug-in of the built bundle as a host finds it, for tests
// parameterised over them:
//   INSTANTIATE_TEST_SUITE_P(EachPlugin, Suite, ::testing::ValuesIn(kBundlePlugins), BundlePluginName());

// How GoogleTest shows the parameter (and so how CTest names the test).
inline void PrintTo(const BundlePlugin& p, std::ostream* os) { *os << p.id; }

struct BundlePluginName {
    std::string operator()(const ::testing::TestParamInfo<BundlePlugin>& info) const
    {
        std::string name = info.param.id;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    }
};
