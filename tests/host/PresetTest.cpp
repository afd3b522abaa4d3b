// The factory presets as a host sees them: found through lilv as resources
// related to each plug-in of the bundle, loaded as lilv states and restored
// onto an instance. Every preset is for every plug-in, so a song keeps its
// sound when one plug-in is swapped for the other; a plug-in with controls
// of its own gets its own resource of each preset, which sets those too.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/ControlTable.h"
#include "plugin/Presets.h"
#include "tests/host/LilvFixture.h"
#include "tests/support/Measure.h"
#include "tools/UridMap.h"

namespace {

// Checks the factory presets by following a host's steps. For each plug-in the Presets fixture
// finds the related preset resources, loads them into the world and keeps their URIs; load then
// turns a URI into a lilv state, which works only after that. One test has lilv pass a state's
// values to collect, which gathers them in a Restored, and holds them against the port list and
// the ranges and scale points lilv reports. The other restores each state into the control values
// of a new instance and plays a tone through it.
struct Restored {
    UridMap* urids;
    std::map<std::string, float> values;
    std::vector<std::string> problems;
};

// Called by lilv for the port values of a state, with data pointing to a Restored. A value of
// another type or size is noted as a problem and not read, because its bytes need not be a float.
void collect(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    Restored& r = *static_cast<Restored*>(data);
    // Type ids mean something only within one map, so urids must be the map the state was loaded
    // with.
    if (type == (*r.urids)(LV2_ATOM__Float) && size == sizeof(float))
        r.values[symbol] = *static_cast<const float*>(value);
    else
        r.problems.push_back(std::string(symbol) + " is not a float");
}

class Presets : public LilvFixture {
protected:
    UridMap urids;
    // Kept as strings because the nodes they come from are freed at the end of SetUp.
    std::vector<std::string> uris;

    void SetUp() override
    {
        LilvFixture::SetUp();
        // A failed assertion in the base SetUp returns from that function alone. Without this
        // check the code below would go on with a null plugin.
        if (HasFatalFailure())
            return;
        LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
        LILV_FOREACH (nodes, it, related) {
            // Finding a preset does not bring in its contents. This reads the files the resource
            // refers to, with the label and port values that load needs.
            lilv_world_load_resource(world, lilv_nodes_get(related, it));
            uris.push_back(lilv_node_as_uri(lilv_nodes_get(related, it)));
        }
        lilv_nodes_free(related);
        lilv_node_free(presetClass);
    }

    // The caller owns the state and frees it with lilv_state_free. Null means lilv could not build
    // one, so callers check before use.
    LilvState* load(const std::string& uri)
    {
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        LilvState* state = lilv_state_new_from_world(world, &urids.map, node);
        lilv_node_free(node);
        return state;
    }
};

INSTANTIATE_TEST_SUITE_P(EachPlugin, Presets, ::testing::ValuesIn(kBundlePlugins), BundlePluginName());

}  // namespace

