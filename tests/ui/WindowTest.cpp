// The window in a host of the test's own under Xvfb: found and loaded
// through lilv as a host finds it, given a parent, driven by idle, used with
// the pointer through XTest, its writes recorded and its pixels read back.

#include <cairo/cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <stdexcept>
#include <memory>

#include "plugin/Identity.h"
#include "ui/ControlValue.h"
#include "ui/UiDescriptor.h"
// Last: it brings X's headers.
#include "tests/ui/UiHost.h"

namespace {

// The server is built on the first call and kept until the process ends, so the fixtures that call
// this share one display instead of starting one per test.
XServer& server()
{
    static XServer s;
    return s;
}

// At the end, as a host that exits cleanly would: cairo's and fontconfig's
// caches of fonts, which live for the process, handed back, so that a leak
// checker sees only what the windows themselves leave.
class FontCaches : public ::testing::Environment {
public:
    // GoogleTest calls this once, after the last test has finished. Cairo goes first because its
    // cached fonts can still hold fontconfig objects, which must be released before FcFini() takes
    // fontconfig down.
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// to make the registration run during static initialisation, before the tests start.
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

// One plug-in's URI and a view of its port table. The view owns nothing, and a row's position in
// it is the port's index: the tests use the result of findPort() both as a subscript and as the
// port number sent to the window.
struct PluginPorts {
    const char* uri;
    std::span<const PortSpec> ports;
};
// Turns one row of the plug-in list into an initialiser, keeping the URI and the ports and
// dropping the other columns.
#define ROTARY_PORTS_ROW(design, ports, id, nick, uri, name, label, library, summary) \
    PluginPorts { uri, std::span<const PortSpec>(ports.begin(), ports.size()) }
// The order matters: the tests of the classic window pair entry 0's ports with the window of
// ROTARY_URI, so that plug-in has to stay first in the list.
const PluginPorts kPlugins[] = {ROTARY_PLUGIN_LIST(ROTARY_PORTS_ROW, ROTARY_COMMA)};
#undef ROTARY_PORTS_ROW


// The plug-in's window as a host finds it: its ui:ui of class X11UI, the
// library named by ui:binary, the descriptor with the window's URI. The
// libraries stay loaded until the program ends, as in a host.
const LV2UI_Descriptor* loadWindow(const char* pluginUri)
{
    // The result is null if the plug-in is not installed, has no X11 window, its library does not
    // load, or no descriptor carries the window's URI. Callers must check it before use.
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    const LV2UI_Descriptor* found = nullptr;
    if (plugin != nullptr) {
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH (uis, it, uis) {
            const LilvUI* ui = lilv_uis_get(uis, it);
            if (!lilv_ui_is_a(ui, x11))
                continue;
            // The parsed path is a string of its own, released with lilv_free() once dlopen() has
            // used it.
            char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
            // RTLD_NOW makes a library with an unresolved symbol fail here and not at some later
            // call. RTLD_LOCAL keeps the libraries' symbols apart, as each exports the same
            // lv2ui_descriptor; dlsym() then looks it up through the library's own handle.
            void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            lilv_free(path);
            auto entry = library != nullptr
                             ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                             : nullptr;
            // LV2 numbers a library's descriptors from 0 and ends them with a null. Without an
            // entry function the loop does not run and `found` keeps its value.
            for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
                if (std::strcmp(entry(i)->URI, lilv_node_as_uri(lilv_ui_get_uri(ui))) == 0)
                    found = entry(i);
        }
        lilv_uis_free(uis);
    }
    lilv_node_free(x11);
    lilv_node_free(uri);
    // The descriptor belongs to the loaded library and not to lilv's world, so it stays valid
    // after the world is freed.
    lilv_world_free(world);
    return found;
}

// The plug-in with the rotors' angles as outputs (the studio), whose window
// follows them.
const PluginPorts& withAngles()
{
    // The first plug-in with hornAngle as an output is taken. An input of the same name does not
    // count, hence the check of the kind as well as the symbol.
    for (const PluginPorts& p : kPlugins)
        for (const PortSpec& row : p.ports)
            if (row.symbol == "hornAngle" && row.kind == PortKind::ControlOut)
                return p;
    throw std::logic_error("no plug-in reports its rotors' angles");
}
const LV2UI_Descriptor* angleWindow() { return loadWindow(withAngles().uri); }

// What the parameterised tests run over. The descriptor is a function and not a pointer, so a
// library is loaded when a test asks for it and not while the parameters are being listed.
struct Variant {
    const char* name;
    std::function<const LV2UI_Descriptor*()> descriptor;
    std::span<const PortSpec> ports;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the object's bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

std::vector<Variant> variants()
{
    std::vector<Variant> v;
    // The name is what follows the URI's last slash, so a URI needs one. It points into the URI's
    // own characters and copies nothing.
    for (const PluginPorts& p : kPlugins)
        v.push_back({std::strrchr(p.uri, '/') + 1, [uri = p.uri] { return loadWindow(uri); }, p.ports});
    return v;
}
std::string variantName(const ::testing::TestParamInfo<Variant>& info)
{
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "a-b"
    // becomes "a_b".
    std::string s = info.param.name;
    for (char& c : s)
        if (c == '-')
            c = '_';
    return s;
}

uint32_t portOf(std::span<const PortSpec> ports, std::string_view symbol)
{
    // Looks among the control inputs only, and a missing symbol counts as a test failure. Where a
    // plug-in may lack the control, or the port is an output, the tests call findPort()
    // themselves.
    const int32_t i = findPort(ports, symbol, PortKind::ControlIn);
    EXPECT_GE(i, 0) << symbol;
    return static_cast<uint32_t>(i);
}

// A window open in a parent of its size, every default sent.
class Opened {
public:
    UiHost host;
    Layout layout;
    std::span<const PortSpec> ports;
    // Window pixels per layout unit; layout coordinates must pass through px() or pixels() before
    // they reach the host.
    double scale;

