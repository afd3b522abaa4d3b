#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include "plugin/Identity.h"

// A lilv world loaded from LV2_PATH, as a host loads it, with the plug-in
// found by its URI.
class LilvFixture : public ::testing::Test {
protected:
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, ROTARY_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin, nullptr) << "plug-in not found on LV2_PATH";
    }
    void TearDown() override { lilv_world_free(world); }
};
