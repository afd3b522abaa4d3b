#include "plugin/ParameterTable.h"

#include "plugin/RotaryPlugin.h"

const ParameterRow ParameterTable[kParameterCount] = {
    {3, "speed", 0.0f, 2.0f, 1.0f, &RotaryEngine::setSpeed},
    {4, "radius", 0.05f, 0.3f, 0.15f, &RotaryEngine::setRadius},
    {5, "hornDepth", 0.0f, 1.0f, 0.5f, &RotaryEngine::setHornDepth},
    {6, "drumDepth", 0.0f, 1.0f, 0.4f, &RotaryEngine::setDrumDepth},
    {7, "micAngle", 0.0f, 180.0f, 90.0f, &RotaryEngine::setMicAngle},
    {8, "level", -60.0f, 12.0f, 0.0f, &RotaryEngine::setLevel},
    {9, "crossover", 200.0f, 2000.0f, 800.0f, &RotaryEngine::setCrossover},
    {10, "drumLevel", -60.0f, 12.0f, -8.0f, &RotaryEngine::setDrumLevel},
    {11, "crosstalk", 0.0f, 1.0f, 0.3f, &RotaryEngine::setCrosstalk},
    {12, "angleFilter", 0.0f, 1.0f, 0.0f, &RotaryEngine::setAngleFilter},
    {13, "reflections", 0.0f, 1.0f, 0.0f, &RotaryEngine::setReflections},
    {14, "doppler", 0.0f, 0.75f, 0.0f, &RotaryEngine::setDoppler},
    {15, "hornSlow", 0.1f, 2.0f, 0.8f, &RotaryEngine::setHornSlow},
    {16, "hornFast", 3.0f, 16.0f, 6.7f, &RotaryEngine::setHornFast},
    {17, "drumSlow", 0.1f, 2.0f, 0.67f, &RotaryEngine::setDrumSlow},
    {18, "drumFast", 1.0f, 10.0f, 5.7f, &RotaryEngine::setDrumFast},
    {19, "hornAccel", 0.2f, 6.0f, 1.2f, &RotaryEngine::setHornAccel},
    {20, "hornBrake", 0.2f, 6.0f, 1.8f, &RotaryEngine::setHornBrake},
    {21, "drumAccel", 1.0f, 20.0f, 6.0f, &RotaryEngine::setDrumAccel},
    {22, "drumBrake", 1.0f, 20.0f, 7.0f, &RotaryEngine::setDrumBrake},
    {23, "rampCurve", 0.0f, 1.0f, 0.0f, &RotaryEngine::setRampCurve},
    {24, "switchDelay", 0.0f, 1.0f, 0.0f, &RotaryEngine::setSwitchDelay},
    {25, "stopMode", 0.0f, 1.0f, 0.0f, &RotaryEngine::setStopMode},
    {26, "hornStopAngle", 0.0f, 360.0f, 0.0f, &RotaryEngine::setHornStopAngle},
    {27, "drumStopAngle", 0.0f, 360.0f, 0.0f, &RotaryEngine::setDrumStopAngle},
};

void applyControls(RotaryPlugin& plugin)
{
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const float* port = plugin.controls[r];
        if (port == nullptr)
            continue;
        // Read once: the host may be writing the port while we look.
        const float v = *port;
        if (v != v)  // NaN of either sign or kind
            continue;
        const ParameterRow& row = ParameterTable[r];
        const float c = v < row.minimum ? row.minimum : (v > row.maximum ? row.maximum : v);
        if (plugin.seen[r] && plugin.lastValues[r] == c)
            continue;
        plugin.seen[r] = true;
        plugin.lastValues[r] = c;
        (plugin.engine.*row.setter)(c);
    }
}
