// Prints a plug-in's description as the pedalboard web interface hands it to
// its pedal-face templates: the ports by type and direction, and the modgui
// entries with file paths resolved. It reads the bundle through lilv, as the
// web interface does, so a template is filled from what hosts really see.
//
// Usage: rotary-modgui-data URI   (finds the bundle through LV2_PATH)

#include <lilv/lilv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // An escape takes six characters and a terminator, 7 of the 8 bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A null node, which is what a port without that bound leaves, prints as 0. Nine significant
// digits are enough to read the same float back.
std::string number(const LilvNode* n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", n ? lilv_node_as_float(n) : 0.0);
    return buf;
}

// The part after '#' or the last '/': the names the web interface uses for
// port properties ("integer", "enumeration", "toggled", ...).
std::string localName(const char* uri)
{
    const std::string u = uri;
    // Whichever separator comes last counts: a URI ending in "lv2core#integer" gives "integer". A
    // URI with neither is returned whole.
    const size_t cut = u.find_last_of("#/");
    return cut == std::string::npos ? u : u.substr(cut + 1);
}

// Owns the lilv world and the nodes made through uri(). Those pointers stay valid until the World
// goes, so callers keep them in plain variables and must not free them.
struct World {
    LilvWorld* world = lilv_world_new();
    std::vector<LilvNode*> nodes;
    ~World()
    {
        // Nodes depend on the world they were made in, so they are freed before it.
        for (LilvNode* n : nodes)
            lilv_node_free(n);
        lilv_world_free(world);
    }
    const LilvNode* uri(const char* u)
    {
        nodes.push_back(lilv_new_uri(world, u));
        return nodes.back();
    }
    // One literal value of subject/predicate, or "".
    std::string text(const LilvNode* subject, const char* predicate)
    {
        // lilv_world_get hands over a node the caller must free, so the text is copied out first.
        // Without such a statement v is null and the result is "".
        LilvNode* v = lilv_world_get(world, subject, uri(predicate), nullptr);
        const std::string s = v ? lilv_node_as_string(v) : "";
        lilv_node_free(v);
        return s;
    }
    // A file named by subject/predicate, as a path, or "".
    std::string path(const LilvNode* subject, const char* predicate)
    {
        LilvNode* v = lilv_world_get(world, subject, uri(predicate), nullptr);
        std::string s;
        // A value that is no URI, or a URI that lilv cannot parse as a file's, leaves s empty.
        // lilv allocates the parsed path, so it is returned through lilv_free.
        if (v && lilv_node_is_uri(v)) {
            char* p = lilv_file_uri_parse(lilv_node_as_uri(v), nullptr);
            if (p)
                s = p;
            lilv_free(p);
        }
        lilv_node_free(v);
        return s;
    }
};

constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kModgui = "http://moddevices.com/ns/modgui#";
constexpr const char* kMod = "http://moddevices.com/ns/mod#";

std::string ns(const char* prefix, const char* name) { return std::string(prefix) + name; }

}  // namespace