    Opened(const LV2UI_Descriptor* d, std::span<const PortSpec> p, float s = 1.0f,
           const std::vector<std::pair<std::string_view, float>>& before = {})
        : layout(layoutFor(p)), ports(p), scale(s)
    {
        host.createParent(static_cast<int>(std::lround(layout.width * s)),
                          static_cast<int>(std::lround(layout.height * s)));
        // A null descriptor short-circuits, so open() is not called with it. The constructor
        // cannot use a fatal assertion to end the test, so the outcome is left in `ok`, which each
        // test asserts before going on.
        ok = d != nullptr && host.open(d, s);
        if (!ok)
            return;
        host.sendDefaults(p);
        // These follow the defaults so that they override them, and precede the drive below so
        // that the window has the wanted values by the time the test first looks at it.
        for (auto [symbol, v] : before)
            host.send(portOf(p, symbol), v);
        host.drive(0.05);
    }
    bool ok = false;

    const Widget& widget(std::string_view symbol) const
    {
        const Widget* w = layout.forPort(portOf(ports, symbol));
        EXPECT_NE(w, nullptr) << symbol << " has no widget";
        return *w;
    }
    // A layout point in the window's pixels.
    double px(double x) const { return x * scale; }
    Rect pixels(const Rect& r) const { return {r.x * scale, r.y * scale, r.w * scale, r.h * scale}; }
};

class EachWindow : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        // This comes before DISPLAY is read, since a missing DISPLAY is taken to mean that the
        // server did not start.
        server();
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "Xvfb did not start";
        // The count outlives a single test, so it is cleared here for TearDown() to judge this
        // test alone.
        xErrorCount() = 0;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        // The test's local windows and hosts are already destroyed when this runs, so errors
        // raised while closing them count too. They are looked for both in the text on stderr and
        // in the counter.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("X error"), std::string::npos) << err;
        EXPECT_EQ(xErrorCount(), 0);
    }
};

TEST_P(EachWindow, OpensInTheParentAtItsSizeForEachScale)
{
    for (float scale : {1.0f, 2.0f}) {
        Opened w(GetParam().descriptor(), GetParam().ports, scale);
        ASSERT_TRUE(w.ok) << "no window at scale " << scale;
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(w.host.display, w.host.window(), &a));
        // Rounded with lround() just as Opened rounds the parent's size; another rounding could
        // differ by a pixel at a fractional size.
        EXPECT_EQ(a.width, std::lround(w.layout.width * scale));
        EXPECT_EQ(a.height, std::lround(w.layout.height * scale));
        // The lower bounds are in layout units, so at scale 2 the window must be at least 400 by
        // 300 pixels.
        EXPECT_GE(a.width, 200 * scale);
        EXPECT_GE(a.height, 150 * scale);
        EXPECT_EQ(a.map_state, IsViewable);
        EXPECT_EQ(w.host.requestedWidth, a.width);
        EXPECT_EQ(w.host.requestedHeight, a.height);
        EXPECT_EQ(w.host.childCount(), 1);
        // Drawn: the cabinet's wood and the controls, not a blank.
        const auto px = w.host.pixels();
        // A set keeps one entry per distinct pixel value: a window filled with one colour would
        // give 1, and more than 20 are required.
        std::set<uint32_t> colours(px.begin(), px.end());
        EXPECT_GT(colours.size(), 20u);
    }
}

