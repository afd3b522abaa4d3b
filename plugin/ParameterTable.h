#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "dsp/RotaryEngine.h"

class RotaryPlugin;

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
struct ParameterRow {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    void (RotaryEngine::*setter)(float);
};

// Row r is control port kFirstControlPort + r; the row order is the port order.
inline constexpr ParameterRow ParameterTable[] = {
    {"speed", 0.0f, 2.0f, 1.0f, &RotaryEngine::setSpeed},
    {"radius", 0.05f, 0.3f, 0.15f, &RotaryEngine::setRadius},
    {"hornDepth", 0.0f, 1.0f, 0.5f, &RotaryEngine::setHornDepth},
    {"drumDepth", 0.0f, 1.0f, 0.4f, &RotaryEngine::setDrumDepth},
    {"micAngle", 0.0f, 180.0f, 90.0f, &RotaryEngine::setMicAngle},
    {"level", -60.0f, 12.0f, 0.0f, &RotaryEngine::setLevel},
    {"crossover", 200.0f, 2000.0f, 800.0f, &RotaryEngine::setCrossover},
    {"drumLevel", -60.0f, 12.0f, -8.0f, &RotaryEngine::setDrumLevel},
    {"crosstalk", 0.0f, 1.0f, 0.3f, &RotaryEngine::setCrosstalk},
    {"angleFilter", 0.0f, 1.0f, 0.0f, &RotaryEngine::setAngleFilter},
    {"reflections", 0.0f, 1.0f, 0.0f, &RotaryEngine::setReflections},
    {"doppler", 0.0f, 0.75f, 0.0f, &RotaryEngine::setDoppler},
    {"hornSlow", 0.1f, 2.0f, 0.8f, &RotaryEngine::setHornSlow},
    {"hornFast", 3.0f, 16.0f, 6.7f, &RotaryEngine::setHornFast},
    {"drumSlow", 0.1f, 2.0f, 0.67f, &RotaryEngine::setDrumSlow},
    {"drumFast", 1.0f, 10.0f, 5.7f, &RotaryEngine::setDrumFast},
    {"hornAccel", 0.2f, 6.0f, 1.2f, &RotaryEngine::setHornAccel},
    {"hornBrake", 0.2f, 6.0f, 1.8f, &RotaryEngine::setHornBrake},
    {"drumAccel", 1.0f, 20.0f, 6.0f, &RotaryEngine::setDrumAccel},
    {"drumBrake", 1.0f, 20.0f, 7.0f, &RotaryEngine::setDrumBrake},
    {"rampCurve", 0.0f, 1.0f, 0.0f, &RotaryEngine::setRampCurve},
    {"switchDelay", 0.0f, 1.0f, 0.0f, &RotaryEngine::setSwitchDelay},
    {"stopMode", 0.0f, 1.0f, 0.0f, &RotaryEngine::setStopMode},
    {"hornStopAngle", 0.0f, 360.0f, 0.0f, &RotaryEngine::setHornStopAngle},
    {"drumStopAngle", 0.0f, 360.0f, 0.0f, &RotaryEngine::setDrumStopAngle},
};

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
void applyControls(RotaryPlugin& plugin);
