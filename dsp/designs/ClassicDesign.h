#pragma once

#include "dsp/parts/BiquadCrossover.h"
#include "dsp/parts/CubicInterpolator.h"
#include "dsp/parts/OnePoleHornFilters.h"

// The parts of the cabinet that a design may swap; the engine and the voices
// are templates over it. The classic design is the plug-in "Tumbrel Rotary".
struct ClassicDesign {
    using Crossover = BiquadCrossover;              // LR4 from biquads, redesigned at once on a new frequency
    using Interpolator = CubicInterpolator;      // the horn's delay reads
    using DrumInterpolator = CubicInterpolator;  // the drum's delay reads
    using AngleFilter = OnePoleAngleFilter;
    using ReflectionFilter = OnePoleReflectionFilter;
};
