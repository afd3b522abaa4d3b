// Loads the built bundle the way a host does: through lilv, from LV2_PATH.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/urid/urid.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/ControlTable.h"
#include "tests/host/LilvFixture.h"

namespace {

// Checks the built bundle through what lilv reads from it. The LilvBundle tests take the bundle as
// a whole: which plug-ins and libraries it holds, and whether the other plug-ins begin with the
// ports of kBundlePlugins[0], compared as text made by describePort. The LilvHost tests run once
// per entry of kBundlePlugins: they hold the port data lilv reads against the compiled port list,
// then instantiate the plug-in and play a tone through it. The fixture's SetUp loads a fresh world
// for every test, so plug-in and port pointers must not be kept past the test that found them.
class LilvHost : public LilvFixture {
protected:
    bool is(const LilvPort* port, const char* classUri)
    {
        LilvNode* c = lilv_new_uri(world, classUri);
        const bool result = lilv_port_is_a(plugin, port, c);
        lilv_node_free(c);
        return result;
    }
};

INSTANTIATE_TEST_SUITE_P(EachPlugin, LilvHost, ::testing::ValuesIn(kBundlePlugins), BundlePluginName());

// Gives a missing value a printable form, so that it can be compared like a present one: a port
// without a default reads "default (none)". The node is left to its owner to free.
std::string str(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : "(none)"; }

// The sorted values of `predicate` on a node of the world.
std::string valuesOf(LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    LilvNode* p = lilv_new_uri(world, predicate);
    // The null object is a wildcard: any value of the predicate on this subject matches.
    LilvNodes* values = lilv_world_find_nodes(world, subject, p, nullptr);
    lilv_node_free(p);
    // The set puts the values in string order and drops repeats, so two subjects compare equal
    // whatever order the world lists their statements in. Values b and a give " a b"; no value
    // gives an empty string.
    std::set<std::string> sorted;
    LILV_FOREACH (nodes, it, values)
        sorted.insert(str(lilv_nodes_get(values, it)));
    lilv_nodes_free(values);
    std::string all;
    for (const std::string& v : sorted)
        all += " " + v;
    return all;
}

// Everything a host reads about one port, one line per item. Its group is
// told by what the group says (symbol, label, kind), not by its URI, which
// is the plug-in's own.
std::string describePort(LilvWorld* world, const LilvPlugin* plugin, uint32_t index)
{
    // The text is compared whole, so whatever is added here becomes something in which the
    // plug-ins must agree. Anything that rightly differs between them, such as a URI of their own,
    // has to stay out.
    std::ostringstream d;
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    // An index past the last port gives a text instead of a null pointer passed on to the calls
    // below.
    if (port == nullptr)
        return "no port " + std::to_string(index);
    const LilvNode* node = lilv_port_get_node(plugin, port);
    d << "index " << lilv_port_get_index(plugin, port) << "\n";
    d << "symbol " << str(lilv_port_get_symbol(plugin, port)) << "\n";
    // The name comes as a new node that the caller frees, unlike the symbol above, which stays the
    // port's own.
    LilvNode* name = lilv_port_get_name(plugin, port);
    d << "name " << str(name) << "\n";
    lilv_node_free(name);
    // These are read straight from the world by predicate. A predicate without values still writes
    // its line, so a unit present on one plug-in and absent on the other shows up as a difference.
    for (const char* predicate : {LV2_CORE_PREFIX "shortName", LILV_NS_RDFS "comment", LV2_CORE__designation,
                                  LV2_UNITS__unit, LV2_CORE__portProperty, LILV_NS_RDF "type"})
        d << predicate << valuesOf(world, node, predicate) << "\n";
    // lilv hands back new nodes here and leaves null where the data has no such value, as on an
    // audio port. str prints that null and lilv_node_free accepts it.
    LilvNode *dflt = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &dflt, &min, &max);
    d << "range " << str(min) << " to " << str(max) << ", default " << str(dflt) << "\n";
    for (LilvNode* n : {dflt, min, max})
        lilv_node_free(n);
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    // Sorted for the same reason as in valuesOf: the order in which lilv returns scale points
    // carries no meaning. The strings are copies, so they outlast the collection freed below.
    std::set<std::string> named;
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* p = lilv_scale_points_get(points, it);
        named.insert(str(lilv_scale_point_get_value(p)) + " = " + str(lilv_scale_point_get_label(p)));
    }
    lilv_scale_points_free(points);
    for (const std::string& p : named)
        d << "scale point " << p << "\n";
    LilvNode* groupPredicate = lilv_new_uri(world, LV2_PORT_GROUPS__group);
    // Null when the port is in no group. Then no group line is written, which differs from the
    // text of a port that has one.
    LilvNode* group = lilv_world_get(world, node, groupPredicate, nullptr);
    lilv_node_free(groupPredicate);
    if (group != nullptr)
        for (const char* predicate : {LV2_CORE__symbol, LILV_NS_RDFS "label", LILV_NS_RDF "type"})
            d << "group " << predicate << valuesOf(world, group, predicate) << "\n";
    lilv_node_free(group);
    return d.str();
}

