// rotary-render: renders an audio file through an LV2 plug-in, offline.
//
// A small LV2 host on lilv and libsndfile. It runs the plug-in at the input
// file's sample rate, feeds it the input mixed to mono, and writes every audio
// output as one channel of the output file. Control changes given with --at
// land on their exact sample: the block is split there, since a plug-in reads
// its control ports only at the start of each run() call. MIDI, from a
// standard MIDI file or given with --at as ccN=VALUE, reaches a plug-in's
// MIDI input at its sample, in the sequence of the block that holds it.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include "plugin/Identity.h"
#include "tools/MidiFile.h"
#include "tools/UridMap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// ROTARY_LILV_DEFAULT_PATH, set by the build: the folders lilv searches
// when LV2_PATH is unset, for messages.

namespace {

const char* const kProgram = "rotary-render";

// The bundle's plug-ins by the short names the command line takes; the
// first is the default. Both play the same cabinet with the same controls
// and presets; the studio adds a drive.
struct PluginName {
    const char* name;
    const char* uri;
    const char* about;  // for --help
};
// Picks three of the nine columns that ROTARY_PLUGIN_LIST passes for a plug-in: nick, uri and
// summary. The parameters must stay in the order of the list's columns, or the table below fills
// with the wrong texts.
#define ROTARY_RENDER_NAME(design, ports, id, nick, uri, name, label, library, summary) PluginName{nick, uri, summary}
// Entry 0 supplies the default URI in Options and entry 1 the last example of the help text, so
// the list needs at least two plug-ins, and its order matters.
constexpr PluginName kPluginNames[] = {ROTARY_PLUGIN_LIST(ROTARY_RENDER_NAME, ROTARY_COMMA)};
#undef ROTARY_RENDER_NAME

void printUsage(FILE* to)
{
    std::fprintf(to,
        "Usage: %s [OPTION]... INPUT OUTPUT\n"
        "Renders the audio file INPUT through an LV2 plug-in into OUTPUT.\n"
        "\n"
        "The plug-in runs at INPUT's sample rate; a multichannel INPUT is mixed to\n"
        "mono. OUTPUT gets one channel per audio output of the plug-in; its format\n"
        "follows its extension (.wav, .aiff and .caf as 32-bit float, .flac as\n"
        "24-bit, .ogg as Vorbis). OUTPUT is replaced only when the render succeeds,\n"
        "and must not be INPUT. Samples beyond full scale are kept in the float\n"
        "formats; FLAC and Ogg clip them, with a warning that counts them.\n"
        "\n"
        "Options:\n"
        "  --set SYMBOL=VALUE     start control SYMBOL at VALUE (after any preset)\n"
        "  --preset NAME          start from a preset, by its label or URI\n"
        "  --at SECONDS SYMBOL=VALUE\n"
        "                         set control SYMBOL to VALUE at that time, on the\n"
        "                         exact sample; ccN=VALUE (N and VALUE 0 to 127)\n"
        "                         sends controller N on channel 1 to the MIDI input\n"
        "  --midi FILE            send the controller messages of a standard MIDI\n"
        "                         file (format 0 or 1) to the MIDI input, each at\n"
        "                         its time through the file's tempo map\n"
        "  --controls-out FILE    write the output controls after every block:\n"
        "                         one line each, the time in seconds, then each\n"
        "                         output's value\n"
        "  -b, --block FRAMES     largest block handed to the plug-in (default 512)\n"
        "  --wait SECONDS         when INPUT is a FIFO, how long to wait for its\n"
        "                         writer (default 10)\n"
        "  --plugin NAME|URI      the plug-in, by one of the names below or by URI\n"
        "  --uri URI              the same as --plugin\n"
        "  --list                 name the plug-in, list its controls (range, unit,\n"
        "                         default), outputs, MIDI input and presets, then exit\n"
        "  -q, --quiet            no progress bar\n"
        "  -h, --help             show this help and exit\n"
        "\n"
        "The bundle's plug-ins, for --plugin:\n",
        kProgram);
    for (const PluginName& p : kPluginNames)
        std::fprintf(to, "  %-8s %s\n           %s\n", p.name, p.uri, p.about);
    // ROTARY_LILV_DEFAULT_PATH is pasted into the format string itself, so it must be a string
    // literal and hold no percent sign.
    std::fprintf(to,
        "\n"
        "VALUE is a number or, for a control with named values, one of the names\n"
        "(speed=fast). Values outside a control's range are clamped to it.\n"
        "\n"
        "The plug-in is looked up in the folders on LV2_PATH; without LV2_PATH, in\n"
        "lilv's default folders (" ROTARY_LILV_DEFAULT_PATH ").\n"
        "\n"
        "Exit status: 0 on success, 1 when the render fails, 2 for a wrong command\n"
        "line, 128 plus the signal's number when interrupted.\n"
        "\n"
        "Examples:\n"
        "  %s --preset \"Slow chorale\" --at 4 speed=fast --at 10 speed=slow in.wav out.wav\n"
        "  %s --plugin %s --list\n",
        kProgram, kProgram, kPluginNames[1].name);
}

// Reported to the user as one line; the exit status says which kind.
struct Failure : std::runtime_error {
    // What main returns for this failure: kUsageError, kRunError, or 128 plus a signal's number,
    // which render() puts together itself.
    int status;
    Failure(int exitStatus, const std::string& message) : std::runtime_error(message), status(exitStatus) {}
};
constexpr int kUsageError = 2;
constexpr int kRunError = 1;

Failure usageError(const std::string& message) { return Failure(kUsageError, message); }
Failure runError(const std::string& message) { return Failure(kRunError, message); }

void warn(const std::string& message) { std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str()); }

// Zero while no signal has come. The handler does nothing but store the number, since little else
// is allowed in one; Renderer::run() looks at it between blocks and render() turns it into a
// Failure, so the ordinary unwinding removes the temporary file.
volatile std::sig_atomic_t interruptedBy = 0;
extern "C" void onSignal(int signal) { interruptedBy = signal; }

struct Assignment {
    std::string symbol;
    std::string value;
    std::string text;  // as given, for messages
};

// Holds both kinds of --at: a control change and a ccN message look the same here. controllerOf()
// tells them apart later, once the plug-in's controls are known.
struct TimedAssignment {
    double seconds;
    Assignment assignment;
};

// What the command line asks for. Symbols, values and the preset stay as text, because checking
// them needs the plug-in's ports, which are read only after parsing.
struct Options {
    std::string input;
    std::string output;
    std::string uri = kPluginNames[0].uri;
    std::string preset;
    std::vector<Assignment> sets;
    std::vector<TimedAssignment> events;
    std::string midiFile;
    std::string controlsOut;
    uint32_t block = 512;
    double wait = 10.0;  // seconds for a writer to open a FIFO given as INPUT
    bool list = false;
    bool quiet = false;
    bool help = false;
};

// Splits at the first '=', so a value may itself hold one. "speed=fast" gives the symbol "speed"
// and the value "fast"; "speed", "=fast" and "speed=" are refused.
Assignment parseAssignment(const std::string& text, const char* option)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw usageError(std::string(option) + " expects SYMBOL=VALUE, got '" + text + "'");
    return {text.substr(0, eq), text.substr(eq + 1), text};
}

// A short name from kPluginNames or a URI (anything with a colon, as every
// URI has after its scheme).
std::string pluginUri(const std::string& text, const char* option)
{
    for (const PluginName& p : kPluginNames)
        if (text == p.name)
            return p.uri;
    // The URI is passed on unchecked; Host reports one that names no installed plug-in.
    if (text.find(':') != std::string::npos)
        return text;
    std::string names;
    for (const PluginName& p : kPluginNames)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    throw usageError(std::string(option) + ": unknown plug-in '" + text + "'; give one of " + names +
                     " or a plug-in's URI");
}

