#pragma once

#include <cmath>
#include <cstdint>
#include <new>

#include "dsp/cabinet/Design.h"
#include "dsp/core/Physics.h"
#include "plugin/ControlTable.h"

// The largest horn radius, m: the horn's Doppler swing is the sound's time
// over the radius either side of the centre delay.
inline constexpr float kLargestHornRadius = ports::cabinetControl("radius").maximum;

// The time sound takes over the largest horn radius, s.
inline constexpr float kLargestHornTravel = static_cast<float>(kLargestHornRadius / physics::speedOfSound<double>);

// The delay about which both voices swing, in whole samples: the time sound
// takes over the largest horn radius plus headroom for the interpolator's
// `newerTaps` taps newer than the read and one sample more.
// Both voices share it, so horn and drum stay aligned in time. Throws
// std::bad_alloc for a rate so large that the delay lines' lengths would not
// fit the integer types.
inline float voiceCentreDelay(float sampleRate, int newerTaps)
{
    if (!(sampleRate * 0.01f < 1.0e15f))
        throw std::bad_alloc();
    return static_cast<float>(static_cast<int64_t>(std::ceil(sampleRate * kLargestHornTravel)) + newerTaps + 1);
}

// The centre delay of a design: its interpolators' largest reach toward newer
// samples decides the headroom of both voices.
template <CabinetDesign Design>
float designCentreDelay(float sampleRate)
{
    constexpr int direct = Design::Interpolator::kNewer;
    constexpr int reflected = ReflectionInterpolatorOf<Design>::kNewer;
    constexpr int horn = direct > reflected ? direct : reflected;
    constexpr int drum = Design::DrumInterpolator::kNewer;
    return voiceCentreDelay(sampleRate, horn > drum ? horn : drum);
}