// The exit status is 2 for a wrong command line, 1 when the plug-in is not found or has no single
// modgui, and 0 otherwise. In the case of the modgui the JSON is still printed, with "gui" as
// null.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN-URI\n", argv[0]);
        return 2;
    }
    World w;
    lilv_world_load_all(w.world);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), w.uri(argv[1]));
    if (!plugin) {
        std::fprintf(stderr, "%s: no plug-in %s on LV2_PATH\n", argv[0], argv[1]);
        return 1;
    }
    const LilvNode* self = lilv_plugin_get_uri(plugin);

    const LilvNode* audio = w.uri(ns(kLv2, "AudioPort").c_str());
    const LilvNode* control = w.uri(ns(kLv2, "ControlPort").c_str());
    const LilvNode* input = w.uri(ns(kLv2, "InputPort").c_str());
    const LilvNode* shortName = w.uri(ns(kLv2, "shortName").c_str());

    std::string audioIn, audioOut, controlIn;
    // Puts a comma before every item but the first, so the lists can be dropped between brackets
    // as they are.
    auto append = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; };
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        LilvNode* name = lilv_port_get_name(plugin, port);
        LilvNodes* shorts = lilv_port_get_value(plugin, port, shortName);
        const LilvNode* shortValue = shorts ? lilv_nodes_get_first(shorts) : nullptr;
        // The object is left open here: an audio port closes it at once, an input control first
        // adds its ranges, properties and scale points. The index counts all the plug-in's ports,
        // not those of one type.
        std::string item = "{\"index\":" + std::to_string(i) + ",\"symbol\":" +
                           quoted(lilv_node_as_string(lilv_port_get_symbol(plugin, port))) + ",\"name\":" +
                           quoted(name ? lilv_node_as_string(name) : "") + ",\"shortName\":" +
                           quoted(shortValue ? lilv_node_as_string(shortValue) : "");
        lilv_nodes_free(shorts);
        lilv_node_free(name);
        const bool isInput = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio)) {
            append(isInput ? audioIn : audioOut, item + "}");
            continue;
        }
        // Output controls and ports of other types are left out of the description.
        if (!lilv_port_is_a(plugin, port, control) || !isInput)
            continue;
        LilvNode* d = nullptr;
        // lilv fills these with nodes the caller must free. One that the port does not state stays
        // null, and number() turns it into 0.
        LilvNode* lo = nullptr;
        LilvNode* hi = nullptr;
        lilv_port_get_range(plugin, port, &d, &lo, &hi);
        item += ",\"ranges\":{\"minimum\":" + number(lo) + ",\"maximum\":" + number(hi) + ",\"default\":" +
                number(d) + "}";
        lilv_node_free(d);
        lilv_node_free(lo);
        lilv_node_free(hi);
        std::string props;
        LilvNodes* properties = lilv_port_get_properties(plugin, port);
        LILV_FOREACH (nodes, it, properties)
            append(props, quoted(localName(lilv_node_as_uri(lilv_nodes_get(properties, it)))));
        lilv_nodes_free(properties);
        std::string points;
        LilvScalePoints* sp = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH (scale_points, it, sp) {
            const LilvScalePoint* p = lilv_scale_points_get(sp, it);
            append(points, "{\"value\":" + number(lilv_scale_point_get_value(p)) +
                               ",\"label\":" + quoted(lilv_node_as_string(lilv_scale_point_get_label(p))) + "}");
        }
        if (sp)
            lilv_scale_points_free(sp);
        append(controlIn, item + ",\"properties\":[" + props + "],\"scalePoints\":[" + points + "]}");
    }

    // The modgui, reached from the manifest; lilv loads the plug-in's
    // rdfs:seeAlso files when its data is first asked for.
    LilvNodes* guis = lilv_plugin_get_value(plugin, w.uri(ns(kModgui, "gui").c_str()));
    std::string gui = "null";
    // Anything but exactly one modgui leaves "null", which also decides the exit status at the
    // end.
    if (guis && lilv_nodes_size(guis) == 1) {
        const LilvNode* g = lilv_nodes_get_first(guis);
        std::string fields;
        // These entries name files and are resolved to paths; brand, label and color below are
        // plain text. An entry that is missing comes out as "".
        for (const char* key : {"resourcesDirectory", "iconTemplate", "stylesheet", "screenshot", "thumbnail"})
            append(fields, quoted(key) + ":" + quoted(w.path(g, ns(kModgui, key).c_str())));
        for (const char* key : {"brand", "label", "color"})
            append(fields, quoted(key) + ":" + quoted(w.text(g, ns(kModgui, key).c_str())));
        std::string ports;
        LilvNodes* entries = lilv_world_find_nodes(w.world, g, w.uri(ns(kModgui, "port").c_str()), nullptr);
        LILV_FOREACH (nodes, it, entries) {
            const LilvNode* e = lilv_nodes_get(entries, it);
            const std::string index = w.text(e, ns(kLv2, "index").c_str());
            // The index goes out unquoted, as a JSON number, so a missing one has to become null:
            // an empty text there would break the syntax.
            append(ports, "{\"index\":" + (index.empty() ? std::string("null") : index) +
                              ",\"symbol\":" + quoted(w.text(e, ns(kLv2, "symbol").c_str())) +
                              ",\"name\":" + quoted(w.text(e, ns(kLv2, "name").c_str())) + "}");
        }
        lilv_nodes_free(entries);
        gui = "{" + fields + ",\"ports\":[" + ports + "]}";
    }
    lilv_nodes_free(guis);

    LilvNode* name = lilv_plugin_get_name(plugin);
    // The midi and cv lists are constant, since the loop over the ports collects audio ports and
    // input controls.
    std::printf("{\"uri\":%s,\"name\":%s,\"brand\":%s,\"label\":%s,"
                "\"ports\":{\"audio\":{\"input\":[%s],\"output\":[%s]},\"control\":{\"input\":[%s]},"
                "\"midi\":{\"input\":[],\"output\":[]},\"cv\":{\"input\":[],\"output\":[]}},\"gui\":%s}\n",
                quoted(lilv_node_as_uri(self)).c_str(), quoted(name ? lilv_node_as_string(name) : "").c_str(),
                quoted(w.text(self, ns(kMod, "brand").c_str())).c_str(),
                quoted(w.text(self, ns(kMod, "label").c_str())).c_str(), audioIn.c_str(), audioOut.c_str(),
                controlIn.c_str(), gui.c_str());
    lilv_node_free(name);
    return gui == "null" ? 1 : 0;
}
