#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/RotaryEngine.h"

class RotaryPlugin;

// One control: its LV2 port, symbol, range, default and the engine setter
// that receives its clamped value.
struct ParameterRow {
    int64_t portIndex;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    void (RotaryEngine::*setter)(float);
};

constexpr std::size_t kParameterCount = 25;
constexpr uint32_t kFirstControlPort = 3;
constexpr uint32_t kPortCount = kFirstControlPort + kParameterCount;

// Row r is control port r + 3; the row order is the port order.
extern const ParameterRow ParameterTable[kParameterCount];

// Moves the host's control values into the engine: NaNs are ignored, values
// are clamped to the row's range, and a setter runs only when its clamped
// value differs from the one it was last handed (or none has been since the
// instance was created or last activated).
void applyControls(RotaryPlugin& plugin);
