// The bundle description checked the way the community's LV2 linter checks
// a plug-in, through lilv as hosts read it. A faulty fixture bundle shows
// that each rule catches what it is for.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/host/LilvFixture.h"

namespace {

// Owner of the nodes lint() makes from URIs. They stay valid until this object goes out of scope,
// so it must be destroyed while the world it points to still exists.
struct Uris {
    LilvWorld* world;
    std::vector<LilvNode*> owned;
    // The returned pointer is borrowed: the caller must not free it, as the destructor does. Each
    // call adds another node, even for a URI asked for before.
    LilvNode* make(const char* uri)
    {
        owned.push_back(lilv_new_uri(world, uri));
        return owned.back();
    }
    explicit Uris(LilvWorld* w) : world(w) {}
    ~Uris()
    {
        for (LilvNode* n : owned)
            lilv_node_free(n);
    }
};

// A null node becomes an empty string, so a rule can test for emptiness or build a message without
// checking first. The node stays the caller's to free.
std::string str(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// Macros rather than constants, so that a string literal written after them is joined to them at
// compile time, as in MODGUI_NS "gui".
#define MOD_NS "http://moddevices.com/ns/mod#"
#define MODGUI_NS "http://moddevices.com/ns/modgui#"

// Longest names a pedalboard shows whole (its device screen cuts the rest).
constexpr size_t kMaxShortName = 16;
constexpr size_t kMaxBrand = 11;
constexpr size_t kMaxLabel = 16;

// Characters, not bytes, as a screen counts them.
size_t characters(const std::string& s)
{
    // In UTF-8 every byte after the first of a character has 10 as its top bits. An e with an
    // acute accent is C3 A9: C3 & C0 gives C0 and is counted, A9 & C0 gives 80 and is not, so the
    // two bytes count as one.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first value of `predicate` on `subject`, or null (the caller frees it).
LilvNode* get(LilvWorld* world, const LilvNode* subject, const LilvNode* predicate)
{
    // The null object is the wildcard of the triple pattern: lilv returns a node for what stands
    // in that place.
    return lilv_world_get(world, subject, predicate, nullptr);
}

// Everything the linter would complain about, one line each.
std::vector<std::string> lint(LilvWorld* world, const LilvPlugin* plugin)
{
    // Findings are collected rather than stopping at the first, so one run shows them all.
    // EachRuleCatchesItsFault searches for pieces of these texts, so a reworded message needs its
    // entry there changed too.
    std::vector<std::string> findings;
    auto report = [&](const std::string& f) { findings.push_back(f); };
    // Nodes made through u last until lint() returns and are never freed by hand below. Nodes that
    // come from get() or from most lilv getters are freed one by one after their rule.
    Uris u(world);
    const LilvNode* self = lilv_plugin_get_uri(plugin);

    if (!lilv_plugin_verify(plugin))
        report("plug-in: lilv does not verify it");
    LilvNode* name = lilv_plugin_get_name(plugin);
    if (name == nullptr || str(name).empty())
        report("plug-in: no doap:name");
    // lilv_node_free accepts null, so the value is released the same way whether or not the rule
    // found something.
    lilv_node_free(name);

    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    // lilv's root of all plug-in classes, lv2:Plugin. A plug-in that has only this class tells a
    // host nothing about where to list it.
    const LilvNode* base = lilv_plugin_class_get_uri(lilv_world_get_plugin_class(world));
    if (cls == nullptr || lilv_node_equals(lilv_plugin_class_get_uri(cls), base))
        report("plug-in: class is lv2:Plugin itself, not a more specific one");

    // A licence written as a plain string counts as missing: only a URI node passes.
    LilvNode* licence = get(world, self, u.make(LILV_NS_DOAP "license"));
    if (licence == nullptr || !lilv_node_is_uri(licence))
        report("plug-in: no doap:license URI");
    lilv_node_free(licence);

    LilvNode* author = lilv_plugin_get_author_name(plugin);
    if (author == nullptr)
        report("plug-in: no maintainer name, on the plug-in or its project");
    lilv_node_free(author);
    LilvNode* email = lilv_plugin_get_author_email(plugin);
    if (email == nullptr)
        report("plug-in: no maintainer e-mail (foaf:mbox), on the plug-in or its project");
    lilv_node_free(email);

    LilvNode* shortdesc = get(world, self, u.make(LILV_NS_DOAP "shortdesc"));
    if (shortdesc == nullptr || str(shortdesc).empty())
        report("plug-in: no doap:shortdesc");
    lilv_node_free(shortdesc);

    // What a pedalboard shows for the plug-in: brand and label.
    std::map<std::string, std::string> shown;
    // The limits are inclusive: a brand of 11 characters passes and one of 12 is reported. The
    // fixture's 'Tumbrel Audio Works' has 19.
    for (const auto& [what, longest] : {std::pair<const char*, size_t>{"brand", kMaxBrand}, {"label", kMaxLabel}}) {
        LilvNode* value = get(world, self, u.make((std::string(MOD_NS) + what).c_str()));
        // Kept for the comparison with the pedal face further down. A missing value is stored as
        // an empty string, which switches that comparison off.
        shown[what] = str(value);
        if (value == nullptr)
            report(std::string("plug-in: no mod:") + what);
        else if (characters(str(value)) > longest)
            report(std::string("plug-in: mod:") + what + " '" + str(value) + "' longer than " +
                   std::to_string(longest) + " characters");
        lilv_node_free(value);
    }

    for (const char* which : {LV2_CORE__minorVersion, LV2_CORE__microVersion}) {
        // Keeps what follows the '#' of the URI, so the message says minorVersion or microVersion
        // and not the whole address.
        const std::string label = std::string(which).substr(std::string(which).find('#') + 1);
        LilvNode* version = get(world, self, u.make(which));
        // LV2 marks releases with even numbers. A version of 3 leaves a remainder of 1 and is
        // reported, while 0, 2 and 4 pass. The integer test comes first because the remainder
        // means nothing for another kind of node.
        if (version == nullptr || !lilv_node_is_int(version))
            report("plug-in: " + label + " missing or not an integer");
        else if (lilv_node_as_int(version) % 2 != 0)
            report("plug-in: odd " + label + " " + str(version) + " marks a development version");
        lilv_node_free(version);
    }

    // With a null subject this finds whatever is typed lv2:Feature in all the data loaded into the
    // world, so a feature counts as defined only if the description that defines it has been
    // loaded. Optional features are not looked at.
    LilvNodes* known = lilv_world_find_nodes(world, nullptr, u.make(LILV_NS_RDF "type"), u.make(LV2_CORE__Feature));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH (nodes, it, required) {
        const LilvNode* f = lilv_nodes_get(required, it);
        if (!lilv_nodes_contains(known, f))
            report("plug-in: required feature <" + str(f) + "> is defined nowhere");
    }
    lilv_nodes_free(required);
    lilv_nodes_free(known);

    // The same idea for port properties: a misspelt one still parses as a URI, but no loaded data
    // gives it the type lv2:PortProperty.
    LilvNodes* properties =
        lilv_world_find_nodes(world, nullptr, u.make(LILV_NS_RDF "type"), u.make(LV2_CORE__PortProperty));
    // These are made once, ahead of the port loop, because u keeps each node until the end and a
    // call inside the loop would add a new set for every port.
    LilvNode* control = u.make(LV2_CORE__ControlPort);
    LilvNode* input = u.make(LV2_CORE__InputPort);
    LilvNode* toggled = u.make(LV2_CORE__toggled);
    LilvNode* integer = u.make(LV2_CORE__integer);
    LilvNode* enumeration = u.make(LV2_CORE__enumeration);
    LilvNode* logarithmic = u.make(LV2_PORT_PROPS__logarithmic);
    LilvNode* unitPredicate = u.make(LV2_UNITS__unit);
    LilvNode* unitClass = u.make(LV2_UNITS__Unit);
    LilvNode* rdfType = u.make(LILV_NS_RDF "type");
    LilvNode* shortNamePredicate = u.make(LV2_CORE_PREFIX "shortName");
    LilvNode* commentPredicate = u.make(LILV_NS_RDFS "comment");
    // Filled by the port loop and read by the pedal face's rules, which therefore have to come
    // after it.
    std::map<std::string, std::string> controlShortNames;  // input control ports only

    std::set<std::string> symbols;
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    if (count == 0)
        report("plug-in: lilv reads no ports");
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = str(lilv_port_get_symbol(plugin, port));
        const std::string where = "port " + std::to_string(i) + " '" + symbol + "': ";
        // insert() refuses a symbol it already holds, so the finding names the later port: in the
        // fixture ports 2 and 3 are both 'gain' and port 3 is reported.
        if (!symbols.insert(symbol).second)
            report(where + "symbol used twice");
        LilvNode* portName = lilv_port_get_name(plugin, port);
        if (portName == nullptr)
            report(where + "no name");
        lilv_node_free(portName);

        LilvNodes* shortNames = lilv_port_get_value(plugin, port, shortNamePredicate);
        // Copied into a std::string because the node belongs to shortNames, which is freed a few
        // lines down while the name is still needed for the face.
        const std::string shortName = shortNames ? str(lilv_nodes_get_first(shortNames)) : "";
        if (shortName.empty())
            report(where + "no lv2:shortName");
        else if (characters(shortName) > kMaxShortName)
            report(where + "lv2:shortName '" + shortName + "' longer than " + std::to_string(kMaxShortName) +
                   " characters");
        lilv_nodes_free(shortNames);
        LilvNodes* comments = lilv_port_get_value(plugin, port, commentPredicate);
        if (comments == nullptr || lilv_nodes_size(comments) == 0)
            report(where + "no rdfs:comment");
        lilv_nodes_free(comments);

        LilvNodes* props = lilv_port_get_properties(plugin, port);
        LILV_FOREACH (nodes, it, props) {
            if (!lilv_nodes_contains(properties, lilv_nodes_get(props, it)))
                report(where + "port property <" + str(lilv_nodes_get(props, it)) + "> is defined nowhere");
        }
        lilv_nodes_free(props);

        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        // Noted before the list is freed. Whether a unit is required is decided only further down,
        // once the port is known to be an input control.
        const bool hasUnit = units != nullptr && lilv_nodes_size(units) > 0;
        LILV_FOREACH (nodes, it, units) {
            const LilvNode* unit = lilv_nodes_get(units, it);
            // The unit must be typed units:Unit somewhere in the loaded data. One that a bundle
            // defines itself passes if it states that type.
            if (!lilv_world_ask(world, unit, rdfType, unitClass))
                report(where + "unit <" + str(unit) + "> is not a units:Unit");
        }
        lilv_nodes_free(units);

        // The rules above hold for every port, audio included. Those below are about ranges and
        // units, which only input controls must have.
        if (!lilv_port_is_a(plugin, port, control) || !lilv_port_is_a(plugin, port, input))
            continue;
        // Stored before the range is read: a port without a full range leaves the loop early
        // below, and the face's rules would then wrongly say that it is no input control port.
        controlShortNames[symbol] = shortName;
        // A switch or a list of choices has no unit; every number has one,
        // units:coef for a plain coefficient.
        if (!hasUnit && !lilv_port_has_property(plugin, port, toggled) &&
            !lilv_port_has_property(plugin, port, enumeration))
            report(where + "no units:unit (a unitless coefficient is units:coef)");
        LilvNode* dflt = nullptr;
        LilvNode* min = nullptr;
        LilvNode* max = nullptr;
        lilv_port_get_range(plugin, port, &dflt, &min, &max);
        // Turns a bound into a float, or NaN when it is absent or not a number. Integers are
        // accepted too, since a bound written as 1 in Turtle is read as an integer and not as a
        // float.
        auto number = [](const LilvNode* n) {
            return n != nullptr && (lilv_node_is_float(n) || lilv_node_is_int(n)) ? lilv_node_as_float(n) : NAN;
        };
        const float lo = number(min);
        const float hi = number(max);
        const float d = number(dflt);
        // lilv_port_get_range hands over new nodes, which can go now that their values are held as
        // floats.
        lilv_node_free(dflt);
        lilv_node_free(min);
        lilv_node_free(max);
        if (std::isnan(lo) || std::isnan(hi) || std::isnan(d)) {
            report(where + "minimum, maximum or default missing");
            // Comparisons with NaN are false, so going on would add misleading findings, such as a
            // default outside its range, to the one real fault.
            continue;
        }
        if (!(lo <= d && d <= hi))
            report(where + "default " + std::to_string(d) + " outside minimum to maximum");
        if (lilv_port_has_property(plugin, port, toggled) && (lo != 0.0f || hi != 1.0f || (d != 0.0f && d != 1.0f)))
            report(where + "toggled, but its range is not 0 to 1 with a default of 0 or 1");
        // A whole number equals its own floor: 4 passes, while 2.5 has the floor 2 and is
        // reported.
        if (lilv_port_has_property(plugin, port, integer) &&
            (lo != std::floor(lo) || hi != std::floor(hi) || d != std::floor(d)))
            report(where + "integer, but a bound or the default is not a whole number");
        // A logarithmic scale can neither reach nor cross zero. Bounds of 20 and 20000 have a
        // positive product and pass, as would two negative ones; 0 to 1 gives 0 and -1 to 1 gives
        // -1, and both are reported.
        if (lilv_port_has_property(plugin, port, logarithmic) && !(lo * hi > 0.0f))
            report(where + "logarithmic, but its bounds are not of one sign");

        // Scale points are checked on every input control that has them, not just on enumerations.
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::set<float> values;
        std::set<std::string> labels;
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* p = lilv_scale_points_get(points, it);
            const float v = lilv_node_as_float(lilv_scale_point_get_value(p));
            const std::string label = str(lilv_scale_point_get_label(p));
            // A second point with the value 1 is refused by the set and appears in the message as
            // 1.000000, the form std::to_string gives and the fixture's expected text uses.
            if (!values.insert(v).second)
                report(where + "scale point value " + std::to_string(v) + " used twice");
            if (!labels.insert(label).second)
                report(where + "scale point label '" + label + "' used twice");
            if (v < lo || v > hi)
                report(where + "scale point '" + label + "' outside the range");
        }
        if (points)
            lilv_scale_points_free(points);
        // Compared exactly, as a default has to be one of the listed values and not merely near
        // one. An enumeration without scale points is reported too, because the set is then empty.
        if (lilv_port_has_property(plugin, port, enumeration) && values.count(d) == 0)
            report(where + "enumeration whose default is none of its scale points");
    }
    lilv_nodes_free(properties);

    // The pedal face, when there is one: its files, and its controls and
    // names agreeing with the plug-in's.
    LilvNodes* guis = lilv_plugin_get_value(plugin, u.make(MODGUI_NS "gui"));
    if (guis != nullptr && lilv_nodes_size(guis) > 1)
        report("modgui: more than one modgui:gui");
    // Borrowed from guis, which is why guis is freed only at the very end. With several faces the
    // fault is reported and the first is still checked.
    const LilvNode* gui = guis ? lilv_nodes_get_first(guis) : nullptr;
    if (gui != nullptr) {
        for (const char* file : {"resourcesDirectory", "iconTemplate", "stylesheet", "screenshot", "thumbnail"}) {
            LilvNode* value = get(world, gui, u.make((std::string(MODGUI_NS) + file).c_str()));
            // The path stays null when the value is missing or is not a URI, and both are reported
            // as no file. Otherwise exists() decides; it accepts a folder as well, which
            // resourcesDirectory needs.
            char* path = value && lilv_node_is_uri(value) ? lilv_file_uri_parse(lilv_node_as_uri(value), nullptr)
                                                           : nullptr;
            if (path == nullptr)
                report(std::string("modgui: no modgui:") + file + " file");
            else if (!std::filesystem::exists(path))
                report(std::string("modgui: ") + file + " <" + str(value) + "> does not exist");
            lilv_free(path);
            lilv_node_free(value);
        }
        for (const char* what : {"brand", "label"}) {
            LilvNode* value = get(world, gui, u.make((std::string(MODGUI_NS) + what).c_str()));
            // A face may leave out its brand or label. If the plug-in itself lacks the value, that
            // was reported above and is not reported again here.
            if (value != nullptr && !shown[what].empty() && str(value) != shown[what])
                report(std::string("modgui: ") + what + " '" + str(value) + "' is not the plug-in's mod:" + what +
                       " '" + shown[what] + "'");
            lilv_node_free(value);
        }
        std::set<std::string> indexes;
        LilvNodes* controls = lilv_world_find_nodes(world, gui, u.make(MODGUI_NS "port"), nullptr);
        // The number of controls on the face, not the number of ports that the outer count holds.
        const unsigned count = lilv_nodes_size(controls);
        LILV_FOREACH (nodes, it, controls) {
            const LilvNode* c = lilv_nodes_get(controls, it);
            LilvNode* index = get(world, c, u.make(LV2_CORE__index));
            LilvNode* symbol = get(world, c, u.make(LV2_CORE__symbol));
            LilvNode* label = get(world, c, u.make(LV2_CORE__name));
            const std::string where = "modgui: control '" + str(symbol) + "' ";
            // Together with the range rule below this makes a list of three controls use 0, 1 and
            // 2, once each. The fixture has 0, 0 and 5: the second 0 is caught here and the 5
            // below. A missing index is an empty string here and is caught below.
            if (!indexes.insert(str(index)).second)
                report("modgui: index " + str(index) + " used twice");
            // The web interface takes lv2:index for the control's place in
            // the face's list and drops an entry outside it.
            if (!index || lilv_node_as_int(index) < 0 || static_cast<unsigned>(lilv_node_as_int(index)) >= count)
                report(where + "has index " + str(index) + ", no place in a list of " + std::to_string(count));
            // Audio ports and outputs were never put into this map, so a face control that names
            // one is reported just like one whose symbol does not exist.
            const auto port = controlShortNames.find(str(symbol));
            if (port == controlShortNames.end())
                report(where + "is no input control port");
            else if (str(label) != port->second)
                report(where + "is named '" + str(label) + "', its lv2:shortName is '" + port->second + "'");
            for (LilvNode* n : {index, symbol, label})
                lilv_node_free(n);
        }
        lilv_nodes_free(controls);
    }
    lilv_nodes_free(guis);
    return findings;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

// For tests that look at the world as a whole and pick their plug-in with find(), instead of being
// run once for each plug-in.
class Lint : public LilvWorldFixture {};

// Each plug-in of the built bundle in turn.
class LintPlugin : public LilvFixture {};
INSTANTIATE_TEST_SUITE_P(EachPlugin, LintPlugin, ::testing::ValuesIn(kBundlePlugins), BundlePluginName());

}  // namespace

TEST_P(LintPlugin, TheBuiltDescriptionIsClean)
{
    // Checked with EXPECT, so the version comparison below still runs when there are findings, and
    // a failure prints them all, one per line.
    const std::vector<std::string> findings = lint(world, plugin);
    EXPECT_TRUE(findings.empty()) << joined(findings);

    // The bundle carries the version the build is made as.
    LilvNode* minor = lilv_new_uri(world, LV2_CORE__minorVersion);
    LilvNode* micro = lilv_new_uri(world, LV2_CORE__microVersion);
    LilvNode* m = lilv_world_get(world, lilv_plugin_get_uri(plugin), minor, nullptr);
    LilvNode* u = lilv_world_get(world, lilv_plugin_get_uri(plugin), micro, nullptr);
    // The values are read as integers next, so a missing one has to end the test here.
    ASSERT_TRUE(m && u);
    // The description's micro version is matched with the build's patch number. As lint() also
    // reports odd numbers, a build with an odd minor or patch version fails this test.
    EXPECT_EQ(lilv_node_as_int(m), ROTARY_VERSION_MINOR);
    EXPECT_EQ(lilv_node_as_int(u), ROTARY_VERSION_PATCH);
    for (LilvNode* n : {minor, micro, m, u})
        lilv_node_free(n);
}

// The bundle holds the plug-ins the build describes; each has one pedal
// face, reached from the manifest, and a label of its own, so that a
// pedalboard tells them apart; and every face file of the bundle belongs to
// one of its plug-ins: a face added for a plug-in that is not (yet) in the
// bundle, or not pointed at from the manifest, fails here.
TEST_F(Lint, EveryPluginOfTheBundleHasItsPedalFace)
{
    // Any plug-in of the bundle would do here: it only serves to find the bundle's folder and the
    // other plug-ins in it.
    const LilvPlugin* ours = find(kBundlePlugins[0].uri);
    ASSERT_NE(ours, nullptr);
    const std::string bundleUri = str(lilv_plugin_get_bundle_uri(ours));
    char* folder = lilv_file_uri_parse(bundleUri.c_str(), nullptr);
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path bundle = folder;
    lilv_free(folder);

    LilvNode* gui = lilv_new_uri(world, MODGUI_NS "gui");
    LilvNode* modLabel = lilv_new_uri(world, MOD_NS "label");
    std::set<std::string> plugins, labels;
    for (const LilvPlugin* p : pluginsOfBundle(world, ours)) {
        plugins.insert(str(lilv_plugin_get_uri(p)));
        LilvNodes* guis = lilv_plugin_get_value(p, gui);
        EXPECT_TRUE(guis != nullptr && lilv_nodes_size(guis) == 1)
            << str(lilv_plugin_get_uri(p)) << ": no single modgui:gui reached from the manifest";
        lilv_nodes_free(guis);
        LilvNode* label = get(world, lilv_plugin_get_uri(p), modLabel);
        // A missing label is an empty string, so two plug-ins without one also collide.
        EXPECT_TRUE(labels.insert(str(label)).second) << str(lilv_plugin_get_uri(p)) << ": label " << str(label)
                                                      << " is another plug-in's";
        lilv_node_free(label);
    }
    lilv_node_free(gui);
    lilv_node_free(modLabel);
    // Comparing whole sets fails both for a plug-in the build describes but the bundle lacks and
    // for one the bundle has in excess.
    EXPECT_EQ(plugins, builtPluginUris());

    // The face files name their plug-in on the line before modgui:gui.
    int faces = 0;
    // The folder itself is read, not the world: lilv knows only the data that the manifest leads
    // to, so a face file nobody points at would go unnoticed there.
    for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test.
        if (name.rfind("modgui-", 0) != 0 || entry.path().extension() != ".ttl")
            continue;
        ++faces;
        std::ifstream in(entry.path());
        std::string line, subject;
        // Reads up to the first mention of modgui:gui and remembers the last line that was nothing
        // but a URI in angle brackets. From <urn:a>, seven characters, substr(1, 5) leaves urn:a.
        // If there is no such line, subject stays empty and the check below fails.
        while (std::getline(in, line) && line.find("modgui:gui") == std::string::npos)
            if (line.size() > 2 && line.front() == '<' && line.back() == '>')
                subject = line.substr(1, line.size() - 2);
        EXPECT_EQ(plugins.count(subject), 1u) << name << " is for <" << subject << ">, no plug-in of the bundle";
    }
    EXPECT_EQ(faces, static_cast<int>(plugins.size()));
}

