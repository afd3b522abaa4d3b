// Writes the bundle's Turtle from the tables of ports and presets, at build
// time and on the build machine (also in a cross build: it reads no code of
// the engine):
//
//   describe-bundle ports ID TEMPLATE OUTPUT   plug-in ID's description: the
//       configured TEMPLATE with its line "@PLUGIN_PORTS@" replaced by the
//       plug-in's port list, and "@UI_NOTIFICATIONS@" by its window's
//       requests for its output controls
//   describe-bundle presets OUTPUT             every preset, for every
//       plug-in it applies to
//   describe-bundle manifest TEMPLATE OUTPUT   the configured manifest with
//       its line "@PRESET_ENTRIES@" replaced by an entry per preset
//   describe-bundle face ID ICON GUI ICON-OUT GUI-OUT KNOB...
//       plug-in ID's pedal face: the template ICON with "@FACE_KNOBS@"
//       replaced by a knob for each KNOB (a symbol), captioned with the
//       port's short name, and "@FACE_KNOB_ROWS@" by the number of knob
//       rows; the configured GUI with "@FACE_PORTS@" replaced by the
//       modgui:port list of every control the filled template shows, in
//       the order it shows them
//
// It checks the tables on the way (unique symbols, defaults inside their
// ranges, labels for every value of an enumeration, short names a
// pedalboard can show, presets that set only controls of their plug-ins and
// only inside their ranges) and fails the build with a message naming the
// fault. An output is replaced only when it is complete.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/ControlTable.h"
// The bundle's tables, or a test's (tests/bundle/describe-fixture.h).
#ifdef ROTARY_DESCRIBE_TABLES
#include ROTARY_DESCRIBE_TABLES
#else
#include "plugin/Identity.h"
#include "plugin/Presets.h"
#endif

namespace {

struct Plugin {
    std::string_view id;
    std::string_view uri;
    const PortSpec* ports;
    std::size_t portCount;
};

#define ROTARY_DESCRIBED_PLUGIN(design, ports, id, nick, uri, name, label, library, summary) \
    Plugin{id, uri, ports.begin(), ports.size()}
const Plugin kPlugins[] = {ROTARY_PLUGIN_LIST(ROTARY_DESCRIBED_PLUGIN, ROTARY_COMMA)};
#undef ROTARY_DESCRIBED_PLUGIN

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "describe-bundle: " << message << "\n";
    std::exit(1);
}

const Plugin& pluginById(std::string_view id)
{
    for (const Plugin& p : kPlugins)
        if (p.id == id)
            return p;
    fail("no plug-in with ID " + std::string(id));
}

// A number as Turtle reads it back to the same float: the fewest decimals
// that do, at least one (xsd:decimal), unless the port takes whole numbers
// (xsd:integer).
std::string number(float v, bool whole)
{
    if (whole)
        return std::to_string(static_cast<long>(std::lround(v)));
    char text[64];
    for (int decimals = 1; decimals <= 12; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v)
            break;
    }
    return text;
}

