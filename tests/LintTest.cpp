// The bundle description checked the way the community's LV2 linter checks
// a plug-in, through lilv as hosts read it. A faulty fixture bundle shows
// that each rule catches what it is for.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/Identity.h"

namespace {

// Makes URI nodes and owns them until it goes out of scope, so that lint() can create them inside
// call arguments without freeing each one. The world must outlive it.
struct Uris {
    LilvWorld* world;
    std::vector<LilvNode*> owned;
    LilvNode* make(const char* uri)
    {
        owned.push_back(lilv_new_uri(world, uri));
        // Callers hold the node itself and not a place in the vector, so later growth of the
        // vector does not disturb them.
        return owned.back();
    }
    explicit Uris(LilvWorld* w) : world(w) {}
    ~Uris()
    {
        for (LilvNode* n : owned)
            lilv_node_free(n);
    }
};

// A null node becomes an empty string, so missing values can be tested or put into a message
// without a separate check.
std::string str(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// The first value of `predicate` on `subject`, or null (the caller frees it).
LilvNode* get(LilvWorld* world, const LilvNode* subject, const LilvNode* predicate)
{
    // The null object is the wildcard: lilv looks for a triple with this subject and predicate and
    // returns its object.
    return lilv_world_get(world, subject, predicate, nullptr);
}

// Everything the linter would complain about, one line each.
std::vector<std::string> lint(LilvWorld* world, const LilvPlugin* plugin)
{
    // Faults are collected and not asserted, so one pass shows them all and the fixture test can
    // compare the full list. Whole plug-in rules come first, then the rules for each port.
    std::vector<std::string> findings;
    auto report = [&](const std::string& f) { findings.push_back(f); };
    Uris u(world);
    const LilvNode* self = lilv_plugin_get_uri(plugin);

    if (!lilv_plugin_verify(plugin))
        report("plug-in: lilv does not verify it");
    LilvNode* name = lilv_plugin_get_name(plugin);
    if (name == nullptr || str(name).empty())
        report("plug-in: no doap:name");
    lilv_node_free(name);

    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    // Despite its name, lilv_world_get_plugin_class returns the root class lv2:Plugin, the parent
    // of the specific classes.
    const LilvNode* base = lilv_plugin_class_get_uri(lilv_world_get_plugin_class(world));
    if (cls == nullptr || lilv_node_equals(lilv_plugin_class_get_uri(cls), base))
        report("plug-in: class is lv2:Plugin itself, not a more specific one");

    LilvNode* licence = get(world, self, u.make(LILV_NS_DOAP "license"));
    // A licence given as plain text counts as missing, because only a URI identifies it without
    // doubt.
    if (licence == nullptr || !lilv_node_is_uri(licence))
        report("plug-in: no doap:license URI");
    lilv_node_free(licence);

    LilvNode* author = lilv_plugin_get_author_name(plugin);
    if (author == nullptr)
        report("plug-in: no maintainer name, on the plug-in or its project");
    lilv_node_free(author);

    for (const char* which : {LV2_CORE__minorVersion, LV2_CORE__microVersion}) {
        // Keeps what follows the '#', so the URI ending in #minorVersion gives "minorVersion".
        // Without a '#', find returns npos, npos + 1 wraps to 0 and the whole URI is kept.
        const std::string label = std::string(which).substr(std::string(which).find('#') + 1);
        LilvNode* version = get(world, self, u.make(which));
        // The integer check comes first, so the parity test below never sees a missing or
        // non-numeric version. By LV2 convention an odd minor or micro number marks a development
        // version.
        if (version == nullptr || !lilv_node_is_int(version))
            report("plug-in: " + label + " missing or not an integer");
        else if (lilv_node_as_int(version) % 2 != 0)
            report("plug-in: odd " + label + " " + str(version) + " marks a development version");
        lilv_node_free(version);
    }

    // The null subject matches anything, so this collects each feature that the loaded data
    // declares as an lv2:Feature. A misspelt feature URI is then missing from the set.
    LilvNodes* known = lilv_world_find_nodes(world, nullptr, u.make(LILV_NS_RDF "type"), u.make(LV2_CORE__Feature));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH (nodes, it, required) {
        const LilvNode* f = lilv_nodes_get(required, it);
        if (!lilv_nodes_contains(known, f))
            report("plug-in: required feature <" + str(f) + "> is defined nowhere");
    }
    lilv_nodes_free(required);
    lilv_nodes_free(known);

    // Looked up once and used for each port in the loop, so it is freed only at the end.
    LilvNodes* properties =
        lilv_world_find_nodes(world, nullptr, u.make(LILV_NS_RDF "type"), u.make(LV2_CORE__PortProperty));
    LilvNode* control = u.make(LV2_CORE__ControlPort);
    LilvNode* input = u.make(LV2_CORE__InputPort);
    LilvNode* toggled = u.make(LV2_CORE__toggled);
    LilvNode* integer = u.make(LV2_CORE__integer);
    LilvNode* enumeration = u.make(LV2_CORE__enumeration);
    LilvNode* logarithmic = u.make(LV2_PORT_PROPS__logarithmic);
    LilvNode* unitPredicate = u.make(LV2_UNITS__unit);
    LilvNode* unitClass = u.make(LV2_UNITS__Unit);
    LilvNode* rdfType = u.make(LILV_NS_RDF "type");

    std::set<std::string> symbols;
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    if (count == 0)
        report("plug-in: lilv reads no ports");
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = str(lilv_port_get_symbol(plugin, port));
        const std::string where = "port " + std::to_string(i) + " '" + symbol + "': ";
        // insert reports false in second when the symbol is already there, so the fault lands on
        // the later port: with 'gain' on ports 2 and 3, port 3 is reported.
        if (!symbols.insert(symbol).second)
            report(where + "symbol used twice");
        LilvNode* portName = lilv_port_get_name(plugin, port);
        if (portName == nullptr)
            report(where + "no name");
        lilv_node_free(portName);

        LilvNodes* props = lilv_port_get_properties(plugin, port);
        LILV_FOREACH (nodes, it, props) {
            if (!lilv_nodes_contains(properties, lilv_nodes_get(props, it)))
                report(where + "port property <" + str(lilv_nodes_get(props, it)) + "> is defined nowhere");
        }
        lilv_nodes_free(props);

        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        LILV_FOREACH (nodes, it, units) {
            const LilvNode* unit = lilv_nodes_get(units, it);
            // Looks for a triple saying that the unit is a units:Unit. It holds for units from the
            // LV2 units vocabulary and for custom ones only if some loaded bundle defines them.
            if (!lilv_world_ask(world, unit, rdfType, unitClass))
                report(where + "unit <" + str(unit) + "> is not a units:Unit");
        }
        lilv_nodes_free(units);

        // Audio ports and outputs need no range, so the remaining rules apply to control inputs
        // only. No range node has been made yet, so leaving here leaks nothing.
        if (!lilv_port_is_a(plugin, port, control) || !lilv_port_is_a(plugin, port, input))
            continue;
        LilvNode* dflt = nullptr;
        LilvNode* min = nullptr;
        LilvNode* max = nullptr;
        // lilv hands over new nodes for the values it finds and leaves the others null, so all
        // three are freed below once their numbers are copied.
        lilv_port_get_range(plugin, port, &dflt, &min, &max);
        // Missing and non-numeric values both become NAN. Integers are accepted too, because a
        // bound written as 1 in Turtle is an integer and not a decimal.
        auto number = [](const LilvNode* n) {
            return n != nullptr && (lilv_node_is_float(n) || lilv_node_is_int(n)) ? lilv_node_as_float(n) : NAN;
        };
        const float lo = number(min);
        const float hi = number(max);
        const float d = number(dflt);
        lilv_node_free(dflt);
        lilv_node_free(min);
        lilv_node_free(max);
        if (std::isnan(lo) || std::isnan(hi) || std::isnan(d)) {
            report(where + "minimum, maximum or default missing");
            // Comparisons with NAN are false, so going on would give misleading results; such a
            // port gets this one finding and skips the rest.
            continue;
        }
        // Written as a negated chain so that it covers both sides: a default below the minimum and
        // one above the maximum.
        if (!(lo <= d && d <= hi))
            report(where + "default " + std::to_string(d) + " outside minimum to maximum");
        if (lilv_port_has_property(plugin, port, toggled) && (lo != 0.0f || hi != 1.0f || (d != 0.0f && d != 1.0f)))
            report(where + "toggled, but its range is not 0 to 1 with a default of 0 or 1");
        // A number equals its own floor only when it is whole: 3 passes, while 2.5 has floor 2 and
        // is reported.
        if (lilv_port_has_property(plugin, port, integer) &&
            (lo != std::floor(lo) || hi != std::floor(hi) || d != std::floor(d)))
            report(where + "integer, but a bound or the default is not a whole number");
        // The product is above 0 only if both bounds are non-zero and share a sign. 20 to 20000
        // passes; 0 to 20000 gives 0 and is reported, since a logarithmic scale cannot reach 0.
        if (lilv_port_has_property(plugin, port, logarithmic) && !(lo * hi > 0.0f))
            report(where + "logarithmic, but its bounds are not of one sign");

        // Null when the port has no scale points. The loop then runs zero times, and the free
        // below is guarded.
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // Values and labels are tracked apart, because two labels for one value and one label for
        // two values are separate faults.
        std::set<float> values;
        std::set<std::string> labels;
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* p = lilv_scale_points_get(points, it);
            const float v = lilv_node_as_float(lilv_scale_point_get_value(p));
            const std::string label = str(lilv_scale_point_get_label(p));
            if (!values.insert(v).second)
                report(where + "scale point value " + std::to_string(v) + " used twice");
            if (!labels.insert(label).second)
                report(where + "scale point label '" + label + "' used twice");
            if (v < lo || v > hi)
                report(where + "scale point '" + label + "' outside the range");
        }
        if (points)
            lilv_scale_points_free(points);
        // The default must equal a scale point exactly as a float. An enumeration without any
        // scale points is caught here too, since the set is then empty.
        if (lilv_port_has_property(plugin, port, enumeration) && values.count(d) == 0)
            report(where + "enumeration whose default is none of its scale points");
    }
    lilv_nodes_free(properties);
    return findings;
}