// A drag of 50 units up, from the default: a quarter of the travel above it.
constexpr float kQuarterAboveDefault = std::numeric_limits<float>::quiet_NaN();

// One gesture on one control, and what it must write.
struct Gesture {
    const char* symbol;
    enum { DragUp, FineDragUp, WheelUp, WheelDown, DoubleClick, Click, ClickSegment } kind;
    float expected;     // the value written; NaN: see `check`
    float tolerance;
    int segment = 0;    // ClickSegment: from the top
};

TEST_P(EachWindow, PointerWritesTheControlWithinItsRange)
{
    // A drag of 50 units is a quarter of the travel, so the expected value is found by turning 800
    // into a position, adding 0.25 and turning that back. Adding a quarter of the range in the
    // control's own unit would be wrong on a log scale.
    const float crossoverAfterDrag =
        control_value::atPosition(ports::cabinetControl("crossover"),
                                  control_value::position(ports::cabinetControl("crossover"), 800.0f) + 0.25);
    // How the numbers arise: with Shift a drag counts a tenth, so 50 units give 0.025 of the 180
    // range, and micAngle goes from 90 to 94.5. One wheel step is 0.02 of the 72 range, or 1.44:
    // drumLevel goes from -8 to -6.56, level from 0 to -1.44.
    const Gesture gestures[] = {
        {"hornDepth", Gesture::DragUp, 0.75f, 0.02f},        // 50 of 200 units: a quarter of the travel
        {"crossover", Gesture::DragUp, crossoverAfterDrag, 15.0f},  // on a log scale
        {"micAngle", Gesture::FineDragUp, 90.0f + 0.025f * 180.0f, 0.6f},
        {"drumLevel", Gesture::WheelUp, -8.0f + 0.02f * 72.0f, 0.01f},
        {"level", Gesture::WheelDown, -0.02f * 72.0f, 0.01f},
        {"drumDepth", Gesture::DoubleClick, 0.4f, 0.0f},     // after a drag: back to the default
        {"reflections", Gesture::Click, 1.0f, 0.0f},
        {"stopMode", Gesture::Click, 1.0f, 0.0f},
        {"speed", Gesture::ClickSegment, 2.0f, 0.0f, 0},
        {"speed", Gesture::ClickSegment, 0.0f, 0.0f, 2},
        {"drive", Gesture::DragUp, kQuarterAboveDefault, 0.3f},
        {"enabled", Gesture::Click, 0.0f, 0.0f},
    };
    // One window serves all the gestures, so a control used twice starts from where the earlier
    // gesture left it: speed is set to 2 by the top segment, then to 0 by the bottom one.
    Opened w(GetParam().descriptor(), GetParam().ports);
    ASSERT_TRUE(w.ok);
    for (const Gesture& g : gestures) {
        const int32_t index = findPort(w.ports, g.symbol, PortKind::ControlIn);
        if (index < 0)
            continue;  // the plug-in does not have it
        SCOPED_TRACE(g.symbol);
        const auto port = static_cast<uint32_t>(index);
        const Widget& wd = w.widget(g.symbol);
        const double x = w.px(wd.box.cx()), y = w.px(wd.kind == WidgetKind::Knob ? knobCentreY(wd) : wd.box.cy());
        // Cleared for each gesture, so that the value and the port checks below see nothing from
        // the one before.
        w.host.writes.clear();
        switch (g.kind) {
        // The distance is negative because y grows downwards in X.
        case Gesture::DragUp: w.host.drag(x, y, -w.px(50)); break;
        case Gesture::FineDragUp:
            // Shift is held around the whole drag and released after it; left down, it would make
            // the later drags fine as well.
            w.host.key(XK_Shift_L, true);
            w.host.drag(x, y, -w.px(50));
            w.host.key(XK_Shift_L, false);
            break;
        // X reports the wheel as buttons: 4 is a step up, 5 a step down.
        case Gesture::WheelUp: w.host.click(x, y, Button4); break;
        case Gesture::WheelDown: w.host.click(x, y, Button5); break;
        case Gesture::DoubleClick:
            w.host.drag(x, y, -w.px(40));
            // If the drag ended on the default, the double click's return to it could not be told
            // from doing nothing, so the test stops here.
            ASSERT_NE(w.host.written(port), g.expected);
            w.host.click(x, y);
            w.host.click(x, y);
            break;
        case Gesture::Click: w.host.click(x, y); break;
        case Gesture::ClickSegment:
            // Aims at the middle of one of three equal segments: segment 0 is hit at 1/6 of the
            // box's height, segment 2 at 5/6.
            w.host.click(x, w.px(wd.box.y + wd.box.h * (g.segment + 0.5) / 3));
            break;
        }
        const float v = w.host.written(port);
        // A NaN from written() means that the port received no value during the gesture.
        ASSERT_FALSE(std::isnan(v)) << "nothing written";
        const PortSpec& spec = w.ports[port];
        const float expected =
            std::isnan(g.expected)
                ? control_value::atPosition(spec, control_value::position(spec, spec.defaultValue) + 0.25)
                : g.expected;
        EXPECT_NEAR(v, expected, g.tolerance);
        // Goes over the intermediate writes of a drag too, not just the last: a value out of range
        // on the way would reach the plug-in as well.
        for (const Write& wr : w.host.writes) {
            ASSERT_EQ(wr.port, port) << "a gesture on " << g.symbol << " wrote another port";
            EXPECT_GE(wr.value, spec.minimum);
            EXPECT_LE(wr.value, spec.maximum);
            // Controls that are neither continuous nor logarithmic move in whole steps, so a
            // fraction on the way is an error even if the last value is whole.
            if (spec.control != ControlKind::Continuous && spec.control != ControlKind::Logarithmic) {
                EXPECT_EQ(wr.value, std::round(wr.value));
            }
            if (spec.control == ControlKind::Toggle) {
                EXPECT_TRUE(wr.value == spec.minimum || wr.value == spec.maximum);
            }
        }
    }
}

