/*
 * Lets one typed test body run on both engines, each run labelled by engine.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"

// Typed tests over both engines: TYPED_TEST_SUITE(Suite, BothEngines, EngineNames).
using BothEngines = ::testing::Types<ClassicEngine, StudioEngine>;
struct EngineNames {
    template <class E>
    static std::string GetName(int)
    {
        // Any type other than StudioEngine is named classic, so a third engine would be too.
        return std::is_same_v<E, StudioEngine> ? "studio" : "classic";
    }
};