// Each preset is named, meant for every plug-in of the bundle, and sets
// every control to a value the control accepts, so that loading it gives the
// same sound whatever was loaded before.
TEST_P(Presets, EachSetsEveryControlInsideItsRange)
{
    // Every preset for this plug-in, the shared ones and its own.
    std::size_t own = 0;
    // Counts from the compiled table how many presets this plug-in should have. An empty appliesTo
    // means every plug-in; otherwise the plug-in's id must be in the list.
    for (const Preset& p : kPresets) {
        bool applies = p.appliesTo.empty();
        for (std::string_view id : p.appliesTo)
            applies = applies || id == GetParam().id;
        own += applies ? 1 : 0;
    }
    // The bundle's data and the table must agree in number, so a preset missing from the data, or
    // left there after leaving the table, fails here.
    ASSERT_EQ(uris.size(), own);
    ASSERT_GE(own, 6u);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
    LilvNode* enumeration = lilv_new_uri(world, LV2_CORE__enumeration);
    LilvNode* appliesToPredicate = lilv_new_uri(world, LV2_CORE__appliesTo);

    // Both sets live across the loop over presets, so a second insert of the same label or the
    // same settings reports a repeat.
    std::set<std::string> labels;
    std::set<std::vector<float>> settings;
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        LilvState* state = load(uri);
        ASSERT_NE(state, nullptr);
        // A state without a label gives null, from which a std::string cannot be built, so it
        // becomes an empty string and fails the next check.
        const std::string label = lilv_state_get_label(state) ? lilv_state_get_label(state) : "";
        EXPECT_FALSE(label.empty());
        EXPECT_TRUE(labels.insert(label).second) << "two presets called " << label;
        std::set<std::string> appliesTo, bundle;
        LilvNode* preset = lilv_new_uri(world, uri.c_str());
        LilvNodes* plugins = lilv_world_find_nodes(world, preset, appliesToPredicate, nullptr);
        LILV_FOREACH (nodes, it, plugins)
            appliesTo.insert(lilv_node_as_uri(lilv_nodes_get(plugins, it)));
        lilv_nodes_free(plugins);
        lilv_node_free(preset);
        // The plug-ins with the same input controls as this one share the
        // resource.
        const auto inputs = [](const BundlePlugin& p) {
            // Symbols in port order, so two plug-ins match when they have the same input controls
            // in the same order. Audio, atom and output ports do not count.
            std::vector<std::string> symbols;
            for (const PortSpec& row : p.ports())
                if (row.kind == PortKind::ControlIn)
                    symbols.emplace_back(row.symbol);
            return symbols;
        };
        // The plug-in under test matches itself, so the expected set is never empty.
        for (const BundlePlugin& p : kBundlePlugins)
            if (inputs(p) == inputs(GetParam()))
                bundle.insert(p.uri);
        EXPECT_EQ(appliesTo, bundle);
        // A state names one plug-in as its own even when the resource is shared, so it may be
        // another one of the sharing group.
        EXPECT_EQ(bundle.count(lilv_node_as_uri(lilv_state_get_plugin_uri(state))), 1u);

        // Made anew for each preset; values left from the one before would hide a control that
        // this one does not set.
        Restored restored{&urids, {}, {}};
        lilv_state_emit_port_values(state, collect, &restored);
        lilv_state_free(state);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(restored.problems.empty()) << restored.problems.front();
        // Works together with the lookup in the loop below: that finds controls without a value,
        // and the equal count then leaves no room for values whose symbol is no input control.
        EXPECT_EQ(restored.values.size(), GetParam().count(PortKind::ControlIn))
            << "a preset that leaves controls as they were";

        // Filled in port order, so that the vectors of two presets can be compared element by
        // element.
        std::vector<float> setting;
        for (uint32_t p = 0; p < GetParam().portCount; ++p) {
            const PortSpec& row = GetParam().ports()[p];
            if (row.kind != PortKind::ControlIn)
                continue;
            const auto found = restored.values.find(std::string(row.symbol));
            if (found == restored.values.end()) {
                ADD_FAILURE() << label << " does not set " << row.symbol;
                continue;
            }
            const float v = found->second;
            setting.push_back(v);
            // The player's controls at their defaults: a preset neither
            // bypasses nor deafens the MIDI input.
            if (ports::isPlayerPort(row.symbol)) {
                EXPECT_EQ(v, row.defaultValue) << label << ": " << row.symbol;
            }
            // Held against the range lilv read from the bundle, which is the one a host sees,
            // rather than the one in the table.
            EXPECT_GE(v, minimum[p]) << label << ": " << row.symbol;
            EXPECT_LE(v, maximum[p]) << label << ": " << row.symbol;
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            if (lilv_port_has_property(plugin, port, toggled)) {
                // Stricter than the range: 0.5 lies between 0 and 1 but is no switch position.
                EXPECT_TRUE(v == 0.0f || v == 1.0f) << label << ": " << row.symbol << " is a switch";
            }
            if (lilv_port_has_property(plugin, port, enumeration)) {
                // Also stricter than the range: with points at 0, 1 and 2, a value of 1.5 would
                // pass the limits above and fail here.
                bool named = false;
                LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
                LILV_FOREACH (scale_points, it, points)
                    named |= lilv_node_as_float(lilv_scale_point_get_value(lilv_scale_points_get(points, it))) == v;
                lilv_scale_points_free(points);
                EXPECT_TRUE(named) << label << ": " << row.symbol << " = " << v << " is none of its named values";
            }
        }
        // Presets count as repeats when all their values are equal, even under different labels.
        EXPECT_TRUE(settings.insert(setting).second) << label << " repeats another preset";
    }
    lilv_node_free(toggled);
    lilv_node_free(enumeration);
    lilv_node_free(appliesToPredicate);
}

