#pragma once

#include "dsp/CubicInterpolator.h"
#include "dsp/MatchedAngleFilter.h"
#include "dsp/MatchedOnePole.h"
#include "dsp/RotaryEngine.h"
#include "dsp/SincInterpolator.h"
#include "dsp/TptCrossover.h"

// The plug-in "Tumbrel Rotary Studio": the classic cabinet without the
// classic design's artefacts. The crossover glides in a form that stays well
// behaved while its corner moves; the horn reads its delay line band-limited,
// so its Doppler adds no fraction-dependent noise to bright tones; and its
// two filters are designed from their cutoffs at the actual rate, so they
// sound the same at every rate.
//
// The drum keeps the cubic read: its band lies below the crossover (2 kHz at
// most), where the cubic's fraction-dependent error is already at -88 to
// -90 dBc at the drum's full Doppler swing, below the horn's figures, and
// the cubic reaches only one sample toward newer ones.
struct StudioDesign {
    using Crossover = TptCrossover;
    using Interpolator = SincInterpolator;
    using DrumInterpolator = CubicInterpolator;
    using AngleFilter = MatchedAngleFilter;
    using ReflectionFilter = MatchedLowPass;  // 4 kHz by default
};

using StudioEngine = RotaryEngineOf<StudioDesign>;
