// How the window moves and shows a control's value, from the port's row:
// the travel of a knob (log scale for a logarithmic port), the values each
// kind of port may take, the text with the unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/ControlValue.h"

namespace {

const PortSpec& cabinet(std::string_view symbol) { return ports::cabinetControl(symbol); }

constexpr PortSpec kChannel =
    ports::control("midiChannel", "MIDI channel", "MIDI channel", "", Unit::None, 0.0f, 16.0f, 0.0f, ControlKind::Integer);

TEST(ControlValue, TextCarriesTheUnitOrTheLabel)
{
    const struct {
        const PortSpec& port;
        float value;
        const char* text;
    } cases[] = {
        {cabinet("crossover"), 800.0f, "800 Hz"},    {cabinet("drumLevel"), -8.0f, "-8.00 dB"},
        {cabinet("level"), -60.0f, "-60.0 dB"},      {cabinet("micAngle"), 90.0f, "90.0\u00b0"},
        {cabinet("radius"), 0.15f, "0.15 m"},        {cabinet("doppler"), 0.5f, "0.50 ms"},
        {cabinet("switchDelay"), 0.25f, "0.25 s"},   {cabinet("hornDepth"), 0.5f, "0.50"},
        {cabinet("speed"), 0.0f, "Stop"},            {cabinet("speed"), 2.0f, "Fast"},
        {cabinet("reflections"), 1.0f, "on"},        {cabinet("stopMode"), 0.0f, "off"},
        {kChannel, 16.0f, "16"},                     {cabinet("crossover"), 5000.0f, "2000 Hz"},  // clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(control_value::text(c.port, c.value), c.text) << c.port.symbol << " " << c.value;
}

TEST(ControlValue, KnobTravelAndTheValuesEachKindTakes)
{
    const struct {
        const PortSpec& port;
        double at;       // along the travel
        float expected;  // the value written there
    } cases[] = {
        {cabinet("crossover"), 0.0, 200.0f},
        {cabinet("crossover"), 0.5, std::sqrt(200.0f * 2000.0f)},  // the middle of a log scale
        {cabinet("crossover"), 1.0, 2000.0f},
        {cabinet("hornDepth"), 0.25, 0.25f},
        {cabinet("level"), 0.5, -24.0f},
        {cabinet("speed"), 0.6, 1.0f},       // 1.2 rounds to Slow
        {cabinet("speed"), 0.8, 2.0f},       // 1.6 rounds to Fast
        {cabinet("reflections"), 0.4, 0.0f}, // a toggle takes an end
        {cabinet("reflections"), 0.6, 1.0f},
        {kChannel, 0.52, 8.0f},
        {cabinet("micAngle"), -0.5, 0.0f},   // beyond the travel: its end
        {cabinet("micAngle"), 1.5, 180.0f},
    };
    for (const auto& c : cases) {
        const float v = control_value::atPosition(c.port, c.at);
        EXPECT_NEAR(v, c.expected, 1e-3f * std::fabs(c.expected) + 1e-5f) << c.port.symbol << " at " << c.at;
        if (c.port.control == ControlKind::Continuous || c.port.control == ControlKind::Logarithmic) {
            EXPECT_NEAR(control_value::position(c.port, v), std::clamp(c.at, 0.0, 1.0), 1e-5) << c.port.symbol;
        }
    }
    // What a host sends out of range or as NaN is drawn where the plug-in
    // clamps it, a NaN at the default.
    EXPECT_EQ(control_value::clamp(cabinet("drumFast"), 50.0f), 10.0f);
    EXPECT_EQ(control_value::clamp(cabinet("drumFast"), std::nanf("")), 5.7f);
    EXPECT_EQ(control_value::quantise(kChannel, 2.6f), 3.0f);
}

}  // namespace
