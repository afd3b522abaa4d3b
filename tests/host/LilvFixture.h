#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/BundlePlugins.h"

// The plug-in with this URI in a loaded world, or null.
inline const LilvPlugin* findPlugin(LilvWorld* world, const char* uri)
{
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return found;
}

// Every plug-in the world holds from the bundle that holds `member`.
inline std::vector<const LilvPlugin*> pluginsOfBundle(LilvWorld* world, const LilvPlugin* member)
{
    const LilvNode* bundle = lilv_plugin_get_bundle_uri(member);
    std::vector<const LilvPlugin*> found;
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    LILV_FOREACH (plugins, it, all) {
        const LilvPlugin* p = lilv_plugins_get(all, it);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle))
            found.push_back(p);
    }
    return found;
}

// The URIs of the plug-ins the build puts in the bundle.
inline std::set<std::string> builtPluginUris()
{
    std::set<std::string> uris;
    for (const BundlePlugin& p : kBundlePlugins)
        uris.insert(p.uri);
    return uris;
}

// A lilv world loaded from LV2_PATH, as a host loads it.
class LilvWorldFixture : public ::testing::Test {
protected:
    LilvWorld* world = nullptr;

    void SetUp() override
    {
        world = lilv_world_new();
        lilv_world_load_all(world);
    }
    void TearDown() override { lilv_world_free(world); }

    const LilvPlugin* find(const char* uri) const { return findPlugin(world, uri); }
};

// The same world with one plug-in of the bundle (the test's parameter) found
// by its URI.
class LilvFixture : public LilvWorldFixture, public ::testing::WithParamInterface<BundlePlugin> {
protected:
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        LilvWorldFixture::SetUp();
        plugin = find(GetParam().uri);
        ASSERT_NE(plugin, nullptr) << GetParam().uri << " not found on LV2_PATH";
    }
};