TEST_P(EachWindow, DrawerHoldsEveryOtherControl)
{
    Opened w(GetParam().descriptor(), GetParam().ports);
    ASSERT_TRUE(w.ok);
    const Widget* drawer = nullptr;
    for (const Widget& wd : w.layout.widgets)
        if (wd.kind == WidgetKind::Drawer)
            drawer = &wd;
    ASSERT_NE(drawer, nullptr);
    for (uint32_t i = 0; i < w.ports.size(); ++i) {
        if (w.ports[i].kind == PortKind::ControlIn) {
            EXPECT_NE(w.layout.forPort(i), nullptr) << w.ports[i].symbol << " has no place";
        }
    }
    const auto closed = w.host.pixels(w.pixels(w.layout.picture));
    w.host.click(w.px(drawer->box.cx()), w.px(drawer->box.cy()));
    EXPECT_NE(w.host.pixels(w.pixels(w.layout.picture)), closed);
    // A knob in the drawer: hornFast, dragged to the top of its range.
    const Widget& fast = w.widget("hornFast");
    // Without this the drag below would prove nothing about the drawer, as a knob outside it can
    // be reached with the drawer shut.
    ASSERT_TRUE(fast.inDrawer);
    w.host.writes.clear();
    // 250 units are more than the whole travel of 200, so the knob ends at its top from wherever
    // it starts, and the value can be compared exactly.
    w.host.drag(w.px(fast.box.cx()), w.px(knobCentreY(fast)), -w.px(250));
    EXPECT_EQ(w.host.written(portOf(w.ports, "hornFast")), ports::cabinetControl("hornFast").maximum);
}