TEST_F(Lint, EachRuleCatchesItsFault)
{
    // The faulty bundle is loaded into the fixture's own world, so the rules on unknown features,
    // properties and units have the same definitions to compare with as for the real plug-ins.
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
        "plug-in: no maintainer e-mail",
        "plug-in: no doap:shortdesc",
        "plug-in: mod:brand 'Tumbrel Audio Works' longer than 11",
        "plug-in: no mod:label",
        "port 0 'in': no lv2:shortName",
        "port 1 'out': no rdfs:comment",
        "port 4 'second': lv2:shortName 'Second of the gains' longer than 16",
        "port 7 'steps': no units:unit",
        "modgui: screenshot <",
        "modgui: no modgui:thumbnail",
        "modgui: brand 'Tumbrel' is not the plug-in's mod:brand",
        "modgui: control 'cutoff' is named 'Cut', its lv2:shortName is 'Cutoff'",
        "modgui: control 'nothing' is no input control port",
        "modgui: index 0 used twice",
        "modgui: control 'steps' has index 5, no place in a list of 3",
    };
    for (const std::string& e : expected) {
        // Each entry is only a part of a finding, enough to tell which rule spoke and about what,
        // so it may match anywhere in the text.
        const bool found = std::any_of(findings.begin(), findings.end(),
                                       [&](const std::string& f) { return f.find(e) != std::string::npos; });
        EXPECT_TRUE(found) << "missed: " << e << "\nfound:\n" << joined(findings);
    }
    // The search above shows that no expected fault is missed; equal counts show that nothing else
    // is reported. A new rule therefore needs a fault in the fixture and an entry in the list.
    EXPECT_EQ(findings.size(), expected.size()) << joined(findings);
}
