#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include "tests/BundlePlugins.h"

// The plug-in with this URI in a loaded world, or null.
inline const LilvPlugin* findPlugin(LilvWorld* world, const char* uri)
{
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return found;
}

// A lilv world loaded from LV2_PATH, as a host loads it, with one plug-in of
// the bundle (the test's parameter) found by its URI.
class LilvFixture : public ::testing::TestWithParam<BundlePlugin> {
protected:
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        world = lilv_world_new();
        lilv_world_load_all(world);
        plugin = find(GetParam().uri);
        ASSERT_NE(plugin, nullptr) << GetParam().uri << " not found on LV2_PATH";
    }
    void TearDown() override { lilv_world_free(world); }

    const LilvPlugin* find(const char* uri) const { return findPlugin(world, uri); }
};
