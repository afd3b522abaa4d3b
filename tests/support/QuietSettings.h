#pragma once

#include <utility>
#include <vector>

// Controls for a render, by symbol, applied in order.
using Settings = std::vector<std::pair<const char*, float>>;

// "Quiet": no motion, no tremolo, no crosstalk, both microphones at one
// place and the horn parked side-on, so that a response measured is the
// cabinet's path and not its modulation; `more` after these.
inline Settings quiet(Settings more = {})
{
    Settings s = {{"speed", 0.0f},    {"hornDepth", 0.0f}, {"drumDepth", 0.0f},    {"crosstalk", 0.0f},
                  {"micAngle", 0.0f}, {"stopMode", 1.0f},  {"hornStopAngle", 90.0f}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// Quiet with the drum at the horn's level, so the output is the crossover's
// two bands summed at equal gain.
inline Settings quietFullDrum(Settings more = {})
{
    more.insert(more.begin(), {"drumLevel", 0.0f});
    return quiet(more);
}
