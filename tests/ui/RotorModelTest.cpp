// The window's rotors against the engine's: the same control changes at
// the same moments, the engine's rotors stepped per sample at 48 kHz, the
// window's along its own clock, must turn alike, brake alike and park at
// the same angles; so the picture shows what is heard.

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "dsp/designs/ClassicDesign.h"
#include "plugin/ControlPorts.h"
#include "ui/RotorModel.h"

namespace {

struct Change {
    double at;  // seconds
    std::string_view symbol;
    float value;
};

struct Scenario {
    const char* name;
    std::vector<Change> changes;  // those at 0 before the activation
    double seconds;
    bool endsParked;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario kScenarios[] = {
    {"defaults_slow_fast_slow_park",
     {{0, "stopMode", 1}, {0, "hornStopAngle", 90}, {0, "drumStopAngle", 200}, {0.5, "speed", 2},
      {3.0, "speed", 1}, {6.0, "speed", 0}},
     14.0, true},
    {"exponential_ramps_switch_delay_no_parking",
     {{0, "rampCurve", 1}, {0, "switchDelay", 0.35f}, {0, "hornAccel", 0.4f}, {0, "drumBrake", 2},
      {0.2, "speed", 2}, {2.5, "speed", 0}},
     9.0, false},
    {"started_fast_parked_at_the_ends_of_the_angle_range",
     {{0, "speed", 2}, {0, "stopMode", 1}, {0, "hornStopAngle", 360}, {0, "drumStopAngle", 0},
      {0, "hornFast", 16}, {0, "drumFast", 9}, {0, "drumBrake", 1}, {1.0, "speed", 0}},
     5.0, true},
    {"speeds_changed_while_turning_stop_without_parking",
     {{0, "speed", 1}, {0.5, "hornSlow", 2}, {1.0, "drumSlow", 0.1f}, {1.5, "speed", 2}, {2.0, "hornFast", 3},
      {4.0, "speed", 0}},
     12.0, false},
};

double turnGap(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

class RotorModelAgainstEngine : public ::testing::TestWithParam<Scenario> {};

TEST_P(RotorModelAgainstEngine, TurnsAsTheEngineTurns)
{
    const Scenario& s = GetParam();
    ClassicEngine engine;
    RotorModel model;
    auto apply = [&](const Change& c) {
        (engine.*cabinetSetter<ClassicEngine>(c.symbol))(c.value);
        EXPECT_TRUE(model.set(c.symbol, c.value)) << c.symbol;
    };
    for (const Change& c : s.changes)
        if (c.at == 0)
            apply(c);
    engine.reset();
    model.reset();

    const double rate = 48000.0;
    const long steps = std::lround(s.seconds * 100);  // checks every 10 ms
    double worstHorn = 0, worstDrum = 0;
    for (long k = 1; k <= steps; ++k) {
        const double t0 = (k - 1) / 100.0, t1 = k / 100.0;
        for (const Change& c : s.changes)
            if (c.at > 0 && c.at >= t0 && c.at < t1)
                apply(c);
        for (long i = std::lround(t0 * rate); i < std::lround(t1 * rate); ++i) {
            engine.hornRotor.tick();
            engine.drumRotor.tick();
        }
        model.advance(t1 - t0);
        worstHorn = std::max(worstHorn, turnGap(engine.hornRotor.phase(), model.horn().phase()));
        worstDrum = std::max(worstDrum, turnGap(engine.drumRotor.phase(), model.drum().phase()));
    }
    // The model steps at 1 kHz: its ramps and parking runs end within a
    // step of the engine's. (A parking run whose braking distance is a
    // whole number of turns, to a hair, may take one turn more in one of
    // them than in the other; the scenarios keep clear of that.)
    EXPECT_LT(worstHorn, 0.02) << "horn";
    EXPECT_LT(worstDrum, 0.02) << "drum";
    EXPECT_TRUE(model.still());
    EXPECT_EQ(model.horn().currentSpeed(), 0.0);
    if (s.endsParked) {
        EXPECT_EQ(model.horn().phase(), engine.hornRotor.phase());
        EXPECT_EQ(model.drum().phase(), engine.drumRotor.phase());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RotorModelAgainstEngine, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