// Runs each TEST_P of EachWindow once per plug-in in kPlugins.
INSTANTIATE_TEST_SUITE_P(Variants, EachWindow, ::testing::ValuesIn(variants()), variantName);

// A host sends a window the plug-in's output controls as they change only
// where the window's description asks for them: each plug-in's asks for
// every output control it has, by symbol, and for nothing else.
TEST(WindowDescription, AsksForEveryOutputControl)
{
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* notification = lilv_new_uri(world, LV2_UI__portNotification);
    LilvNode* symbolPredicate = lilv_new_uri(world, LV2_CORE__symbol);
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    for (const PluginPorts& p : kPlugins) {
        SCOPED_TRACE(p.uri);
        LilvNode* uri = lilv_new_uri(world, p.uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        ASSERT_NE(plugin, nullptr);
        // Sets, so neither the order of the entries nor a repeated one affects the comparison.
        std::set<std::string> asked, outputs;
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH (uis, it, uis) {
            const LilvUI* ui = lilv_uis_get(uis, it);
            if (!lilv_ui_is_a(ui, x11))
                continue;
            // The null object is a wildcard: the result is the nodes this window names as port
            // notifications, each of which must carry a symbol.
            LilvNodes* found = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), notification, nullptr);
            LILV_FOREACH (nodes, n, found) {
                LilvNode* symbol = lilv_world_get(world, lilv_nodes_get(found, n), symbolPredicate, nullptr);
                ASSERT_NE(symbol, nullptr);
                asked.insert(lilv_node_as_string(symbol));
                lilv_node_free(symbol);
            }
            lilv_nodes_free(found);
        }
        lilv_uis_free(uis);
        for (const PortSpec& row : p.ports)
            if (row.kind == PortKind::ControlOut)
                outputs.insert(std::string(row.symbol));
        // Equality catches both an output that is not asked for and a symbol that is no output.
        // For a plug-in without outputs both sets must be empty.
        EXPECT_EQ(asked, outputs);
        lilv_node_free(uri);
    }
    // If no plug-in had outputs, the loop above would pass by comparing empty sets, so at least
    // one must have them.
    EXPECT_TRUE(std::any_of(std::begin(kPlugins), std::end(kPlugins), [](const PluginPorts& p) {
        return std::any_of(p.ports.begin(), p.ports.end(),
                           [](const PortSpec& row) { return row.kind == PortKind::ControlOut; });
    })) << "no plug-in with output controls: the check saw nothing";
    lilv_node_free(x11);
    lilv_node_free(symbolPredicate);
    lilv_node_free(notification);
    lilv_world_free(world);
}

// Borrows the display and the X error checks of EachWindow but always opens the one window.
// descriptor() and ports() must describe the same plug-in, or the port numbers sent would not fit
// the window.
class ClassicWindow : public EachWindow {
protected:
    const LV2UI_Descriptor* descriptor() const { return loadWindow(ROTARY_URI); }
    std::span<const PortSpec> ports() const { return kPlugins[0].ports; }
};

TEST_F(ClassicWindow, PortEventMovesWhatIsDrawn)
{
    // Stopped without parking: nothing turns, so only the events change
    // the picture.
    Opened w(descriptor(), ports(), 1.0f, {{"speed", 0.0f}});
    ASSERT_TRUE(w.ok);
    // Two captures with nothing sent between them must match first; otherwise a difference after
    // an event could come from movement alone.
    const auto still = w.host.pixels();
    EXPECT_EQ(w.host.pixels(), still) << "a stopped window draws something new";
    const struct {
        const char* symbol;
        float value;
    } events[] = {{"micAngle", 0.0f}, {"hornDepth", 1.0f}, {"speed", 2.0f}, {"reflections", 1.0f}};
    auto before = still;
    // Each picture is compared with the one just before it and not with the first, so an event
    // without effect is not hidden by the earlier ones.
    for (const auto& e : events) {
        SCOPED_TRACE(e.symbol);
        w.host.send(portOf(w.ports, e.symbol), e.value);
        const auto after = w.host.pixels();
        EXPECT_NE(after, before);
        before = after;
    }
    EXPECT_TRUE(w.host.writes.empty()) << "the window wrote back what the host sent";
}

