#pragma once

// Where each control of a plug-in sits in the window, in layout units (a
// pixel at scale 1), found by the ports' symbols: the speed switch large on
// the left, the picture of the rotors beside it, the main knobs and
// switches in a row below, every other input control in a drawer that
// takes the picture's place. A plug-in without one of the main controls
// leaves its place out; one with a control no row names finds it in the
// drawer.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "plugin/ControlTable.h"

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

enum class WidgetKind : uint8_t {
    Switch,  // the speed switch: one segment per label
    Knob,
    Toggle,
    Drawer,  // opens and closes the drawer; no port
};

struct Widget {
    WidgetKind kind;
    int32_t port;  // -1 for the drawer button
    Rect box;
    bool inDrawer;
};

namespace layout {

// The main row, in order; any of them may be missing from a plug-in.
inline constexpr std::string_view kSwitch = "speed";
inline constexpr std::string_view kMainKnobs[] = {"hornDepth", "drumDepth", "micAngle", "crossover",
                                                  "drumLevel", "level",     "drive"};
inline constexpr std::string_view kMainToggles[] = {"reflections", "stopMode", "enabled"};

inline constexpr double kMargin = 12;
inline constexpr double kTopHeight = 182;  // the switch and the picture
inline constexpr double kSwitchWidth = 96;
inline constexpr double kKnobCell = 68;
inline constexpr double kRowHeight = 112;
inline constexpr double kToggleColumn = 136;
inline constexpr double kToggleHeight = 26;
inline constexpr double kDrawerCellWidth = 58;
inline constexpr double kDrawerCellHeight = 60;
inline constexpr double kMinimumWidth = 560;

}  // namespace layout

// A knob's dial in its cell: its centre's height and its radius.
inline double knobCentreY(const Widget& w) { return w.box.y + (w.inDrawer ? 19 : 34); }
inline double knobRadius(const Widget& w) { return w.inDrawer ? 12 : 21; }

struct Layout {
    double width = 0, height = 0;
    Rect picture;  // also the drawer's area
    std::vector<Widget> widgets;

    // The widget under a point, or null; the drawer's widgets only while it
    // is open, the picture's place free of widgets otherwise.
    const Widget* at(double x, double y, bool drawerOpen) const
    {
        for (const Widget& w : widgets)
            if ((!w.inDrawer || drawerOpen) && w.box.contains(x, y))
                return &w;
        return nullptr;
    }

    const Widget* forPort(uint32_t port) const
    {
        for (const Widget& w : widgets)
            if (w.port == static_cast<int32_t>(port))
                return &w;
        return nullptr;
    }
};

inline int32_t findPort(std::span<const PortSpec> ports, std::string_view symbol, PortKind kind)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].symbol == symbol && ports[i].kind == kind)
            return static_cast<int32_t>(i);
    return -1;
}

inline Layout layoutFor(std::span<const PortSpec> ports)
{
    using namespace layout;
    Layout l;
    std::vector<int32_t> knobs, toggles;
    for (std::string_view s : kMainKnobs)
        if (int32_t i = findPort(ports, s, PortKind::ControlIn); i >= 0)
            knobs.push_back(i);
    for (std::string_view s : kMainToggles)
        if (int32_t i = findPort(ports, s, PortKind::ControlIn); i >= 0)
            toggles.push_back(i);
    const int32_t speed = findPort(ports, kSwitch, PortKind::ControlIn);

    auto inMainRow = [&](std::size_t i) {
        const auto port = static_cast<int32_t>(i);
        return port == speed || std::find(knobs.begin(), knobs.end(), port) != knobs.end() ||
               std::find(toggles.begin(), toggles.end(), port) != toggles.end();
    };
    std::vector<int32_t> drawer;
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].kind == PortKind::ControlIn && !inMainRow(i))
            drawer.push_back(static_cast<int32_t>(i));

    const double rowWidth = kKnobCell * static_cast<double>(knobs.size()) + 8 + kToggleColumn;
    l.width = std::max(kMinimumWidth, 2 * kMargin + rowWidth);
    const double pictureX = speed >= 0 ? kMargin + kSwitchWidth + 12 : kMargin;
    const double pictureW = l.width - kMargin - pictureX;
    const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(pictureW / kDrawerCellWidth));
    const auto rows = static_cast<double>((drawer.size() + columns - 1) / columns);
    const double topHeight = std::max(kTopHeight, rows * kDrawerCellHeight);
    l.height = kMargin + topHeight + 12 + kRowHeight;
    l.picture = {pictureX, kMargin, pictureW, topHeight};
    if (speed >= 0)
        l.widgets.push_back({WidgetKind::Switch, speed, {kMargin, kMargin, kSwitchWidth, topHeight}, false});

    const double rowY = kMargin + topHeight + 12;
    double x = kMargin;
    for (int32_t i : knobs) {
        l.widgets.push_back({WidgetKind::Knob, i, {x, rowY, kKnobCell, kRowHeight - 8}, false});
        x += kKnobCell;
    }
    const double column = l.width - kMargin - kToggleColumn;
    double y = rowY + 4;
    for (int32_t i : toggles) {
        l.widgets.push_back({WidgetKind::Toggle, i, {column, y, kToggleColumn, kToggleHeight - 2}, false});
        y += kToggleHeight;
    }
    l.widgets.push_back({WidgetKind::Drawer, -1, {column, rowY + kRowHeight - 8 - 26, kToggleColumn, 24}, false});

    const double cellW = pictureW / static_cast<double>(columns);
    for (std::size_t n = 0; n < drawer.size(); ++n) {
        const PortSpec& p = ports[static_cast<std::size_t>(drawer[n])];
        const auto row = static_cast<double>(n / columns), col = static_cast<double>(n % columns);
        const WidgetKind kind = p.control == ControlKind::Toggle ? WidgetKind::Toggle : WidgetKind::Knob;
        l.widgets.push_back({kind, drawer[n],
                             {pictureX + col * cellW, kMargin + row * kDrawerCellHeight, cellW, kDrawerCellHeight},
                             true});
    }
    return l;
}
