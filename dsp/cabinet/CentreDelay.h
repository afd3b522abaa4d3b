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

// How far a design's horn reads reach toward newer samples: the direct
// reads' or the reflections', whichever reaches further.
template <CabinetDesign Design>
constexpr int hornReach()
{
    constexpr int direct = Design::Interpolator::kNewer;
    constexpr int reflected = ReflectionInterpolatorOf<Design>::kNewer;
    return direct > reflected ? direct : reflected;
}

// The distance the cabinet models, as a delay: the time over the largest
// horn radius and two samples more, which is what a read reaching one
// sample toward newer ones (the classic's cubic) needs. A design with a
// modelled centre (modelledCentreOf) swings both voices about it, so that
// it sounds at the same instant as every other.
inline float modelledCentreDelay(float sampleRate) { return voiceCentreDelay(sampleRate, 1); }

// The centre delay a design's voices swing about at rest. Without a
// modelled centre it is the largest horn travel plus the headroom its
// interpolators' largest reach toward newer samples needs, at every radius.
// With one it is the modelled distance, and the voices move it later by
// guardedCentreDelay where a wide horn's swing needs more.
template <CabinetDesign Design>
float designCentreDelay(float sampleRate)
{
    if constexpr (modelledCentreOf<Design>()) {
        return modelledCentreDelay(sampleRate);
    } else {
        constexpr int horn = hornReach<Design>();
        constexpr int drum = Design::DrumInterpolator::kNewer;
        return voiceCentreDelay(sampleRate, horn > drum ? horn : drum);
    }
}

// The centre delay of a design with a modelled centre at a horn swing of
// `hornSwing` samples (the sound's time over the horn's radius, either
// sign): the modelled `centre`, or later where the swing would bring the
// horn's read to within its reach of the sample written last. The horn
// facing a microphone reads centre - |swing|; its kernel reaches `reach`
// samples newer than that, and one sample more is kept, as the classic
// keeps it. So no read ever reaches past the write position, and the
// Doppler keeps its shape: only a horn wider than the modelled distance
// leaves room for (0.21 m at 44.1 kHz, 0.28 m at 192 kHz for the studio's
// 13 taps) sounds later, by what it lacks. Both voices take the same
// centre, so that horn and drum stay aligned.
//
// The centre leaves the modelled one smoothly, over `blend` samples of swing
// either side of where it must (a quartic whose slope rises from 0 to 1 with
// zero curvature at both ends; never earlier than needed): a gliding radius
// that crosses it bends the delay's slope gradually, where a corner would
// click.
inline float guardedCentreDelay(float centre, float hornSwing, int reach, float blend)
{
    const float over = std::fabs(hornSwing) + static_cast<float>(reach + 1) - centre;
    if (over <= -blend)
        return centre;
    if (over >= blend)
        return centre + over;
    // v^3 (1 - v / 2) rather than v^3 - v^4 / 2: no two products meet in one
    // sum, so a compiler that fuses multiply-adds can fuse it one way only,
    // the same in the voices' vector loops as sample by sample.
    const float v = (over + blend) / (2.0f * blend);
    return centre + 2.0f * blend * (v * v * v * (1.0f - 0.5f * v));
}

// The most of an input stage's lateness a design with a modelled centre
// can take back from its centre delay, samples: as much as leaves the drum's
// widest Doppler swing its reach and one sample more before the write
// position. (The horn's reads are kept behind it by guardedCentreDelay.)
// Horn and drum take the same, so that they stay aligned. Where the rate is
// too low for all of it, the driven sound leaves later by the rest.
template <CabinetDesign Design>
float largestLead(float sampleRate)
{
    const float swing = sampleRate * ports::cabinetControl("doppler").maximum * physics::secondsPerMillisecond<float>;
    const float room = modelledCentreDelay(sampleRate) - swing - static_cast<float>(Design::DrumInterpolator::kNewer + 1);
    return room > 0.0f ? room : 0.0f;
}

// The width of that blend: the time sound takes over 3.4 cm (0.1 ms), the
// same distance at every rate.
inline float centreBlend(float sampleRate) { return sampleRate * 1e-4f; }

// The centre delay a voice swings about, and how much of an input stage's
// lateness it takes back: horn and drum each hold one, set alike, so that
// they stay aligned. Without a modelled centre it is the design's centre
// delay at every swing and ignores the lead.
template <CabinetDesign Design>
class VoiceCentre {
public:
    static constexpr bool kModelled = modelledCentreOf<Design>();

    void setSampleRate(float sampleRate)
    {
        base_ = designCentreDelay<Design>(sampleRate);
        blend_ = centreBlend(sampleRate);
        if constexpr (kModelled)
            largestLead_ = largestLead<Design>(sampleRate);
    }

    // The input's lateness, samples, at least 0; kept as set, so that a
    // new rate takes as much of it as that rate leaves room for.
    void setLead(float samples) { lead_ = samples > 0.0f ? samples : 0.0f; }
    // The lead the voice glides to: as set, at most largestLead.
    float leadTarget() const { return lead_ < largestLead_ ? lead_ : largestLead_; }

    // The centre delay at rest.
    float base() const { return base_; }
    // At a horn swing of `hornSwing` samples, with the input `lead` samples
    // late (guardedCentreDelay).
    float at(float hornSwing, float lead = 0.0f) const
    {
        if constexpr (kModelled)
            return guardedCentreDelay(base_ - lead, hornSwing, hornReach<Design>(), blend_);
        else
            return base_;
    }

private:
    float base_ = 0.0f;
    float blend_ = 0.0f;
    float lead_ = 0.0f;
    float largestLead_ = 0.0f;
};