TEST_F(ClassicWindow, HostResizesItAndThePictureFollows)
{
    Opened w(descriptor(), ports(), 1.0f, {{"speed", 0.0f}});
    ASSERT_TRUE(w.ok);
    const auto width = static_cast<int>(std::lround(w.layout.width * 1.5));
    const auto height = static_cast<int>(std::lround(w.layout.height * 1.5));
    // The parent is resized first, and XSync() waits until the server has done it, so the window
    // is not told to grow while its parent is still small.
    XResizeWindow(w.host.display, w.host.parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(w.host.display, False);
    ASSERT_EQ(w.host.resizeWindow(width, height), 0);
    const auto resized = w.host.pixels();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(w.host.display, w.host.window(), &a));
    EXPECT_EQ(a.width, width);
    EXPECT_EQ(a.height, height);
    // Drawn as a window opened at that scale draws itself.
    Opened scaled(descriptor(), ports(), 1.5f, {{"speed", 0.0f}});
    ASSERT_TRUE(scaled.ok);
    const auto fresh = scaled.host.pixels();
    // The loop below indexes both pictures together, so their sizes must agree before it runs.
    ASSERT_EQ(resized.size(), fresh.size());
    std::size_t differ = 0, first = 0;
    // `differ++` is reached only for a pixel that differs, so `first` keeps the earliest index.
    // The message turns it into a place row by row: with a width of 900, index 1810 is x 10, y 2.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        if (resized[i] != fresh[i] && differ++ == 0)
            first = i;
    EXPECT_EQ(differ, 0u) << "first at x " << first % static_cast<std::size_t>(width) << " y "
                          << first / static_cast<std::size_t>(width);
}

TEST_F(ClassicWindow, RotorsTurnInFastAndStandStillWhenParked)
{
    // The same settings open both windows, so that the whole windows, knobs included, can be
    // compared at the end.
    const std::vector<std::pair<std::string_view, float>> motors = {
        {"hornBrake", 0.2f}, {"drumBrake", 1.0f}, {"stopMode", 1.0f}, {"hornStopAngle", 90.0f},
        {"drumStopAngle", 200.0f}};
    Opened w(descriptor(), ports(), 1.0f, motors);
    ASSERT_TRUE(w.ok);
    w.host.send(portOf(w.ports, "speed"), 2.0f);
    const Rect picture = w.pixels(w.layout.picture);
    auto a = w.host.pixels(picture);
    // Neighbouring captures are compared, with no drive() between them: taking a picture must
    // itself be enough for the rotors to move on.
    for (int frame = 0; frame < 3; ++frame) {
        const auto b = w.host.pixels(picture);
        EXPECT_NE(a, b) << "frame " << frame << " in Fast repeats the one before";
        a = b;
    }
    w.host.send(portOf(w.ports, "speed"), 0.0f);
    // Time for the rotors to slow down and settle at their stop angles. The later 0.3 must then
    // change nothing.
    w.host.drive(2.5);
    const auto parked = w.host.pixels();
    w.host.drive(0.3);
    EXPECT_EQ(w.host.pixels(), parked) << "the picture still moves after parking";

    // A window opened parked shows the rotors at their stop angles: the
    // same picture.
    auto stopped = motors;
    stopped.emplace_back("speed", 0.0f);
    Opened fresh(descriptor(), ports(), 1.0f, stopped);
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.host.pixels(), parked) << "parked elsewhere than at the stop angles";
}