std::string quoted(std::string_view text)
{
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

bool takesWholeNumbers(const PortSpec& p) { return p.control == ControlKind::Integer || p.control == ControlKind::Enumeration; }

const char* unitTerm(Unit u)
{
    switch (u) {
    case Unit::None: return nullptr;
    case Unit::Coefficient: return "units:coef";
    case Unit::Metre: return "units:m";
    case Unit::Degree: return "units:degree";
    case Unit::Decibel: return "units:db";
    case Unit::Hertz: return "units:hz";
    case Unit::Millisecond: return "units:ms";
    case Unit::Second: return "units:s";
    }
    return nullptr;
}

void check(const Plugin& plugin)
{
    std::set<std::string_view> symbols;
    for (std::size_t i = 0; i < plugin.portCount; ++i) {
        const PortSpec& p = plugin.ports[i];
        const std::string where = std::string(plugin.id) + " port " + std::string(p.symbol);
        if (!symbols.insert(p.symbol).second)
            fail(where + ": symbol used twice");
        if (p.shortName.size() > 16)
            fail(where + ": short name longer than 16 characters");
        if (p.name.empty() || p.comment.empty())
            fail(where + ": no name or no comment");
        if (!p.isControl())
            continue;
        if (!(p.minimum <= p.defaultValue && p.defaultValue <= p.maximum))
            fail(where + ": default outside the range");
        if (p.control == ControlKind::Enumeration) {
            const long values = std::lround(p.maximum - p.minimum) + 1;
            for (long k = 0; k < static_cast<long>(p.labels.size()); ++k)
                if (p.labels[static_cast<std::size_t>(k)].empty() != (k >= values))
                    fail(where + ": an enumeration needs a label for each whole value of its range, and no more");
        }
    }
}

void writePort(std::ostream& out, const Plugin& plugin, uint32_t index, const PortSpec& p)
{
    const char* kind = "";
    const char* direction = "lv2:InputPort";
    switch (p.kind) {
    case PortKind::AudioIn: kind = "lv2:AudioPort"; break;
    case PortKind::AudioOut: kind = "lv2:AudioPort"; direction = "lv2:OutputPort"; break;
    case PortKind::ControlIn: kind = "lv2:ControlPort"; break;
    case PortKind::ControlOut: kind = "lv2:ControlPort"; direction = "lv2:OutputPort"; break;
    case PortKind::AtomIn: kind = "atom:AtomPort"; break;
    }
    out << "[\n\t\ta " << kind << " ,\n\t\t\t" << direction << " ;\n";
    out << "\t\tlv2:index " << index << " ;\n";
    out << "\t\tlv2:symbol " << quoted(p.symbol) << " ;\n";
    out << "\t\tlv2:name " << quoted(p.name) << " ;\n";
    out << "\t\tlv2:shortName " << quoted(p.shortName) << " ;\n";
    if (!p.group.empty())
        out << "\t\tpg:group <" << plugin.uri << "#" << p.group << "> ;\n";
    if (!p.designation.empty())
        out << "\t\tlv2:designation " << p.designation << " ;\n";
    // A host without MIDI (lv2apply, say) may leave it unconnected.
    if (p.kind == PortKind::AtomIn)
        out << "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports midi:MidiEvent ;\n"
               "\t\tlv2:portProperty lv2:connectionOptional ;\n";
    if (p.isControl()) {
        const bool whole = takesWholeNumbers(p);
        out << "\t\tlv2:default " << number(p.defaultValue, whole) << " ;\n";
        out << "\t\tlv2:minimum " << number(p.minimum, whole) << " ;\n";
        out << "\t\tlv2:maximum " << number(p.maximum, whole) << " ;\n";
        if (const char* unit = unitTerm(p.unit))
            out << "\t\tunits:unit " << unit << " ;\n";
        switch (p.control) {
        case ControlKind::Continuous: break;
        case ControlKind::Logarithmic: out << "\t\tlv2:portProperty pprop:logarithmic ;\n"; break;
        case ControlKind::Toggle: out << "\t\tlv2:portProperty lv2:toggled ;\n"; break;
        case ControlKind::Integer: out << "\t\tlv2:portProperty lv2:integer ;\n"; break;
        case ControlKind::Enumeration:
            out << "\t\tlv2:portProperty lv2:integer ,\n\t\t\tlv2:enumeration ;\n\t\tlv2:scalePoint ";
            for (std::size_t k = 0; k < p.labels.size() && !p.labels[k].empty(); ++k)
                out << (k ? " , " : "") << "[\n\t\t\trdfs:label " << quoted(p.labels[k]) << " ;\n\t\t\trdf:value "
                    << number(p.minimum + static_cast<float>(k), true) << "\n\t\t]";
            out << " ;\n";
            break;
        }
    }
    out << "\t\trdfs:comment " << quoted(p.comment) << "\n\t]";
}

std::string read(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `text` with its one `marker` replaced by `by`; `where` names it in a fault.
std::string replaced(std::string text, std::string_view marker, const std::string& by, const std::string& where)
{
    const std::size_t at = text.find(marker);
    if (at == std::string::npos || text.find(marker, at + 1) != std::string::npos)
        fail(where + ": expected " + std::string(marker) + " exactly once");
    return text.replace(at, marker.size(), by);
}

// The template at `path` with its one `marker` replaced by `text`.
std::string fill(const std::string& path, std::string_view marker, const std::string& text)
{
    return replaced(read(path), marker, text, path);
}

void write(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary);
        out << text;
        if (!out.flush())
            fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        fail("cannot replace " + path);
}

std::string portList(const Plugin& plugin)
{
    check(plugin);
    std::ostringstream out;
    for (std::size_t i = 0; i < plugin.portCount; ++i) {
        out << (i ? " , " : "");
        writePort(out, plugin, static_cast<uint32_t>(i), plugin.ports[i]);
    }
    // A MIDI input needs the host's URID map to know MIDI events; without
    // one the plug-in plays and ignores the port, so a host without MIDI
    // (lv2apply) still runs it.
    for (std::size_t i = 0; i < plugin.portCount; ++i)
        if (plugin.ports[i].kind == PortKind::AtomIn) {
            out << " ;\n\tlv2:optionalFeature urid:map";
            break;
        }
    return out.str();
}

// The input controls of a plug-in, as the presets set them.
std::vector<const PortSpec*> inputControls(const Plugin& plugin)
{
    std::vector<const PortSpec*> controls;
    for (std::size_t i = 0; i < plugin.portCount; ++i)
        if (plugin.ports[i].kind == PortKind::ControlIn)
            controls.push_back(&plugin.ports[i]);
    return controls;
}

// One preset resource for a group of plug-ins with the same input controls.
// Plug-ins whose controls differ get resources of their own, so each sets
// every control of its plug-in: the first group keeps the preset's URI under
// the first plug-in of the bundle, the others take it under their first
// plug-in's URI.
struct PresetResource {
    std::string uri;
    std::vector<const Plugin*> plugins;
    std::vector<const PortSpec*> controls;
};

std::vector<PresetResource> resources(const Preset& preset)
{
    std::vector<PresetResource> list;
    for (const Plugin& plugin : kPlugins) {
        bool applies = preset.appliesTo.empty();
        for (std::string_view id : preset.appliesTo)
            applies = applies || id == plugin.id;
        if (!applies)
            continue;
        const std::vector<const PortSpec*> controls = inputControls(plugin);
        auto same = [&](const PresetResource& r) {
            if (r.controls.size() != controls.size())
                return false;
            for (std::size_t c = 0; c < controls.size(); ++c)
                if (r.controls[c]->symbol != controls[c]->symbol)
                    return false;
            return true;
        };
        PresetResource* group = nullptr;
        for (PresetResource& r : list)
            if (same(r))
                group = &r;
        if (group == nullptr) {
            list.push_back({std::string(plugin.uri) + "/presets#" + std::string(preset.id), {}, controls});
            group = &list.back();
        }
        group->plugins.push_back(&plugin);
    }
    for (std::string_view id : preset.appliesTo)
        pluginById(id);
    if (list.empty())
        fail("preset " + std::string(preset.id) + " applies to no plug-in");
    for (const PresetValue& v : preset.values)
        for (const PresetResource& r : list) {
            bool found = false;
            for (const PortSpec* c : r.controls)
                if (c->symbol == v.symbol) {
                    found = true;
                    if (!(c->minimum <= v.value && v.value <= c->maximum))
                        fail("preset " + std::string(preset.id) + ": " + std::string(v.symbol) + " outside its range");
                }
            if (!found)
                fail("preset " + std::string(preset.id) + " sets " + std::string(v.symbol) + ", which " +
                     std::string(r.plugins[0]->id) + " does not have");
        }
    return list;
}

std::string presetsFile()
{
    std::ostringstream out;
    out << "# Factory presets, written by the build from plugin/Presets.h. Each sets\n"
           "# every control of its plug-in, so a preset sounds the same whatever was\n"
           "# loaded before it.\n\n"
           "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    std::set<std::string_view> ids;
    for (const Preset& preset : kPresets) {
        if (!ids.insert(preset.id).second)
            fail("preset ID " + std::string(preset.id) + " used twice");
        for (const PresetResource& r : resources(preset)) {
            out << "\n<" << r.uri << ">\n\ta pset:Preset ;\n\tlv2:appliesTo ";
            for (std::size_t i = 0; i < r.plugins.size(); ++i)
                out << (i ? " , " : "") << "<" << r.plugins[i]->uri << ">";
            out << " ;\n\trdfs:label " << quoted(preset.label) << " ;\n\trdfs:comment " << quoted(preset.comment)
                << " ;\n\tlv2:port ";
            for (std::size_t c = 0; c < r.controls.size(); ++c) {
                const PortSpec& control = *r.controls[c];
                float value = control.defaultValue;
                for (const PresetValue& v : preset.values)
                    if (v.symbol == control.symbol)
                        value = v.value;
                out << (c ? " , " : "") << "[\n\t\tlv2:symbol " << quoted(control.symbol) << " ;\n\t\tpset:value "
                    << number(value, false) << "\n\t]";
            }
            out << " .\n";
        }
    }
    return out.str();
}

std::string presetEntries()
{
    std::ostringstream out;
    for (const Preset& preset : kPresets)
        for (const PresetResource& r : resources(preset)) {
            out << "\n<" << r.uri << ">\n\ta pset:Preset ;\n\tlv2:appliesTo ";
            for (std::size_t i = 0; i < r.plugins.size(); ++i)
                out << (i ? " , " : "") << "<" << r.plugins[i]->uri << ">";
            out << " ;\n\trdfs:seeAlso <presets.ttl> .\n";
        }
    return out.str();
}

// The face's knobs in rows of this many; the first row takes the remainder,
// so a knob left over (the studio's drive) leads on a row of its own.
constexpr std::size_t kKnobsPerRow = 3;

std::string escapedHtml(std::string_view text)
{
    std::string s;
    for (char c : text)
        s += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return s;
}

const PortSpec& controlInput(const Plugin& plugin, std::string_view symbol)
{
    for (std::size_t i = 0; i < plugin.portCount; ++i)
        if (plugin.ports[i].symbol == symbol && plugin.ports[i].kind == PortKind::ControlIn)
            return plugin.ports[i];
    fail(std::string(plugin.id) + "'s face: no control input " + std::string(symbol));
}

struct Face {
    std::string icon;
    std::string gui;
};

Face face(const Plugin& plugin, const std::string& iconPath, const std::string& guiPath,
          const std::vector<std::string>& knobs)
{
    check(plugin);
    std::set<std::string> seen;
    std::string rows;
    const std::size_t rowCount = (knobs.size() + kKnobsPerRow - 1) / kKnobsPerRow;
    for (std::size_t k = 0; k < knobs.size(); ++k) {
        const PortSpec& p = controlInput(plugin, knobs[k]);
        if (!seen.insert(knobs[k]).second)
            fail(std::string(plugin.id) + "'s face: knob " + knobs[k] + " listed twice");
        if (p.control != ControlKind::Continuous && p.control != ControlKind::Logarithmic)
            fail(std::string(plugin.id) + "'s face: " + knobs[k] + " takes steps, not a knob");
        const std::size_t first = knobs.size() % kKnobsPerRow;
        if (k == 0 || (k >= first && (k - first) % kKnobsPerRow == 0))
            rows += std::string(k ? "        </div>\n" : "") + "        <div class=\"rotary-knob-row\">\n";
        rows += "            <div class=\"rotary-knob\"><div class=\"rotary-knob-image\" mod-role=\"input-control-port\" "
                "mod-port-symbol=\"" + std::string(p.symbol) + "\" mod-widget=\"film\"></div>"
                "<span class=\"rotary-caption\">" + escapedHtml(p.shortName) + "</span></div>\n";
    }
    if (!knobs.empty())
        rows += "        </div>";
    Face out;
    out.icon = replaced(replaced(read(iconPath), "@FACE_KNOBS@", rows, iconPath), "@FACE_KNOB_ROWS@",
                        std::to_string(rowCount), iconPath);

    // Every control the template shows, named by a literal symbol (the
    // jacks' symbols are mustache fields), in the order the face reads.
    std::vector<std::string> shown;
    const std::string attribute = "mod-port-symbol=\"";
    for (std::size_t at = out.icon.find(attribute); at != std::string::npos; at = out.icon.find(attribute, at + 1)) {
        const std::size_t from = at + attribute.size();
        const std::string symbol = out.icon.substr(from, out.icon.find('"', from) - from);
        if (symbol.find('{') != std::string::npos)
            continue;
        if (std::find(shown.begin(), shown.end(), symbol) != shown.end())
            fail(iconPath + ": " + std::string(plugin.id) + "'s face shows " + symbol + " twice");
        const PortSpec& p = controlInput(plugin, symbol);
        // A pedalboard keeps a designated control (the bypass) for itself:
        // a widget for it would be dead.
        if (!p.designation.empty())
            fail(iconPath + ": " + std::string(plugin.id) + "'s face shows " + symbol + ", the host's (" +
                 std::string(p.designation) + ")");
        shown.push_back(symbol);
    }
    std::ostringstream ports;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const PortSpec& p = controlInput(plugin, shown[index]);
        // A pedalboard takes lv2:index for the place in this list.
        ports << (index ? " , " : "") << "[\n\t\t\ta modgui:Port ;\n\t\t\tlv2:index " << index
              << " ;\n\t\t\tlv2:symbol " << quoted(p.symbol) << " ;\n\t\t\tlv2:name " << quoted(p.shortName)
              << "\n\t\t]";
    }
    out.gui = fill(guiPath, "@FACE_PORTS@", ports.str());
    return out;
}

}  // namespace