// Puts one finding on each line for the failure message; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

// Each test gets a world of its own, so the faulty bundle loaded in one test cannot show up in
// another.
class Lint : public ::testing::Test {
protected:
    LilvWorld* world = nullptr;
    void SetUp() override
    {
        world = lilv_world_new();
        lilv_world_load_all(world);
    }
    void TearDown() override { lilv_world_free(world); }

    // Returns null when no loaded bundle has the plug-in. The result belongs to the world and must
    // not be freed or used after TearDown.
    const LilvPlugin* find(const char* uri)
    {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return p;
    }
};

}  // namespace

TEST_F(Lint, TheBuiltBundleIsClean)
{
    const LilvPlugin* plugin = find(ROTARY_URI);
    // Must stop the test, because lint() uses the plug-in without a null check.
    ASSERT_NE(plugin, nullptr) << "plug-in not found on LV2_PATH";
    const std::vector<std::string> findings = lint(world, plugin);
    EXPECT_TRUE(findings.empty()) << joined(findings);

    // The bundle carries the version the build is made as.
    LilvNode* minor = lilv_new_uri(world, LV2_CORE__minorVersion);
    LilvNode* micro = lilv_new_uri(world, LV2_CORE__microVersion);
    LilvNode* m = lilv_world_get(world, lilv_plugin_get_uri(plugin), minor, nullptr);
    LilvNode* u = lilv_world_get(world, lilv_plugin_get_uri(plugin), micro, nullptr);
    // Guards the integer reads below, which need both version values to be present.
    ASSERT_TRUE(m && u);
    EXPECT_EQ(lilv_node_as_int(m), ROTARY_VERSION_MINOR);
    EXPECT_EQ(lilv_node_as_int(u), ROTARY_VERSION_PATCH);
    for (LilvNode* n : {minor, micro, m, u})
        lilv_node_free(n);
}