TEST_F(EachWindow, FollowsTheAngleOutputsWhereThePluginHasThem)
{
    // In Fast, but the plug-in reports its angles: the picture moves only
    // when they do.
    Opened w(angleWindow(), withAngles().ports, 1.0f, {{"speed", 2.0f}});
    ASSERT_TRUE(w.ok);
    const Rect picture = w.pixels(w.layout.picture);
    const auto first = w.host.pixels(picture);
    EXPECT_EQ(w.host.pixels(picture), first);
    // Looked up as outputs, which portOf() does not search.
    const auto horn = static_cast<uint32_t>(findPort(withAngles().ports, "hornAngle", PortKind::ControlOut));
    const auto drum = static_cast<uint32_t>(findPort(withAngles().ports, "drumAngle", PortKind::ControlOut));
    // The rotors are moved one at a time, so a window that ignored one of the two angles would
    // fail.
    w.host.send(horn, 120.0f);
    const auto turned = w.host.pixels(picture);
    EXPECT_NE(turned, first);
    w.host.send(drum, 300.0f);
    EXPECT_NE(w.host.pixels(picture), turned);
    // Back at the first angles, the first picture.
    w.host.send(horn, 0.0f);
    // Returning to the first picture shows that it depends on the angles alone and not on the way
    // they were reached.
    w.host.send(drum, 0.0f);
    EXPECT_EQ(w.host.pixels(picture), first);
}

TEST_F(EachWindow, InstancesComeAndGoCleanly)
{
    const LV2UI_Descriptor* classic = loadWindow(ROTARY_URI);
    const LV2UI_Descriptor* studioUi = angleWindow();
    ASSERT_NE(classic, nullptr);
    ASSERT_NE(studioUi, nullptr);
    const Layout l = layoutFor(kPlugins[0].ports);
    UiHost host;
    host.createParent(static_cast<int>(l.width), static_cast<int>(l.height));
    // The same host opens and closes the two windows in turn, studio on even cycles and classic on
    // odd ones, so leftovers of one would meet the other.
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(host.open(cycle % 2 ? classic : studioUi, 1.0f)) << "cycle " << cycle;
        host.sendDefaults(cycle % 2 ? kPlugins[0].ports : withAngles().ports);
        host.drive(0.02);
        host.close();
        // Waits until the server has carried out the closing; children counted sooner could
        // include a window about to go.
        XSync(host.display, False);
        ASSERT_EQ(host.childCount(), 0) << "a window is left after cycle " << cycle;
    }
    // Several at once, closed in another order than opened.
    std::vector<std::unique_ptr<UiHost>> many;
    for (int i = 0; i < 4; ++i) {
        // Held by pointer, so a host keeps its address when the vector grows.
        many.push_back(std::make_unique<UiHost>());
        many.back()->createParent(static_cast<int>(l.width), static_cast<int>(l.height));
        ASSERT_TRUE(many.back()->open(i % 2 ? classic : studioUi, 1.0f));
    }
    for (auto& h : many)
        h->drive(0.02);
    // Even hosts hold the studio's window and odd ones the classic's, so 2 and 0 close while both
    // classic windows are still open.
    for (int i : {2, 0, 3, 1})
        many[static_cast<std::size_t>(i)]->close();
    for (auto& h : many)
        EXPECT_EQ(h->childCount(), 0);
}

TEST_F(EachWindow, ParentDestroyedBeforeCleanup)
{
    const LV2UI_Descriptor* classic = loadWindow(ROTARY_URI);
    ASSERT_NE(classic, nullptr);
    UiHost host;
    host.createParent(600, 400);
    ASSERT_TRUE(host.open(classic, 1.0f));
    host.drive(0.05);
    // X destroys a window's children with it, so the plug-in's window vanishes without the plug-in
    // having closed it.
    XDestroyWindow(host.display, host.parent);
    XSync(host.display, False);
    // The window is gone with its parent: idle says so, cleanup makes no error.
    EXPECT_NE(host.drive(0.5), 0);
    // A request for the vanished window would raise an X error here, which TearDown() would count.
    host.close();
    host.parent = DefaultRootWindow(host.display);  // nothing left to destroy
    // Gives the host a live window in place of the destroyed one, so that destroying its parent
    // later names a window that exists.
    host.parent = XCreateSimpleWindow(host.display, host.parent, 0, 0, 1, 1, 0, 0, 0);
}

}  // namespace