// Not parameterised, since these tests compare the plug-ins with one another.
class LilvBundle : public LilvWorldFixture {};

}  // namespace

// The bundle holds every plug-in of the build and nothing else, each in its
// own library: a host that loads one loads no code of the other.
TEST_F(LilvBundle, EachPluginIsBoundToItsOwnLibrary)
{
    const LilvPlugin* first = find(kBundlePlugins[0].uri);
    ASSERT_NE(first, nullptr);
    // The first plug-in's bundle is the yardstick: the others must report the same one, and
    // pluginsOfBundle later lists what else is in it.
    const std::string bundle = str(lilv_plugin_get_bundle_uri(first));
    std::set<std::string> found, libraries;
    for (const BundlePlugin& p : kBundlePlugins) {
        SCOPED_TRACE(p.uri);
        const LilvPlugin* plugin = find(p.uri);
        ASSERT_NE(plugin, nullptr) << "not found on LV2_PATH";
        EXPECT_EQ(str(lilv_plugin_get_bundle_uri(plugin)), bundle);
        const std::string library = str(lilv_plugin_get_library_uri(plugin));
        // The file name is appended directly, which relies on the bundle URI ending in a slash.
        EXPECT_EQ(library, bundle + p.library);
        libraries.insert(library);
    }
    // Two plug-ins naming the same library would leave one entry in the set, so its size falls
    // below the number of plug-ins.
    EXPECT_EQ(libraries.size(), std::size(kBundlePlugins)) << "two plug-ins share a library";
    // The loop above shows that no built plug-in is missing. Comparing the sets also catches a
    // plug-in in the bundle that the build list does not have.
    for (const LilvPlugin* p : pluginsOfBundle(world, first))
        found.insert(str(lilv_plugin_get_uri(p)));
    EXPECT_EQ(found, builtPluginUris());
}

// A host can swap one plug-in for the other in place, keeping connections,
// automation and saved values, only when every port of the cabinet is the
// same: index, symbol, names, kind, range, default, unit, properties, scale
// points and group. The classic plug-in has the cabinet's ports alone; a
// plug-in's own ports come after them.
TEST_F(LilvBundle, EveryPluginHasTheCabinetsPortsFirst)
{
    const LilvPlugin* reference = find(kBundlePlugins[0].uri);
    ASSERT_NE(reference, nullptr);
    const uint32_t ports = lilv_plugin_get_num_ports(reference);
    // Both the bundle's data and the compiled table must give the reference exactly the cabinet's
    // ports. That makes the loop below cover the whole cabinet and nothing more.
    ASSERT_EQ(ports, kCabinetPorts.size());
    ASSERT_EQ(kBundlePlugins[0].portCount, kCabinetPorts.size());
    // What is compared is there to compare: a control with a unit and
    // scale points, and an output in a group.
    EXPECT_NE(describePort(world, reference, kCabinetPorts.index("crossover")).find(LV2_UNITS__hz), std::string::npos);
    EXPECT_NE(describePort(world, reference, kCabinetPorts.index("speed")).find("scale point 2 = Fast"), std::string::npos);
    EXPECT_NE(describePort(world, reference, kCabinetPorts.index("out_mic1")).find(LV2_PORT_GROUPS__StereoGroup), std::string::npos);
    // Starts at 1 because entry 0 is the reference itself.
    for (std::size_t i = 1; i < std::size(kBundlePlugins); ++i) {
        SCOPED_TRACE(kBundlePlugins[i].uri);
        const LilvPlugin* other = find(kBundlePlugins[i].uri);
        ASSERT_NE(other, nullptr);
        // At least as many, not equal: ports after the cabinet's belong to the plug-in and are not
        // compared.
        ASSERT_GE(lilv_plugin_get_num_ports(other), ports);
        for (uint32_t p = 0; p < ports; ++p)
            EXPECT_EQ(describePort(world, other, p), describePort(world, reference, p)) << "port " << p;
    }
}