// What the plug-in's window asks the host to send it: each output control
// as it changes (the rotors' angles and the speed they head for), which
// hosts otherwise may send only when asked or not at all.
std::string uiNotifications(const Plugin& plugin)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < plugin.portCount; ++i)
        if (plugin.ports[i].kind == PortKind::ControlOut)
            out << " ;\n\tui:portNotification [\n\t\tui:plugin <" << plugin.uri << "> ;\n\t\tlv2:symbol \""
                << plugin.ports[i].symbol << "\" ;\n\t\tui:protocol ui:floatProtocol\n\t]";
    return out.str();
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "ports")
        write(args[3], replaced(fill(args[2], "@PLUGIN_PORTS@", portList(pluginById(args[1]))), "@UI_NOTIFICATIONS@",
                                uiNotifications(pluginById(args[1])), args[2]));
    else if (args.size() == 2 && args[0] == "presets")
        write(args[1], presetsFile());
    else if (args.size() == 3 && args[0] == "manifest")
        write(args[2], fill(args[1], "@PRESET_ENTRIES@", presetEntries()));
    else if (args.size() >= 6 && args[0] == "face") {
        const Face f = face(pluginById(args[1]), args[2], args[3], {args.begin() + 6, args.end()});
        write(args[4], f.icon);
        write(args[5], f.gui);
    } else {
        std::cerr << "usage: describe-bundle ports ID TEMPLATE OUTPUT | presets OUTPUT | manifest TEMPLATE OUTPUT"
                     " | face ID ICON GUI ICON-OUT GUI-OUT KNOB...\n";
        return 2;
    }
    return 0;
}
