#pragma once

#include "dsp/cabinet/CabinetEngine.h"
#include "dsp/cabinet/Design.h"
#include "dsp/parts/AmpAndEnclosure.h"
#include "dsp/parts/CubicInterpolator.h"
#include "dsp/parts/MatchedAngleFilter.h"
#include "dsp/parts/MatchedOnePole.h"
#include "dsp/parts/SincInterpolator.h"
#include "dsp/parts/TptCrossover.h"

// The plug-in "Tumbrel Rotary Studio": the classic cabinet without the
// classic design's artefacts. The crossover glides in a form that stays well
// behaved while its corner moves; the horn reads its delay line band-limited,
// so its Doppler adds no fraction-dependent noise to bright tones, with a
// passband flat to 0.4 of the rate and a kernel that keeps what the
// approaching horn pushes past Nyquist from folding back below 19 kHz at
// 44.1 kHz (the wall reflections, heard through their low-pass, with a
// shorter kernel); and its two filters are designed from their cutoffs at
// the actual rate, so they sound the same at every rate, the reflections
// arriving at the same time too.
//
// Both voices swing about the classic's centre delay, the distance the
// cabinet models, so the two plug-ins sound at the same instant and neither
// reports a latency; only a horn too wide for the kernel's reach at that
// distance moves it later (guardedCentreDelay).
//
// The drum keeps the cubic read: its band lies below the crossover (2 kHz at
// most), where the cubic's fraction-dependent error at the drum's full
// Doppler swing is -87 to -90 dBc at the top of the band and below -100 dBc
// an octave lower, and the cubic reaches only one sample toward newer ones.
//
// The input passes the enclosure's high-pass first: no DC reaches the
// outputs. Then the tube amplifier, which the drive control pushes from
// clean (out of the path) to hard saturation at a constant level. Every control glides in the cascade's smooth shape, which adds
// no click where a one-pole's abrupt start does. The horn rotor hands on
// its angles centred on 0, where the float steps are finer, so the horn's
// Doppler delays are rounded half as coarsely.
struct StudioDesign {
    using InputStage = AmpAndEnclosure;
    using Glide = CascadeGlide;
    static constexpr bool kCentredHornPhase = true;
    static constexpr bool kModelledCentre = true;
    using Crossover = TptCrossover;
    using Interpolator = SincInterpolator;
    using ReflectionInterpolator = ShortSincInterpolator;
    using DrumInterpolator = CubicInterpolator;
    using AngleFilter = MatchedAngleFilter;
    using ReflectionFilter = MatchedReflectionFilter;  // at the classic corner by default
};
static_assert(CabinetDesign<StudioDesign>);

using StudioEngine = CabinetEngine<StudioDesign>;