// Takes the text only if strtod uses all of it, so "12x" fails. strtod also reads "inf" and "nan",
// so callers must refuse those where they make no sense. On failure value may have been
// overwritten.
bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE;
}

// Reads the options in order; a later --preset, --block or --plugin replaces an earlier one, while
// --set and --at add up. Errors are thrown as usage errors. Relations to the files or the plug-in
// are left to render().
Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    // Checks that count arguments follow before argv is read past option i. With "--at 4" at the
    // end, i + 2 equals argc and the option is refused.
    auto needs = [&](int& i, int count) {
        if (i + count >= argc)
            throw usageError(std::string(argv[i]) + " needs " + (count == 1 ? "an argument" : "two arguments"));
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--set") {
            needs(i, 1);
            options.sets.push_back(parseAssignment(argv[++i], "--set"));
        } else if (arg == "--preset") {
            needs(i, 1);
            options.preset = argv[++i];
        } else if (arg == "--at") {
            needs(i, 2);
            const std::string when = argv[++i];
            double seconds = 0.0;
            // The check for a finite number is needed because parseNumber accepts "inf" and "nan",
            // and neither can be turned into a frame.
            if (!parseNumber(when, seconds) || !std::isfinite(seconds) || seconds < 0.0)
                throw usageError("--at expects a time in seconds, 0 or later, got '" + when + "'");
            options.events.push_back({seconds, parseAssignment(argv[++i], "--at")});
        } else if (arg == "--midi") {
            needs(i, 1);
            options.midiFile = argv[++i];
        } else if (arg == "--controls-out") {
            needs(i, 1);
            options.controlsOut = argv[++i];
        } else if (arg == "-b" || arg == "--block") {
            needs(i, 1);
            const std::string text = argv[++i];
            double frames = 0.0;
            // NaN passes the two range tests but not the last one, as it is unequal to its own
            // floor. The upper limit, 1048576, keeps the conversion to uint32_t exact and bounds
            // the buffers sized from the block.
            if (!parseNumber(text, frames) || frames < 1.0 || frames > 1048576.0 || frames != std::floor(frames))
                throw usageError("block size must be a whole number from 1 to 1048576, got '" + text + "'");
            options.block = static_cast<uint32_t>(frames);
        } else if (arg == "--wait") {
            needs(i, 1);
            const std::string text = argv[++i];
            // Written as "not inside the range" so that NaN, for which both comparisons are false,
            // is refused too. The limit of 86400 s is 86400000 ms, which still fits the int that
            // poll() takes.
            if (!parseNumber(text, options.wait) || !(options.wait >= 0.0 && options.wait <= 86400.0))
                throw usageError("--wait expects seconds from 0 to 86400, got '" + text + "'");
        } else if (arg == "--plugin" || arg == "--uri") {
            needs(i, 1);
            options.uri = pluginUri(argv[++i], arg.c_str());
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--") {
            // After "--" the rest are file names, even those that start with a dash.
            for (++i; i < argc; ++i)
                positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw usageError("unknown option '" + arg + "' (see --help)");
        } else {
            positional.push_back(arg);
        }
    }
    // --help and --list work without files, so they leave before the file names are counted. A
    // wrong option elsewhere on the line has already been reported by then.
    if (options.help || options.list)
        return options;
    if (positional.size() != 2)
        throw usageError("expected INPUT and OUTPUT files (see --help)");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

std::string lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes beyond ASCII can have as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// For messages: six significant digits, so 0.5 stays "0.5" and 1234567 becomes "1.23457e+06".
std::string formatNumber(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// ---------------------------------------------------------------------------
// lilv world, plug-in and ports

struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct ScalePoint {
    std::string label;
    float value;
};

// Describes a control in either direction; Host keeps inputs and outputs in separate lists. The
// index is the port's place among all ports and is also the control's place in the values vector
// of the render.
struct ControlPort {
    uint32_t index;
    std::string symbol;
    std::string name;
    // Minus or plus infinity stands for a bound the plug-in does not state, so clamping against it
    // changes nothing.
    float minimum;
    float maximum;
    float defaultValue;
    std::string unit;  // its symbol ("Hz", "dB"), empty for none
    std::vector<ScalePoint> scalePoints;
};

struct Preset {
    std::string uri;
    std::string label;
};

// The lilv world and the plug-in found in it, with its ports and presets
// described; Instance runs it.
class Host {
public:
    // Loads the installed bundles, finds the plug-in, then describes its ports and presets. It
    // throws when the plug-in is missing or its ports do not suit this host. The world is freed
    // even then, because it is held by a member that is already complete.
    explicit Host(const std::string& asked) : uri(asked)
    {
        lilv_world_load_all(world);
        Node node(lilv_new_uri(world, uri.c_str()));
        // The plug-in belongs to the world's list, so it is not freed on its own.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get());
        if (plugin == nullptr) {
            const char* path = std::getenv("LV2_PATH");
            const std::string searched = path ? "LV2_PATH (" + std::string(path) + ")"
                                              : "lilv's default folders (" ROTARY_LILV_DEFAULT_PATH
                                                "; LV2_PATH is unset)";
            throw runError("plug-in <" + uri + "> not found in " + searched);
        }
        describePorts();
        findPresets();
    }
    // The feature list holds pointers into this very object; in a copy they would still point at
    // the first one.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const std::string uri;  // as asked for, for messages
    // Input controls in port order, which the ecasound line of listPlugin() relies on.
    std::vector<ControlPort> controls;
    std::vector<ControlPort> outputs;  // output controls
    std::vector<uint32_t> audioInputs, audioOutputs, controlOutputs;
    std::vector<Preset> presets;
    // Signed and wider than a port index, so that -1 can mean none. The first port that fits is
    // taken.
    int64_t midiInput = -1;  // the atom input that takes MIDI events, if any
    std::string midiInputSymbol;

    // What the host gives every instance: its URID map.
    const LV2_Feature* const* features() const { return featureList; }
    LV2_URID map(const char* uri) { return urids(uri); }

    const LilvPlugin* lv2Plugin() const { return plugin; }
    uint32_t portCount() const { return lilv_plugin_get_num_ports(plugin); }

    // Finds an input control by its exact symbol. An unknown one is a usage error that lists the
    // known symbols, so callers get a valid reference or an exception.
    const ControlPort& control(const std::string& symbol) const
    {
        for (const ControlPort& c : controls)
            if (c.symbol == symbol)
                return c;
        std::string known;
        for (const ControlPort& c : controls)
            known += (known.empty() ? "" : ", ") + c.symbol;
        throw usageError("unknown control '" + symbol + "'; the controls are: " + known);
    }

    const Preset& preset(const std::string& name) const
    {
        for (const Preset& p : presets) {
            const std::size_t hash = p.uri.rfind('#');
            const std::string fragment = hash == std::string::npos ? "" : p.uri.substr(hash + 1);
            // Labels match in any case, URIs and the part after '#' exactly. For a preset whose
            // URI ends in "#slow", "slow" is enough. An empty fragment is excluded so that a URI
            // ending in '#' cannot match an empty name. The first match in label order wins.
            if (lower(p.label) == lower(name) || p.uri == name || (!fragment.empty() && fragment == name))
                return p;
        }
        std::string known;
        for (const Preset& p : presets)
            known += (known.empty() ? "\"" : ", \"") + p.label + "\"";
        throw usageError("unknown preset '" + name + "'" +
                         (known.empty() ? std::string("; the plug-in has none") : "; the presets are: " + known));
    }

    // Port values a preset stores, by symbol, as lilv hands them to a host.
    std::vector<std::pair<std::string, float>> presetValues(const Preset& p)
    {
        Node node(lilv_new_uri(world, p.uri.c_str()));
        // The state's value types are mapped through the same URID map that the callback asks
        // below, so the numbers can be compared.
        LilvState* state = lilv_state_new_from_world(world, &urids.map, node.get());
        if (state == nullptr)
            throw runError("preset <" + p.uri + "> could not be loaded");
        // lilv takes a plain function pointer, so the lambda cannot capture anything; what it
        // needs travels through the data pointer as this struct.
        struct Sink {
            Host* host;
            std::vector<std::pair<std::string, float>> values;
            std::string unreadable;
        } sink{this, {}, {}};
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                Sink& s = *static_cast<Sink*>(data);
                UridMap& u = s.host->urids;
                double v = 0.0;
                // Type and size are both checked before the bytes are read. Whatever the stored
                // type, the value ends up as a float, which is what a control port holds; a Bool
                // becomes 0 or 1.
                if (type == u(LV2_ATOM__Float) && size == sizeof(float))
                    v = *static_cast<const float*>(value);
                else if (type == u(LV2_ATOM__Double) && size == sizeof(double))
                    v = *static_cast<const double*>(value);
                else if (type == u(LV2_ATOM__Int) && size == sizeof(int32_t))
                    v = *static_cast<const int32_t*>(value);
                else if (type == u(LV2_ATOM__Long) && size == sizeof(int64_t))
                    v = static_cast<double>(*static_cast<const int64_t*>(value));
                else if (type == u(LV2_ATOM__Bool) && size == sizeof(int32_t))
                    v = *static_cast<const int32_t*>(value) != 0 ? 1.0 : 0.0;
                else {
                    // The symbol is noted and the error thrown after lilv has returned: an
                    // exception must not pass through lilv's C code, and the state still has to be
                    // freed.
                    s.unreadable = symbol;
                    return;
                }
                s.values.emplace_back(symbol, static_cast<float>(v));
            },
            &sink);
        lilv_state_free(state);
        if (!sink.unreadable.empty())
            throw runError("preset \"" + p.label + "\" holds a value of a type this host cannot use for '" +
                           sink.unreadable + "'");
        return sink.values;
    }