TEST_F(Lint, EachRuleCatchesItsFault)
{
    // Adds the faulty bundle to a world that already holds the LV2 specifications, which the rules
    // on features, properties and units look things up in.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, LINT_FIXTURE_BUNDLE);
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    const LilvPlugin* plugin = find("urn:tumbrel:test:faulty");
    ASSERT_NE(plugin, nullptr);
    const std::vector<std::string> findings = lint(world, plugin);

    // One fault each in the fixture.
    const std::vector<std::string> expected = {
        "class is lv2:Plugin itself",
        "no doap:license",
        "odd minorVersion 1",
        "odd microVersion 3",
        "required feature <urn:tumbrel:test:no-such-feature>",
        "port 3 'gain': symbol used twice",
        "port 2 'gain': default",
        "port 5 'cutoff': logarithmic",
        "port 6 'bypass': toggled",
        "port 7 'steps': integer",
        "port 8 'mode': scale point value 1.000000 used twice",
        "port 9 'mode2': enumeration whose default",
        "port 10 'distance': unit <urn:tumbrel:test:furlong>",
    };
    for (const std::string& e : expected) {
        // A search for part of the text is enough, so the expected entries leave out details such
        // as the printed default value.
        const bool found = std::any_of(findings.begin(), findings.end(),
                                       [&](const std::string& f) { return f.find(e) != std::string::npos; });
        EXPECT_TRUE(found) << "missed: " << e << "\nfound:\n" << joined(findings);
    }
    // The loop above finds missed faults; the equal count finds extra ones. With 13 entries
    // expected, a rule that fires on a port it should accept gives 14 and fails.
    EXPECT_EQ(findings.size(), expected.size()) << joined(findings);
}
