#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "dsp/designs/ClassicDesign.h"

// The plug-in's LV2 ports: the audio ports, then one control port per row of
// the parameter table, in its order.
enum Port : uint32_t {
    kPortInput = 0,
    kPortOutput1,  // microphone 1
    kPortOutput2,  // microphone 2
    kFirstControlPort,
};

// One control: its port's symbol, range, default and the engine setter that
// receives its clamped value.
template <class Engine>
struct ParameterRowOf {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    void (Engine::*setter)(float);
};

// Row r is control port kFirstControlPort + r; the row order is the port order.
// Every engine of the bundle has the same setters, so the rows are written
// once for all of them.
template <class Engine>
inline constexpr ParameterRowOf<Engine> ParameterTableOf[] = {
    {"speed", 0.0f, 2.0f, 1.0f, &Engine::setSpeed},
    {"radius", 0.05f, 0.3f, 0.15f, &Engine::setRadius},
    {"hornDepth", 0.0f, 1.0f, 0.5f, &Engine::setHornDepth},
    {"drumDepth", 0.0f, 1.0f, 0.4f, &Engine::setDrumDepth},
    {"micAngle", 0.0f, 180.0f, 90.0f, &Engine::setMicAngle},
    {"level", -60.0f, 12.0f, 0.0f, &Engine::setLevel},
    {"crossover", 200.0f, 2000.0f, 800.0f, &Engine::setCrossover},
    {"drumLevel", -60.0f, 12.0f, -8.0f, &Engine::setDrumLevel},
    {"crosstalk", 0.0f, 1.0f, 0.3f, &Engine::setCrosstalk},
    {"angleFilter", 0.0f, 1.0f, 0.0f, &Engine::setAngleFilter},
    {"reflections", 0.0f, 1.0f, 0.0f, &Engine::setReflections},
    {"doppler", 0.0f, 0.75f, 0.0f, &Engine::setDoppler},
    {"hornSlow", 0.1f, 2.0f, 0.8f, &Engine::setHornSlow},
    {"hornFast", 3.0f, 16.0f, 6.7f, &Engine::setHornFast},
    {"drumSlow", 0.1f, 2.0f, 0.67f, &Engine::setDrumSlow},
    {"drumFast", 1.0f, 10.0f, 5.7f, &Engine::setDrumFast},
    {"hornAccel", 0.2f, 6.0f, 1.2f, &Engine::setHornAccel},
    {"hornBrake", 0.2f, 6.0f, 1.8f, &Engine::setHornBrake},
    {"drumAccel", 1.0f, 20.0f, 6.0f, &Engine::setDrumAccel},
    {"drumBrake", 1.0f, 20.0f, 7.0f, &Engine::setDrumBrake},
    {"rampCurve", 0.0f, 1.0f, 0.0f, &Engine::setRampCurve},
    {"switchDelay", 0.0f, 1.0f, 0.0f, &Engine::setSwitchDelay},
    {"stopMode", 0.0f, 1.0f, 0.0f, &Engine::setStopMode},
    {"hornStopAngle", 0.0f, 360.0f, 0.0f, &Engine::setHornStopAngle},
    {"drumStopAngle", 0.0f, 360.0f, 0.0f, &Engine::setDrumStopAngle},
};

using ParameterRow = ParameterRowOf<ClassicEngine>;
inline constexpr const auto& ParameterTable = ParameterTableOf<ClassicEngine>;

constexpr std::size_t kParameterCount = std::size(ParameterTable);
constexpr uint32_t kPortCount = kFirstControlPort + static_cast<uint32_t>(kParameterCount);

// The row of the control with this symbol. In a constant expression a
// symbol that is not in the table does not compile; elsewhere it throws.
constexpr std::size_t controlRow(std::string_view symbol)
{
    for (std::size_t r = 0; r < kParameterCount; ++r)
        if (symbol == ParameterTable[r].name)
            return r;
    throw std::invalid_argument("no control port with that symbol");
}

// The port of the control with this symbol.
constexpr uint32_t controlPort(std::string_view symbol)
{
    return kFirstControlPort + static_cast<uint32_t>(controlRow(symbol));
}

// Moves the host's control values into the engine: NaNs are ignored, values
// are clamped to the row's range, and a setter runs only when its clamped
// value differs from the one it was last handed (or none has been since the
// instance was created or last activated).
template <class Plugin>
void applyControls(Plugin& plugin)
{
    using Engine = decltype(plugin.engine);
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const float* port = plugin.controls[r];
        if (port == nullptr)
            continue;
        // Read once: the host may be writing the port while we look.
        const float v = *port;
        if (v != v)  // NaN of either sign or kind
            continue;
        const ParameterRowOf<Engine>& row = ParameterTableOf<Engine>[r];
        const float c = v < row.minimum ? row.minimum : (v > row.maximum ? row.maximum : v);
        if (plugin.seen[r] && plugin.lastValues[r] == c)
            continue;
        plugin.seen[r] = true;
        plugin.lastValues[r] = c;
        (plugin.engine.*row.setter)(c);
    }
}