private:
    struct WorldDeleter {
        void operator()(LilvWorld* w) const { lilv_world_free(w); }
    };
    // The plug-in and every node belong to it.
    std::unique_ptr<LilvWorld, WorldDeleter> ownedWorld{lilv_world_new()};
    LilvWorld* const world = ownedWorld.get();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    // The null at the end is how LV2 marks the end of a feature list.
    const LV2_Feature* featureList[2] = {&mapFeature, nullptr};

    // Sorts the ports into the lists above and refuses a plug-in this host cannot run. The order
    // of the tests matters: audio, control, the first MIDI input, and what remains is accepted
    // only if the plug-in says it may stay unconnected. A second MIDI input falls into that last
    // group.
    void describePorts()
    {
        Node audio(lilv_new_uri(world, LILV_URI_AUDIO_PORT));
        Node controlClass(lilv_new_uri(world, LILV_URI_CONTROL_PORT));
        Node input(lilv_new_uri(world, LILV_URI_INPUT_PORT));
        Node output(lilv_new_uri(world, LILV_URI_OUTPUT_PORT));
        Node connectionOptional(lilv_new_uri(world, LV2_CORE__connectionOptional));
        Node atomPort(lilv_new_uri(world, LV2_ATOM__AtomPort));
        Node midiEvent(lilv_new_uri(world, LV2_MIDI__MidiEvent));
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(count), maximum(count), defaults(count);
        // lilv writes NaN for each bound or default that a port does not state; the tests below
        // depend on it.
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input.get());
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audio.get())) {
                (isInput ? audioInputs : audioOutputs).push_back(i);
            } else if (lilv_port_is_a(plugin, port, controlClass.get())) {
                ControlPort c;
                c.index = i;
                c.symbol = symbol;
                Node name(lilv_port_get_name(plugin, port));
                c.name = name ? lilv_node_as_string(name.get()) : symbol;
                c.minimum = std::isnan(minimum[i]) ? -INFINITY : minimum[i];
                c.maximum = std::isnan(maximum[i]) ? INFINITY : maximum[i];
                // A missing default becomes 0, or the nearest value in range: 0 for a range of -1
                // to 1, but 20 for one of 20 to 200.
                c.defaultValue = std::isnan(defaults[i]) ? std::max(c.minimum, std::min(0.0f, c.maximum)) : defaults[i];
                c.unit = unitSymbol(port);
                if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
                    LILV_FOREACH (scale_points, it, points) {
                        const LilvScalePoint* p = lilv_scale_points_get(points, it);
                        c.scalePoints.push_back({lilv_node_as_string(lilv_scale_point_get_label(p)),
                                                 lilv_node_as_float(lilv_scale_point_get_value(p))});
                    }
                    lilv_scale_points_free(points);
                    // lilv gives the scale points in no useful order; sorted by value, the names
                    // in lists and messages follow the control's travel.
                    std::sort(c.scalePoints.begin(), c.scalePoints.end(),
                              [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
                }
                if (isInput) {
                    controls.push_back(c);
                } else {
                    outputs.push_back(c);
                    controlOutputs.push_back(i);
                }
            } else if (isInput && midiInput < 0 && lilv_port_is_a(plugin, port, atomPort.get()) &&
                       lilv_port_supports_event(plugin, port, midiEvent.get())) {
                // Stored with its symbol, since it has no ControlPort entry to look the symbol up
                // in.
                midiInput = i;
                midiInputSymbol = symbol;
            } else if (!lilv_port_has_property(plugin, port, connectionOptional.get())) {
                throw runError("port '" + symbol + "' is of a kind this host does not support");
            }
        }
        // The renderer mixes the input to a single mono buffer and connects just the first audio
        // input, so the count has to be exactly one.
        if (audioInputs.size() != 1 || audioOutputs.empty())
            throw runError("this host needs a plug-in with one audio input and at least one audio output");
    }

    // The symbol a reader expects for the LV2 units (Hz, dB, °), whether or
    // not the units' own descriptions are installed (they come with
    // lv2-dev); for any other unit its symbol when its description is
    // loaded, otherwise the last part of its URI.
    std::string unitSymbol(const LilvPort* port)
    {
        Node unitPredicate(lilv_new_uri(world, LV2_UNITS__unit));
        Node symbolPredicate(lilv_new_uri(world, LV2_UNITS__symbol));
        Node unit(lilv_port_get(plugin, port, unitPredicate.get()));
        // A unit may also be described in place by a blank node, which has no URI to compare; the
        // control is then listed without one.
        if (!unit || !lilv_node_is_uri(unit.get()))
            return "";
        static const std::pair<const char*, const char*> kSymbols[] = {
            {LV2_UNITS__hz, "Hz"},   {LV2_UNITS__khz, "kHz"}, {LV2_UNITS__mhz, "MHz"}, {LV2_UNITS__db, "dB"},
            {LV2_UNITS__degree, "°"}, {LV2_UNITS__m, "m"},     {LV2_UNITS__cm, "cm"},   {LV2_UNITS__mm, "mm"},
            {LV2_UNITS__s, "s"},      {LV2_UNITS__ms, "ms"},   {LV2_UNITS__bpm, "BPM"}, {LV2_UNITS__pc, "%"},
            {LV2_UNITS__coef, ""},
        };
        const std::string text = lilv_node_as_uri(unit.get());
        // The table comes before the lookup in the world, so the common units read the same on
        // every machine. A coefficient maps to an empty symbol on purpose: it is a plain number.
        for (const auto& [uri, symbol] : kSymbols)
            if (text == uri)
                return symbol;
        Node symbol(lilv_world_get(world, unit.get(), symbolPredicate.get(), nullptr));
        if (symbol)
            return lilv_node_as_string(symbol.get());
        // If neither '#' nor '/' occurs, find_last_of returns npos, and npos + 1 wraps to 0, so
        // the whole URI is used.
        return text.substr(text.find_last_of("#/") + 1);
    }

    void findPresets()
    {
        Node presetClass(lilv_new_uri(world, LV2_PRESETS__Preset));
        Node label(lilv_new_uri(world, LILV_NS_RDFS "label"));
        LilvNodes* related = lilv_plugin_get_related(plugin, presetClass.get());
        LILV_FOREACH (nodes, it, related) {
            const LilvNode* node = lilv_nodes_get(related, it);
            // A preset's label is usually in a file of its own that the manifest only points to.
            // Until that file is loaded the search below can find no label, and the preset would
            // go by its URI.
            lilv_world_load_resource(world, node);
            Preset p;
            p.uri = lilv_node_as_uri(node);
            LilvNodes* labels = lilv_world_find_nodes(world, node, label.get(), nullptr);
            p.label = labels && lilv_nodes_size(labels) > 0 ? lilv_node_as_string(lilv_nodes_get_first(labels)) : p.uri;
            lilv_nodes_free(labels);
            presets.push_back(p);
        }
        lilv_nodes_free(related);
        // Sorted by label for --list; preset() searches in this order too.
        std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.label < b.label; });
    }
};

