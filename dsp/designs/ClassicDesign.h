#pragma once

#include "dsp/cabinet/CabinetEngine.h"
#include "dsp/cabinet/Design.h"
#include "dsp/parts/BiquadCrossover.h"
#include "dsp/parts/CubicInterpolator.h"
#include "dsp/parts/OnePoleHornFilters.h"

// The plug-in "Tumbrel Rotary": the cabinet with its cheaper parts.
struct ClassicDesign {
    using Crossover = BiquadCrossover;           // LR4 from biquads, redesigned at once on a new frequency
    using Interpolator = CubicInterpolator;      // the horn's delay reads
    using DrumInterpolator = CubicInterpolator;  // the drum's delay reads
    using AngleFilter = OnePoleAngleFilter;
    using ReflectionFilter = OnePoleReflectionFilter;
};
static_assert(CabinetDesign<ClassicDesign>);

using ClassicEngine = CabinetEngine<ClassicDesign>;