TEST_P(LilvHost, PortsAreThoseOfThePortList)
{
    const std::span<const PortSpec> list = GetParam().ports();
    // Has to stop the test on a mismatch: lilv writes one float per port of the plug-in into the
    // arrays below, which are sized by the list.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), list.size());
    std::vector<float> minimum(list.size()), maximum(list.size()), defaults(list.size());
    // Ports without a range get NaN, so the values are compared for control ports alone.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    bool midi = false;
    for (uint32_t p = 0; p < list.size(); ++p) {
        const PortSpec& row = list[p];
        SCOPED_TRACE(row.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), row.symbol);
        // Any kind not named here is expected to be an output.
        const bool input = row.kind == PortKind::AudioIn || row.kind == PortKind::ControlIn || row.kind == PortKind::AtomIn;
        EXPECT_TRUE(is(port, input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
        // A row that is neither audio nor control is expected to be an atom port.
        EXPECT_TRUE(is(port, row.isAudio() ? LV2_CORE__AudioPort
                             : row.isControl() ? LV2_CORE__ControlPort
                                               : LV2_ATOM__AtomPort));
        if (row.isControl()) {
            // Compared exactly: the number in the bundle's data must convert to the same float as
            // the one in the table.
            EXPECT_EQ(minimum[p], row.minimum);
            EXPECT_EQ(maximum[p], row.maximum);
            EXPECT_EQ(defaults[p], row.defaultValue);
        }
        if (row.kind == PortKind::AtomIn) {
            midi = true;
            LilvNode* midiEvent = lilv_new_uri(world, LV2_MIDI__MidiEvent);
            EXPECT_TRUE(lilv_port_supports_event(plugin, port, midiEvent));
            lilv_node_free(midiEvent);
        }
    }
    // A host without a URID map still runs the plug-in, without MIDI.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNode* map = lilv_new_uri(world, LV2_URID__map);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    // Checked both ways: a plug-in with an atom input must list the URID map as optional, and one
    // without must not list it.
    EXPECT_EQ(lilv_nodes_contains(optional, map), midi);
    lilv_nodes_free(optional);
    lilv_node_free(map);
}

TEST_P(LilvHost, InstantiatesAndRunsAtHostRates)
{
    for (double rate : {44100.0, 96000.0}) {
        // No features are passed, which fits the check above that the plug-in requires none.
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        ASSERT_NE(instance, nullptr) << rate;
        const std::size_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(ports), maximum(ports), values(ports);
        // The defaults land in values, which then serves as the memory behind the control ports.
        // The ports keep pointers into it, so it must not be resized while the instance runs.
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), values.data());
        values[kCabinetPorts.index("speed")] = 2.0f;  // Fast
        std::vector<float> in(512), out1(512), out2(512);
        lilv_instance_connect_port(instance, kCabinetPorts.index("in"), in.data());
        lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic1"), out1.data());
        lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic2"), out2.data());
        // Ports that a plug-in has after the cabinet's stay unconnected, so run has to cope with
        // that here.
        for (uint32_t p = kFirstCabinetControl; p < kCabinetPorts.size(); ++p)
            lilv_instance_connect_port(instance, p, &values[p]);
        lilv_instance_activate(instance);
        double energy = 0.0;
        // 200 blocks of 512 are 102400 samples, about 2.3 s at 44100 Hz and 1.1 s at 96000 Hz.
        for (int block = 0; block < 200; ++block) {
            for (std::size_t n = 0; n < in.size(); ++n)
                in[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * 3000.0 * (block * 512.0 + n) / rate));
            lilv_instance_run(instance, static_cast<uint32_t>(in.size()));
            for (std::size_t n = 0; n < in.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out1[n]) && std::isfinite(out2[n]));
                energy += out1[n] * out1[n] + out2[n] * out2[n];
            }
        }
        // The mean square per sample over both outputs. The input sine of amplitude 0.5 has 0.5 *
        // 0.5 / 2 = 0.125, so the limit lies about 11 dB below it.
        EXPECT_GT(energy / (200 * 512 * 2), 0.01) << rate;  // the tone comes through
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}