// One instance of the host's plug-in at a sample rate, deactivated if it
// is active and freed when it goes; it must not outlive the host, whose
// world holds the plug-in's library.
class Instance {
public:
    // Creates the plug-in for one sample rate, not yet active. If that fails the constructor
    // throws, the destructor does not run, and there is nothing to free.
    Instance(const Host& host, double rate)
        : instance(lilv_plugin_instantiate(host.lv2Plugin(), rate, host.features()))
    {
        if (instance == nullptr)
            throw runError("plug-in <" + host.uri + "> could not be instantiated at " + formatNumber(rate) + " Hz");
    }
    ~Instance()
    {
        deactivate();
        lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The active flag makes repeated calls harmless. The destructor can therefore call
    // deactivate() whether the render finished, threw half-way or never began.
    void activate()
    {
        if (!active)
            lilv_instance_activate(instance);
        active = true;
    }
    void deactivate()
    {
        if (active)
            lilv_instance_deactivate(instance);
        active = false;
    }
    // Hands the plug-in a pointer that it reads or writes in later run() calls, so the memory must
    // stay in place until the port is connected elsewhere or the instance is gone.
    void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance, port, data); }
    void run(uint32_t frames) { lilv_instance_run(instance, frames); }

private:
    LilvInstance* const instance;
    bool active = false;
};

// Holds a value to the port's range the way the plug-in itself clamps it,
// and says so.
float clampToRange(const ControlPort& c, double v, const std::string& context)
{
    // NaN has to be caught first: both comparisons below are false for it, and it would reach the
    // plug-in as a value within range.
    if (std::isnan(v))
        throw usageError(context + ": a control value must be a number, not NaN");
    if (v < c.minimum || v > c.maximum) {
        // An example: 1.5 for a range of 0 to 1 gives 1 and a warning that names both. The sum is
        // done in double, so the message shows the value as it was typed.
        const double clamped = std::min<double>(std::max<double>(v, c.minimum), c.maximum);
        warn(context + ": " + formatNumber(v) + " is outside " + c.symbol + "'s range " + formatNumber(c.minimum) +
             " to " + formatNumber(c.maximum) + "; clamped to " + formatNumber(clamped));
        v = clamped;
    }
    return static_cast<float>(v);
}

// The value a control gets for `text`: a number or a scale-point label.
float resolveValue(const ControlPort& c, const std::string& text, const std::string& context)
{
    double v = 0.0;
    // A number is tried first, so a label that itself reads as a number cannot be reached by name.
    // Labels match in any case, and "fast" gives the value of the point labelled "Fast".
    if (!parseNumber(text, v)) {
        bool named = false;
        for (const ScalePoint& p : c.scalePoints)
            if (lower(p.label) == lower(text)) {
                v = p.value;
                named = true;
            }
        if (!named) {
            std::string names;
            for (const ScalePoint& p : c.scalePoints)
                names += (names.empty() ? "" : ", ") + lower(p.label);
            // The names are added to the message only for a control that has some.
            throw usageError(context + ": '" + text + "' is not a number" +
                             (names.empty() ? std::string() : " nor one of " + names));
        }
    }
    // Named values pass through the range check as well, so a scale point outside the range is
    // clamped like a typed number.
    return clampToRange(c, v, context);
}

// Prints what the command line needs in the order a user meets it: symbols with their ranges and
// named values, outputs, the MIDI input, presets. The names of scale points are shown in lower
// case, a form resolveValue() accepts.
void listPlugin(const Host& host)
{
    Node name(lilv_plugin_get_name(host.lv2Plugin()));
    std::printf("Plug-in: %s <%s>\n", name ? lilv_node_as_string(name.get()) : "(no name)",
                lilv_node_as_uri(lilv_plugin_get_uri(host.lv2Plugin())));
    std::printf("Controls:\n");
    for (const ControlPort& c : host.controls) {
        const std::string unit = c.unit.empty() ? "" : " " + c.unit;
        std::printf("  %-14s %-22s %g to %g%s, default %g", c.symbol.c_str(), c.name.c_str(), c.minimum, c.maximum,
                    unit.c_str(), c.defaultValue);
        if (!c.scalePoints.empty()) {
            std::printf(" (");
            for (std::size_t i = 0; i < c.scalePoints.size(); ++i)
                std::printf("%s%s=%g", i ? ", " : "", lower(c.scalePoints[i].label).c_str(), c.scalePoints[i].value);
            std::printf(")");
        }
        std::printf("\n");
    }
    if (!host.outputs.empty()) {
        std::printf("Outputs (written by the plug-in, --controls-out):\n");
        for (const ControlPort& c : host.outputs) {
            const std::string unit = c.unit.empty() ? "" : " " + c.unit;
            std::printf("  %-14s %-22s %g to %g%s, output", c.symbol.c_str(), c.name.c_str(), c.minimum, c.maximum,
                        unit.c_str());
            if (!c.scalePoints.empty()) {
                std::printf(" (");
                for (std::size_t i = 0; i < c.scalePoints.size(); ++i)
                    std::printf("%s%s=%g", i ? ", " : "", lower(c.scalePoints[i].label).c_str(),
                                c.scalePoints[i].value);
                std::printf(")");
            }
            std::printf("\n");
        }
    }
    if (host.midiInput >= 0)
        std::printf("MIDI input: %s (--midi FILE, --at SECONDS ccN=VALUE)\n", host.midiInputSymbol.c_str());
    // ecasound takes the controls' values in port order and sets every one
    // left out to 0, not to its default.
    std::printf("Every control at its default, for ecasound:\n  -elv2:%s",
                lilv_node_as_uri(lilv_plugin_get_uri(host.lv2Plugin())));
    for (const ControlPort& c : host.controls)
        std::printf(",%g", c.defaultValue);
    std::printf("\n");
    std::printf("Presets:\n");
    for (const Preset& p : host.presets)
        std::printf("  %-20s <%s>\n", p.label.c_str(), p.uri.c_str());
}