// Restored the way a host restores a preset, each one reaches the instance's
// control ports and the plug-in plays finite audio with it.
TEST_P(Presets, RestoreOntoAnInstanceAndPlay)
{
    // With no presets the loop would not run and the test would pass without checking anything.
    ASSERT_FALSE(uris.empty());
    const double rate = 48000.0;
    const std::vector<float> tone = sine(3000.0, rate, 48000, 0.5);
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        ASSERT_NE(instance, nullptr);
        const std::size_t ports = GetParam().portCount;
        std::vector<float> minimum(ports), maximum(ports), controls(ports);
        // The controls start at their defaults and the preset then writes over them. The vector is
        // indexed by port number, and entries of ports without a range are not connected.
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), controls.data());

        // Carries what the callback needs through lilv's void pointer: a lambda passed as a C
        // function pointer cannot capture.
        struct Target {
            const LilvPlugin* plugin;
            LilvWorld* world;
            std::vector<float>* controls;
            int written;
        } target{plugin, world, &controls, 0};
        LilvState* state = load(uri);
        ASSERT_NE(state, nullptr);
        lilv_state_restore(
            state, instance,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                Target& t = *static_cast<Target*>(data);
                LilvNode* s = lilv_new_string(t.world, symbol);
                // A state knows ports by symbol while controls is indexed by port number, so the
                // symbol is looked up first. A symbol the plug-in does not have gives null and is
                // skipped.
                const LilvPort* port = lilv_plugin_get_port_by_symbol(t.plugin, s);
                lilv_node_free(s);
                // The size alone is checked here; the previous test covers the type through
                // collect.
                if (port != nullptr && size == sizeof(float)) {
                    (*t.controls)[lilv_port_get_index(t.plugin, port)] = *static_cast<const float*>(value);
                    // Counts only values that reached a port, so the check after the restore
                    // notices skipped ones.
                    ++t.written;
                }
            },
            &target, 0, nullptr);
        lilv_state_free(state);
        EXPECT_EQ(target.written, static_cast<int>(GetParam().count(PortKind::ControlIn)));

        // A copy, because connect_port takes a pointer to writable memory and tone is const.
        std::vector<float> in(tone), out1(in.size()), out2(in.size());
        lilv_instance_connect_port(instance, kCabinetPorts.index("in"), in.data());
        lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic1"), out1.data());
        lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic2"), out2.data());
        // Includes the controls a plug-in has beyond the cabinet's. The ports point into controls,
        // which must keep its size until the instance is freed.
        for (uint32_t p = 0; p < ports; ++p)
            if (GetParam().ports()[p].isControl())
                lilv_instance_connect_port(instance, p, &controls[p]);
        lilv_instance_activate(instance);
        // Moves the audio ports on by 480 frames, 10 ms at this rate, between runs; the control
        // ports stay where they are. The length must be a multiple of 480, or the last run would
        // go past the ends: 48000 samples make 100 runs.
        for (std::size_t at = 0; at < in.size(); at += 480) {
            lilv_instance_connect_port(instance, kCabinetPorts.index("in"), in.data() + at);
            lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic1"), out1.data() + at);
            lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic2"), out2.data() + at);
            lilv_instance_run(instance, 480);
        }
        lilv_instance_free(instance);
        double energy = 0.0;
        for (std::size_t n = 0; n < in.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out1[n]) && std::isfinite(out2[n])) << n;
            energy += static_cast<double>(out1[n]) * out1[n] + static_cast<double>(out2[n]) * out2[n];
        }
        // The mean square over both outputs, hence twice the number of samples.
        EXPECT_GT(energy / (2.0 * in.size()), 0.01) << "the preset should not silence the tone";
    }
}
