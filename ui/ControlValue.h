#pragma once

// A control's value as the window shows and moves it: its position along
// the knob (0 to 1), the values a port of its kind takes, and its text with
// the unit. Every range, default, kind and label is the port's row of
// plugin/ControlTable.h.

#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/ControlTable.h"

namespace control_value {

inline float clamp(const PortSpec& p, float v)
{
    if (!(v == v))
        return p.defaultValue;
    return v < p.minimum ? p.minimum : (v > p.maximum ? p.maximum : v);
}

// Whole numbers for integer and enumerated ports, an end for a toggle.
inline float quantise(const PortSpec& p, float v)
{
    v = clamp(p, v);
    switch (p.control) {
    case ControlKind::Toggle: return v - p.minimum < p.maximum - v ? p.minimum : p.maximum;
    case ControlKind::Integer:
    case ControlKind::Enumeration: return clamp(p, std::round(v));
    case ControlKind::Continuous:
    case ControlKind::Logarithmic: break;
    }
    return v;
}

// Where the value sits along the knob's travel; a logarithmic control
// moves by equal ratios.
inline double position(const PortSpec& p, float value)
{
    const double v = clamp(p, value);
    if (p.maximum <= p.minimum)
        return 0.0;
    if (p.control == ControlKind::Logarithmic && p.minimum > 0.0f)
        return std::log(v / p.minimum) / std::log(static_cast<double>(p.maximum) / p.minimum);
    return (v - p.minimum) / (static_cast<double>(p.maximum) - p.minimum);
}

inline float atPosition(const PortSpec& p, double at)
{
    at = at < 0.0 ? 0.0 : (at > 1.0 ? 1.0 : at);
    double v;
    if (p.control == ControlKind::Logarithmic && p.minimum > 0.0f)
        v = p.minimum * std::pow(static_cast<double>(p.maximum) / p.minimum, at);
    else
        v = p.minimum + at * (static_cast<double>(p.maximum) - p.minimum);
    return quantise(p, static_cast<float>(v));
}

inline const char* unitSymbol(Unit u)
{
    switch (u) {
    case Unit::Metre: return "m";
    case Unit::Degree: return "\u00b0";
    case Unit::Decibel: return "dB";
    case Unit::Hertz: return "Hz";
    case Unit::Millisecond: return "ms";
    case Unit::Second: return "s";
    case Unit::None:
    case Unit::Coefficient: break;
    }
    return "";
}

// "800 Hz", "-8.0 dB", "Fast", "on": three significant digits or so.
inline std::string text(const PortSpec& p, float value)
{
    const float v = clamp(p, value);
    if (p.control == ControlKind::Enumeration) {
        const auto i = static_cast<std::size_t>(std::lround(v - p.minimum));
        if (i < p.labels.size() && !p.labels[i].empty())
            return std::string(p.labels[i]);
    }
    if (p.control == ControlKind::Toggle)
        return quantise(p, v) == p.maximum ? "on" : "off";
    char number[32];
    const float magnitude = std::fabs(v);
    if (p.control == ControlKind::Integer || p.control == ControlKind::Enumeration || magnitude >= 100.0f)
        std::snprintf(number, sizeof number, "%.0f", static_cast<double>(v));
    else if (magnitude >= 10.0f)
        std::snprintf(number, sizeof number, "%.1f", static_cast<double>(v));
    else
        std::snprintf(number, sizeof number, "%.2f", static_cast<double>(v));
    std::string s = number;
    const char* unit = unitSymbol(p.unit);
    if (*unit != '\0') {
        if (p.unit != Unit::Degree)
            s += ' ';
        s += unit;
    }
    return s;
}

}  // namespace control_value