// ---------------------------------------------------------------------------
// Files

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Picks container and sample type from the extension, in any case, so "OUT.WAV" works. render()
// calls it before the plug-in is loaded, so an unsuitable name fails early.
int outputFormat(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : lower(path.substr(dot + 1));
    if (extension == "wav")
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (extension == "aif" || extension == "aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (extension == "caf")
        return SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    if (extension == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "ogg" || extension == "oga")
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    throw usageError("cannot tell the output format from '" + path + "'; use .wav, .flac, .aiff, .caf or .ogg");
}

// The output is written under a temporary name beside its final place and
// renamed over it at the end, so a failed or interrupted render leaves no
// half-written file behind and never damages an existing one.
class TemporaryOutput {
public:
    TemporaryOutput(const std::string& finalPath, int format, int channels, int rate) : target(finalPath)
    {
        const std::size_t slash = finalPath.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
        // The temporary file has to be in OUTPUT's own folder, because rename() works only within
        // one file system. The leading dot hides it from ordinary listings while the render runs.
        std::string pattern = folder + "." + base + ".part-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkstemp replaces the six X in place, which is why the name is in a writable, terminated
        // buffer.
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw runError("cannot write '" + finalPath + "': " + std::strerror(errno));
        // From here on discard() knows the file and can remove it.
        path.assign(name.data());
        // mkstemp creates the file for the owner only; give it the permissions
        // an ordinary new file would have.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);

        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        if (!sf_format_check(&info)) {
            close(fd);
            // Called by hand because the destructor does not run for an object whose constructor
            // throws; without it the temporary file would stay behind.
            discard();
            throw usageError("the format of '" + finalPath + "' cannot hold " + std::to_string(channels) +
                             " channels at " + std::to_string(rate) + " Hz");
        }
        file.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
        if (!file) {
            const std::string reason = sf_strerror(nullptr);
            close(fd);
            discard();
            throw runError("cannot write '" + finalPath + "': " + reason);
        }
        // Integer formats would wrap around on overs; clip them instead.
        sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~TemporaryOutput() { discard(); }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    void write(const float* interleaved, sf_count_t frames)
    {
        // A short count means an error such as a full disk. The exception leaves the temporary
        // file to the destructor.
        if (sf_writef_float(file.get(), interleaved, frames) != frames)
            throw runError("cannot write '" + target + "': " + sf_strerror(file.get()));
    }

    void commit()
    {
        // Closing writes what is still buffered and completes the header, so its status is checked
        // before the rename. release() gives up ownership first, so the file is not closed a
        // second time.
        const int status = sf_close(file.release());
        if (status != 0)
            throw runError("cannot write '" + target + "': " + sf_error_number(status));
        if (std::rename(path.c_str(), target.c_str()) != 0)
            throw runError("cannot write '" + target + "': " + std::strerror(errno));
        // An empty path tells discard() that nothing is left to remove. If closing or renaming
        // fails this line is not reached, and the destructor deletes the temporary file.
        path.clear();
    }

private:
    std::string target;
    std::string path;
    Sndfile file;

    void discard()
    {
        // Closes the file before unlinking it. Safe to call again, since both members are empty
        // afterwards.
        file.reset();
        if (!path.empty())
            unlink(path.c_str());
        path.clear();
    }
};

class ProgressBar {
public:
    // Drawn on a terminal only, so redirected messages hold no bar and no carriage returns.
    ProgressBar(bool enabled, sf_count_t total, double rate) : shown(enabled && isatty(STDERR_FILENO)), total(total), rate(rate) {}
    void update(sf_count_t done)
    {
        if (!shown)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most ten times a second, except at the end: once done reaches total the bar
        // is drawn at any rate, so it stops at 100 %.
        if (done < total && now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        constexpr int width = 40;
        const double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
        const int filled = static_cast<int>(fraction * width);
        // The carriage return draws over the last line. The precision cuts the row of 40 signs to
        // the filled part and the width pads the rest: at 25 % that is 10 signs and 30 spaces.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %.1f of %.1f s", filled, "########################################",
                     width - filled, "", static_cast<int>(fraction * 100.0), static_cast<double>(done) / rate,
                     static_cast<double>(total) / rate);
        drawn = true;
    }
    void finish()
    {
        // Moves off the bar's line, so that a message after it starts on its own. Nothing is
        // printed if no bar was drawn or the line has already been ended.
        if (drawn)
            std::fprintf(stderr, "\n");
        drawn = false;
    }
    ~ProgressBar() { finish(); }

private:
    bool shown;
    sf_count_t total;
    double rate;
    bool drawn = false;
    std::chrono::steady_clock::time_point last{};
};

// ---------------------------------------------------------------------------
// The render

struct ControlChange {
    sf_count_t frame;
    uint32_t port;
    float value;
};

struct Input {
    Sndfile file;
    SF_INFO info{};
};

// A FIFO: opening it for reading would block until a writer opens it, for
// ever if none comes. Opened without blocking, it is polled for the writer's
// first bytes for at most --wait seconds, then handed to libsndfile as a
// stream.
SNDFILE* openFifo(const Options& options, SF_INFO& info)
{
    // Without a writer, a non-blocking open of a FIFO for reading still succeeds at once, so the
    // waiting can be left to poll() with its time limit.
    const int fd = open(options.input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw runError("cannot read '" + options.input + "': " + std::strerror(errno));
    pollfd p{fd, POLLIN, 0};
    // Seconds become milliseconds, rounded up so that a tiny wait does not turn into none: 0.0004
    // s gives 1 ms.
    const int ready = poll(&p, 1, static_cast<int>(std::ceil(options.wait * 1000.0)));
    // POLLIN is asked for by itself because poll() also returns when a writer opens the FIFO and
    // closes it without sending anything.
    if (ready <= 0 || !(p.revents & POLLIN)) {
        close(fd);
        throw runError("cannot read '" + options.input + "': no writer sent anything within " +
                       formatNumber(options.wait) + " s (see --wait)");
    }
    // Back to blocking reads: otherwise a writer slower than the render would make a read fail for
    // lack of data, in the middle of the stream.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
        close(fd);
    return file;
}

// libsndfile reads a WAV or AIFF file whose header promises more audio than
// the file holds (cut short, or a broken length field) up to where it ends,
// and notes the difference in its log ("data : 9600 (should be 4800)").
// The render is then shorter than the header says: said so, in frames.
void warnOfAShortDataChunk(const Input& in, const std::string& path)
{
    char log[8192] = {};
    sf_command(in.file.get(), SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long promised = 0, present = 0;
        char chunk[8] = {};
        // Three fields must be read for a line to count. The first number is what the header
        // promises, the second what the file holds, in bytes.
        if (std::sscanf(line.c_str(), " %4s : %llu (should be %llu)", chunk, &promised, &present) != 3)
            continue;
        // "data" is the sample chunk of WAV, "SSND" that of AIFF. The tests for zero also protect
        // the divisions below.
        if ((std::strcmp(chunk, "data") != 0 && std::strcmp(chunk, "SSND") != 0) || promised <= present ||
            present == 0 || in.info.frames <= 0)
            continue;
        // The frame size is worked out from what is there. With 4800 bytes present and 2400
        // frames, a frame has 2 bytes, so 9600 promised bytes are reported as 4800 frames.
        const double bytesPerFrame = static_cast<double>(present) / static_cast<double>(in.info.frames);
        warn("'" + path + "': its header promises " +
             std::to_string(static_cast<long long>(std::llround(static_cast<double>(promised) / bytesPerFrame))) +
             " frames, the file holds " + std::to_string(in.info.frames) + "; rendering those");
    }
}

// Opens INPUT, refusing what cannot be rendered before anything is written:
// no audio at all, or OUTPUT naming the same file, which the render would
// replace while still reading it.
Input openInput(const Options& options)
{
    struct stat inStatus{};
    if (stat(options.input.c_str(), &inStatus) != 0)
        throw runError("cannot read '" + options.input + "': " + std::strerror(errno));
    if (S_ISDIR(inStatus.st_mode))
        throw runError("cannot read '" + options.input + "': it is a folder");
    struct stat outStatus{};
    // Device and inode are compared instead of the names, so a link or another spelling of the
    // path is recognised too. An OUTPUT that does not exist yet fails stat() and passes.
    if (stat(options.output.c_str(), &outStatus) == 0 && outStatus.st_dev == inStatus.st_dev &&
        outStatus.st_ino == inStatus.st_ino)
        throw usageError("'" + options.output + "' is the input file; give another OUTPUT");
    Input in;
    // The type is known from stat() before anything is opened, so a FIFO without a writer is not
    // opened in the blocking way.
    if (S_ISFIFO(inStatus.st_mode))
        in.file.reset(openFifo(options, in.info));
    else
        in.file.reset(sf_open(options.input.c_str(), SFM_READ, &in.info));
    if (!in.file)
        throw runError("cannot read '" + options.input + "': " + sf_strerror(nullptr));
    warnOfAShortDataChunk(in, options.input);
    if (in.info.samplerate <= 0 || in.info.channels <= 0)
        throw runError("cannot read '" + options.input + "': no sample rate or no channels");
    if (in.info.frames == 0)
        throw runError("'" + options.input + "' holds no audio (0 frames); nothing to render");
    // Input can be moved but not copied, as its file has a single owner.
    return in;
}

// The control values at the start: the defaults, then the preset, then --set.
std::vector<float> startValues(Host& host, const Options& options)
{
    // One slot for each port of any kind, so that a port index can be used directly. The slots of
    // output controls are written by the plug-in; those of other ports stay unused.
    std::vector<float> values(host.portCount(), 0.0f);
    for (const ControlPort& c : host.controls)
        values[c.index] = c.defaultValue;
    if (!options.preset.empty()) {
        const Preset& p = host.preset(options.preset);
        for (const auto& [symbol, value] : host.presetValues(p)) {
            // A preset that names a control the plug-in lacks stops the render, as an unknown
            // symbol in --set does.
            const ControlPort& c = host.control(symbol);
            values[c.index] = clampToRange(c, value, "preset \"" + p.label + "\"");
        }
    }
    // Applied in the order given, so of two --set for one control the later counts.
    for (const Assignment& a : options.sets) {
        const ControlPort& c = host.control(a.symbol);
        values[c.index] = resolveValue(c, a.value, "--set " + a.text);
    }
    return values;
}

// A MIDI controller message for the plug-in's MIDI input, at its frame.
struct MidiMessage {
    sf_count_t frame;
    uint8_t bytes[3];
};

// N of an --at ccN=VALUE, or -1 when the symbol is a control's or no
// controller's.
int controllerOf(const Host& host, const std::string& symbol)
{
    // The plug-in's own controls come first: if one has the symbol "cc7", --at cc7=VALUE sets that
    // control and sends no MIDI.
    for (const ControlPort& c : host.controls)
        if (c.symbol == symbol)
            return -1;
    // Three to five characters leave one to three digits, so n is at most 999 and cannot overflow.
    // "cc64" gives 64; "cc128" gives -1 and is then reported as an unknown control.
    if (symbol.size() < 3 || symbol.size() > 5 || symbol.compare(0, 2, "cc") != 0)
        return -1;
    int n = 0;
    for (std::size_t i = 2; i < symbol.size(); ++i) {
        if (symbol[i] < '0' || symbol[i] > '9')
            return -1;
        n = n * 10 + (symbol[i] - '0');
    }
    return n <= 127 ? n : -1;
}

// The MIDI of --at ccN=VALUE and of --midi, in time order (at one time, the
// --at messages first, each source in its own order).
std::vector<MidiMessage> scheduleMidi(const Host& host, const Options& options, const SF_INFO& info)
{
    std::vector<MidiMessage> messages;
    const double rate = info.samplerate;
    const double length = static_cast<double>(info.frames) / rate;
    for (const TimedAssignment& e : options.events) {
        const int controller = controllerOf(host, e.assignment.symbol);
        if (controller < 0)
            continue;
        const std::string context = "--at " + formatNumber(e.seconds) + " " + e.assignment.text;
        if (host.midiInput < 0)
            throw usageError(context + ": the plug-in has no MIDI input");
        double v = 0.0;
        // NaN is refused by the last test, since it does not equal its own floor.
        if (!parseNumber(e.assignment.value, v) || v < 0.0 || v > 127.0 || v != std::floor(v))
            throw usageError(context + ": a controller's value is a whole number from 0 to 127");
        // Rounds to the nearest sample: 0.0001 s at 48000 Hz is 4.8 and lands on frame 5.
        const sf_count_t frame = static_cast<sf_count_t>(std::llround(e.seconds * rate));
        if (frame >= info.frames)
            throw usageError(context + ": after the end of the input (" + formatNumber(length) + " s)");
        // The status byte 0xb0 is a controller change on channel 1. Both data bytes are within 0
        // to 127, as MIDI demands: the first by controllerOf(), the second by the test above.
        messages.push_back({frame, {0xb0, static_cast<uint8_t>(controller), static_cast<uint8_t>(v)}});
    }
    if (!options.midiFile.empty()) {
        if (host.midiInput < 0)
            throw usageError("--midi: the plug-in has no MIDI input");
        std::ifstream file(options.midiFile, std::ios::binary);
        if (!file)
            throw runError("cannot read '" + options.midiFile + "': " + std::strerror(errno));
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<MidiFileEvent> events;
        try {
            // The reader's own error type is turned into a Failure, so that the message names the
            // file.
            events = readMidiFile(bytes);
        } catch (const MidiFileError& e) {
            throw runError("'" + options.midiFile + "': " + e.what());
        }
        std::size_t late = 0;
        for (const MidiFileEvent& e : events) {
            const sf_count_t frame = static_cast<sf_count_t>(std::llround(e.seconds * rate));
            // Unlike a late --at, which is an error, messages past the end of a MIDI file are
            // counted and left out with one warning.
            if (frame >= info.frames) {
                ++late;
                continue;
            }
            messages.push_back({frame, {e.bytes[0], e.bytes[1], e.bytes[2]}});
        }
        if (late > 0)
            warn("'" + options.midiFile + "': " + std::to_string(late) +
                 " controller messages after the end of the input left out");
    }
    // The sort must be stable: the --at messages were added first, and only the order of insertion
    // keeps them first when the frames are equal.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; });
    return messages;
}

// Automation, in time order; changes given for the same sample apply in the
// order they were given.
std::vector<ControlChange> scheduleChanges(const Host& host, const Options& options, const SF_INFO& info)
{
    std::vector<ControlChange> changes;
    const double rate = info.samplerate;
    const double length = static_cast<double>(info.frames) / rate;
    for (const TimedAssignment& e : options.events) {
        // A ccN that is a controller belongs to scheduleMidi(). The two functions ask the same
        // question of the same list, so an event is taken by one of them and not by both.
        if (controllerOf(host, e.assignment.symbol) >= 0)
            continue;
        const ControlPort& c = host.control(e.assignment.symbol);
        const std::string context = "--at " + formatNumber(e.seconds) + " " + e.assignment.text;
        // The value is resolved before the render starts, so a wrong name or number is reported
        // before any output file is created.
        const float value = resolveValue(c, e.assignment.value, context);
        const sf_count_t frame = static_cast<sf_count_t>(std::llround(e.seconds * rate));
        // Frames count from 0, so the last usable one is info.frames - 1; a change at the very end
        // could not be heard.
        if (frame >= info.frames)
            throw usageError(context + ": after the end of the input (" + formatNumber(length) + " s)");
        changes.push_back({frame, c.index, value});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ControlChange& a, const ControlChange& b) { return a.frame < b.frame; });
    return changes;
}

// Samples beyond full scale, which a fixed-point file cannot hold, and
// samples that are no number at all (NaN or infinite), which a plug-in may
// emit and which a FLAC or Ogg encoder refuses.
struct Overs {
    sf_count_t count = 0;
    sf_count_t total = 0;
    sf_count_t nonFinite = 0;
    float peak = 0.0f;

    void add(float x)
    {
        // Non-finite samples count toward the total but stay out of the peak and the clipped
        // count, where one infinity would hide the real peak.
        if (!std::isfinite(x)) {
            ++nonFinite;
            ++total;
            return;
        }
        const float magnitude = std::fabs(x);
        peak = std::max(peak, magnitude);
        // Exactly 1.0 is full scale and does not count as clipped.
        count += magnitude > 1.0f ? 1 : 0;
        ++total;
    }
};

bool isFloatFormat(int format)
{
    // Compares the sample type alone; the container's bits are masked off.
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Runs the instance over the whole input, block by block, with each
// automated change on its exact sample, and writes what it plays.
class Renderer {
public:
    // Non-finite samples are written as 0 unless the output format is float,
    // which keeps them as they are.
    // The MIDI goes out in sequences of the two types given; the output
    // controls, when `controlsOut` is open, after every block.
    Renderer(const Host& host, Instance& instance, Input& input, std::vector<float>& values,
             std::vector<ControlChange> changes, uint32_t block, bool keepNonFinite, std::vector<MidiMessage> midi,
             LV2_URID sequenceType, LV2_URID midiType, FILE* controlsOut)
        : host(host), instance(instance), in(input), values(values), changes(std::move(changes)),
          midi(std::move(midi)), sequenceType(sequenceType), midiType(midiType), controlsOut(controlsOut),
          block(block),
          keepNonFinite(keepNonFinite),
          inChannels(input.info.channels), outChannels(static_cast<int>(host.audioOutputs.size())),
          interleavedIn(static_cast<std::size_t>(block) * inChannels), mono(block),
          outs(outChannels, std::vector<float>(block)), interleavedOut(static_cast<std::size_t>(block) * outChannels)
    {
    }

    // Returns the number of frames rendered: fewer than the input holds when
    // interrupted or when reading fails.
    sf_count_t run(TemporaryOutput& out, bool quiet)
    {
        // The controls are connected before activation and stay connected: the plug-in holds the
        // addresses inside values, and a change is just a store there. The vector must not be
        // resized while the instance is in use.
        connectControls();
        if (controlsOut != nullptr) {
            std::fprintf(controlsOut, "# time");
            for (const ControlPort& c : host.outputs)
                std::fprintf(controlsOut, " %s", c.symbol.c_str());
            std::fprintf(controlsOut, "\n");
        }
        instance.activate();
        ProgressBar progress(!quiet, in.info.frames, in.info.samplerate);
        sf_count_t done = 0;
        while (interruptedBy == 0) {
            // Returns fewer frames than asked for at the end of the input, and 0 after it. An
            // error ends the loop in the same way; render() tells the cases apart afterwards.
            const sf_count_t got = sf_readf_float(in.file.get(), interleavedIn.data(), block);
            if (got <= 0)
                break;
            mixToMono(got);
            // The order is fixed: runBlock() reads mono and fills outs, interleave() reads outs,
            // and done moves on only after both, as it is the absolute frame at which the block
            // starts.
            runBlock(done, got);
            out.write(interleave(got), got);
            done += got;
            if (controlsOut != nullptr) {
                // The time is the end of the block, because the values are those left by its last
                // run(). With blocks of 512 at 48000 Hz the first line starts with 0.010667.
                std::fprintf(controlsOut, "%.6f", static_cast<double>(done) / in.info.samplerate);
                for (uint32_t port : host.controlOutputs)
                    std::fprintf(controlsOut, " %g", values[port]);
                std::fprintf(controlsOut, "\n");
            }
            progress.update(done);
        }
        progress.finish();
        instance.deactivate();
        return done;
    }

    const Overs& overs() const { return clipping; }

private:
    const Host& host;
    Instance& instance;
    Input& in;
    std::vector<float>& values;
    const std::vector<ControlChange> changes;
    // The first change not yet applied. It moves forward only, which is why the changes must come
    // sorted by frame.
    std::size_t next = 0;
    const std::vector<MidiMessage> midi;
    std::size_t nextMidi = 0;
    const LV2_URID sequenceType;
    const LV2_URID midiType;
    FILE* const controlsOut;
    // Made of 64-bit words because atoms have to be aligned to 8 bytes; 65536 bytes are 8192
    // words.
    std::vector<uint64_t> sequence = std::vector<uint64_t>(kSequenceBytes / sizeof(uint64_t));
    static constexpr std::size_t kSequenceBytes = 65536;
    const uint32_t block;
    const bool keepNonFinite;
    // The channel counts are declared before the buffers because the buffers' sizes are computed
    // from them.
    const int inChannels;
    const int outChannels;
    std::vector<float> interleavedIn, mono;
    std::vector<std::vector<float>> outs;
    std::vector<float> interleavedOut;
    Overs clipping;

    void connectControls()
    {
        for (const ControlPort& c : host.controls)
            instance.connect(c.index, &values[c.index]);
        for (uint32_t port : host.controlOutputs)
            instance.connect(port, &values[port]);
    }

    void mixToMono(sf_count_t frames)
    {
        // The mean of the channels, so that a mix of full-scale channels stays within full scale:
        // 0.8 and 0.4 give 0.6. A mono input is passed on without the multiplication.
        const float gain = 1.0f / static_cast<float>(inChannels);
        for (sf_count_t n = 0; n < frames; ++n) {
            float sum = 0.0f;
            for (int ch = 0; ch < inChannels; ++ch)
                sum += interleavedIn[static_cast<std::size_t>(n) * inChannels + ch];
            mono[n] = inChannels == 1 ? sum : sum * gain;
        }
    }

    // A plug-in reads its controls at the start of run(), so the block is run
    // in pieces that end where a control changes.
    void runBlock(sf_count_t done, sf_count_t frames)
    {
        sf_count_t at = 0;
        while (at < frames) {
            // Takes in all changes due by now, including several on one sample, where the last one
            // given stays. Afterwards the next change lies beyond done + at, so the piece cut
            // below has at least one frame.
            while (next < changes.size() && changes[next].frame <= done + at) {
                values[changes[next].port] = changes[next].value;
                ++next;
            }
            sf_count_t end = frames;
            if (next < changes.size())
                end = std::min(end, changes[next].frame - done);
            if (host.midiInput >= 0)
                end = fillSequence(done, at, end);
            // The audio ports are connected anew for each piece, shifted by at, so that the pieces
            // lie end to end in the same buffers.
            instance.connect(host.audioInputs[0], mono.data() + at);
            for (int ch = 0; ch < outChannels; ++ch)
                instance.connect(host.audioOutputs[ch], outs[ch].data() + at);
            instance.run(static_cast<uint32_t>(end - at));
            at = end;
        }
    }

    // The sequence of the piece [at, end) of the block at `done`: its MIDI
    // messages at their frames. A piece with more than the sequence holds
    // ends at the first message left out, which starts the next.
    sf_count_t fillSequence(sf_count_t done, sf_count_t at, sf_count_t end)
    {
        auto* head = reinterpret_cast<LV2_Atom_Sequence*>(sequence.data());
        head->atom.type = sequenceType;
        // The size of an atom leaves out its own 8-byte header. An empty sequence therefore has
        // the size of its body's fixed part, 8, and the first event is written at byte 16.
        head->atom.size = sizeof(LV2_Atom_Sequence_Body);
        // Unit 0 means that the times in the sequence are counted in frames.
        head->body.unit = 0;
        head->body.pad = 0;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(sequence.data());
        while (nextMidi < midi.size() && midi[nextMidi].frame < done + end) {
            const std::size_t offset = sizeof(LV2_Atom) + head->atom.size;
            // An event takes 24 bytes, 16 of header and 8 of padded data, so the buffer holds
            // (65536 - 16) / 24 = 2730 messages.
            if (offset + sizeof(LV2_Atom_Event) + 8 > kSequenceBytes) {
                if (midi[nextMidi].frame > done + at)
                    return midi[nextMidi].frame - done;
                warn("more MIDI messages at one sample than a sequence holds; the rest left out");
                while (nextMidi < midi.size() && midi[nextMidi].frame == done + at)
                    ++nextMidi;
                break;
            }
            LV2_Atom_Event event{};
            // Times count from the start of the piece, not of the block or the file: in a piece
            // that starts at frame 1224, a message at 1300 gets 76.
            event.time.frames = midi[nextMidi].frame - (done + at);
            event.body.size = 3;
            event.body.type = midiType;
            std::memcpy(bytes + offset, &event, sizeof event);
            // The three MIDI bytes are padded to 8, as the next event must start on a multiple of
            // 8. The size in the event stays 3, without the padding.
            std::memset(bytes + offset + sizeof event, 0, 8);
            std::memcpy(bytes + offset + sizeof event, midi[nextMidi].bytes, 3);
            head->atom.size += static_cast<uint32_t>(sizeof event + 8);
            ++nextMidi;
        }
        instance.connect(static_cast<uint32_t>(host.midiInput), sequence.data());
        return end;
    }

    const float* interleave(sf_count_t frames)
    {
        for (sf_count_t n = 0; n < frames; ++n)
            for (int ch = 0; ch < outChannels; ++ch) {
                const float x = outs[ch][n];
                // Counted before the replacement below, so the report shows what the plug-in sent
                // and not what was written.
                clipping.add(x);
                interleavedOut[static_cast<std::size_t>(n) * outChannels + ch] =
                    keepNonFinite || std::isfinite(x) ? x : 0.0f;
            }
        return interleavedOut.data();
    }
};

void reportNonFinite(const Overs& overs, const std::string& output, bool kept)
{
    if (overs.nonFinite == 0)
        return;
    warn("'" + output + "': the plug-in sent " + std::to_string(overs.nonFinite) + " of " +
         std::to_string(overs.total) + " samples as NaN or infinity; " +
         (kept ? "written as they are" : "written as 0"));
}

void reportClipping(const Overs& overs, const std::string& output)
{
    if (overs.count == 0)
        return;
    // Reached only with at least one sample over, so total is not 0 and the peak is above 1: its
    // level in dBFS is positive. A peak of 2.0 reads +6.0.
    char text[160];
    std::snprintf(text, sizeof text, "%lld of %lld samples (%.1f %%) clipped, peak %+.1f dBFS",
                  static_cast<long long>(overs.count), static_cast<long long>(overs.total),
                  100.0 * static_cast<double>(overs.count) / static_cast<double>(overs.total),
                  20.0 * std::log10(static_cast<double>(overs.peak)));
    warn("'" + output + "': " + text + "; lower the level or write a float .wav");
}

// Everything that can be refused is checked first: input, format, plug-in, controls, events. The
// temporary output comes after that, and it replaces OUTPUT at the very end. A failure on the way
// throws, and the destructors clean up in reverse order, the instance before the host and the
// values it points to.
int render(const Options& options)
{
    Input in = openInput(options);
    const int format = outputFormat(options.output);
    Host host(options.uri);
    std::vector<float> values = startValues(host, options);
    std::vector<ControlChange> changes = scheduleChanges(host, options, in.info);
    std::vector<MidiMessage> midi = scheduleMidi(host, options, in.info);
    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, FileCloser> controlsOut;
    if (!options.controlsOut.empty()) {
        if (host.outputs.empty())
            throw usageError("--controls-out: the plug-in has no output controls");
        // Opened under its own name, so an existing file is emptied at this point, before the
        // render.
        controlsOut.reset(std::fopen(options.controlsOut.c_str(), "w"));
        if (!controlsOut)
            throw runError("cannot write '" + options.controlsOut + "': " + std::strerror(errno));
    }

    TemporaryOutput out(options.output, format, static_cast<int>(host.audioOutputs.size()), in.info.samplerate);
    // Runs at the input's own rate; nothing here resamples.
    Instance instance(host, in.info.samplerate);
    Renderer renderer(host, instance, in, values, std::move(changes), options.block, isFloatFormat(format),
                      std::move(midi), host.map(LV2_ATOM__Sequence), host.map(LV2_MIDI__MidiEvent),
                      controlsOut.get());
    const sf_count_t done = renderer.run(out, options.quiet);

    // Tested before the other checks, because an interrupted render is also shorter than the input
    // and would be reported as a damaged file.
    if (interruptedBy != 0)
        throw Failure(128 + interruptedBy, "interrupted; '" + options.output + "' not written");
    if (sf_error(in.file.get()) != SF_ERR_NO_ERROR)
        throw runError("cannot read '" + options.input + "': " + sf_strerror(in.file.get()));
    // SF_COUNT_MAX is no real length, so an input with that count may end anywhere. Otherwise
    // fewer frames than announced is an error.
    if (in.info.frames != SF_COUNT_MAX && done < in.info.frames)
        throw runError("cannot read '" + options.input + "': it ends after " + std::to_string(done) + " of " +
                       std::to_string(in.info.frames) + " frames");
    // Flushed before the commit, so that a failure to write the controls also keeps OUTPUT from
    // being replaced.
    if (controlsOut && std::fflush(controlsOut.get()) != 0)
        throw runError("cannot write '" + options.controlsOut + "': " + std::strerror(errno));
    out.commit();
    reportNonFinite(renderer.overs(), options.output, isFloatFormat(format));
    // Float formats keep samples beyond full scale, so there is nothing to report for them.
    if (!isFloatFormat(format))
        reportClipping(renderer.overs(), options.output);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handlers are in place before any file is created, so an interrupt during the render
    // takes the path that removes the temporary output.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);

    try {
        const Options options = parseArguments(argc, argv);
        if (options.help) {
            printUsage(stdout);
            return 0;
        }
        if (options.list) {
            Host host(options.uri);
            listPlugin(host);
            return 0;
        }
        return render(options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.what());
        return failure.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kRunError;
    }
}
