// No read of either voice ever reaches past the sample written last: a tap
// newer than that would take the ring's oldest sample for it, a sound from
// one line length ago. Checked at the extremes of every control that moves a
// read (the widest horn facing a microphone, the microphones at every angle,
// the reflections, the drum's full Doppler swing, a radius gliding across
// the studio's guard), at rates from the lowest the plug-ins accept to the
// highest.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/cabinet/DrumVoice.h"
#include "dsp/cabinet/HornVoice.h"
#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "plugin/SampleRates.h"
#include "tests/support/VoiceRender.h"

namespace {

// What the checked reads saw: the voices are fed 1, 2, 3, ..., exact in
// floats, so the taps of a read that stays behind the write position are
// consecutive samples, each one less than the tap before it; a tap past the
// write position holds a sample a whole line older, or a zero.
struct ReachLog {
    bool armed = false;  // once the line holds no unwritten sample
    long reads = 0;
    long faults = 0;
};
ReachLog gLog;

template <class I>
struct Checked : I {
    template <class Phase>
    float interpolate(const float* x, std::ptrdiff_t stride, Phase t) const
    {
        if (gLog.armed) {
            ++gLog.reads;
            for (int j = 0; j + 1 < I::kTaps; ++j)
                if (x[j * stride] - x[(j + 1) * stride] != 1.0f) {
                    ++gLog.faults;
                    break;
                }
        }
        return I::interpolate(x, stride, t);
    }
};

// A design with every read checked, its parts and settings otherwise its own.
template <class D>
struct CheckedReads : D {
    using Interpolator = Checked<typename D::Interpolator>;
    using ReflectionInterpolator = Checked<ReflectionInterpolatorOf<D>>;
    using DrumInterpolator = Checked<typename D::DrumInterpolator>;
};

constexpr float kRates[] = {kLowestSampleRate, 11025.0f, 22050.0f, 44100.0f,
                            48000.0f,          96000.0f, 192000.0f, kHighestSampleRate};

std::vector<float> counting(std::size_t from, std::size_t length)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(from + n + 1);
    return x;
}

// Renders a settled voice over a whole line of samples unchecked, then
// `turns` rotor turns checked (each `period` samples, every phase), with
// `change` applied to the voice before the checked part; returns the faults
// and counts the reads.
template <class Voice, class Change>
long faultsOf(Voice& v, std::size_t period, int turns, Change change)
{
    const std::size_t fill = v.delayLine().length() + 64;
    const std::size_t length = period * static_cast<std::size_t>(turns);
    gLog = {};
    renderVoice(v, counting(0, fill), turning(fill, period));
    change(v);
    gLog.armed = true;
    renderVoice(v, counting(fill, length), turning(length, period));
    gLog.armed = false;
    EXPECT_GT(gLog.reads, static_cast<long>(length)) << "the reads were checked";
    return gLog.faults;
}

template <class D>
class ReadReach : public ::testing::Test {};
using Designs = ::testing::Types<ClassicDesign, StudioDesign>;
struct DesignNames {
    template <class D>
    static std::string GetName(int)
    {
        return std::is_same_v<D, ClassicDesign> ? "classic" : "studio";
    }
};
TYPED_TEST_SUITE(ReadReach, Designs, DesignNames);

}  // namespace

TYPED_TEST(ReadReach, NoHornReadReachesPastTheWritePosition)
{
    using Voice = HornVoice<CheckedReads<TypeParam>>;
    // With and without an input stage's lateness taken back from the centre
    // (an amplifier's filters, some 4 samples).
    for (float rate : kRates)
        for (float radius : {0.05f, 0.15f, 0.3f, -0.3f})
            for (float micAngle : {0.0f, 0.25f, 0.5f})
                for (float lead : {0.0f, 8.0f}) {
                    Voice v;
                    v.setSampleRate(rate);
                    v.setRadius(radius);
                    v.setMicAngle(micAngle);
                    v.setHornDepth(1.0f);
                    v.setAngleFilter(1.0f);
                    v.setReflections(1.0f);
                    v.setLead(lead);
                    v.reset();
                    EXPECT_EQ(faultsOf(v, 4096, 3, [](Voice&) {}), 0)
                        << rate << " Hz, radius " << radius << " m, microphones " << micAngle << " turn apart, lead "
                        << lead;
                }
}

// The radius gliding from the narrowest horn to the widest and back, at
// every sample of its glide, while the horn turns.
TYPED_TEST(ReadReach, NoHornReadReachesPastTheWritePositionWhileTheRadiusGlides)
{
    using Voice = HornVoice<CheckedReads<TypeParam>>;
    for (float rate : kRates)
        for (float from : {0.05f, 0.3f}) {
            Voice v;
            v.setSampleRate(rate);
            v.setRadius(from);
            v.setReflections(1.0f);
            v.reset();
            const std::size_t period = static_cast<std::size_t>(rate * 0.02f);
            EXPECT_EQ(faultsOf(v, period, 10, [from](Voice& w) { w.setRadius(0.35f - from); }), 0)
                << rate << " Hz, radius from " << from << " m";
        }
}

TYPED_TEST(ReadReach, NoDrumReadReachesPastTheWritePosition)
{
    using Voice = DrumVoice<CheckedReads<TypeParam>>;
    for (float rate : kRates)
        for (float hornRadius : {0.05f, 0.3f})
            for (float doppler : {0.75f, -0.75f})
                for (float micAngle : {0.0f, 0.5f})
                    for (float lead : {0.0f, 8.0f}) {
                        Voice v;
                        v.setSampleRate(rate);
                        v.setHornRadius(hornRadius);
                        v.setDoppler(doppler);
                        v.setMicAngle(micAngle);
                        v.setLead(lead);
                        v.reset();
                        EXPECT_EQ(faultsOf(v, 4096, 3, [](Voice&) {}), 0)
                            << rate << " Hz, horn radius " << hornRadius << " m, doppler " << doppler << " ms, lead "
                            << lead;
                    }
}

// The studio's centre is the classic's, the modelled distance, wherever the
// horn leaves its reads room (up to 0.17 m at the common rates, the default
// 0.15 m among them); a wider horn moves it later by what its reads need,
// horn and drum alike.
TEST(ModelledCentre, TheStudioSwingsAboutTheClassicsCentreUnlessTheHornNeedsMore)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        HornVoice<ClassicDesign> classic;
        HornVoice<StudioDesign> studio;
        DrumVoice<StudioDesign> drum;
        classic.setSampleRate(rate);
        studio.setSampleRate(rate);
        drum.setSampleRate(rate);
        EXPECT_EQ(studio.baseDelay(), classic.baseDelay()) << rate;
        EXPECT_EQ(drum.baseDelay(), classic.baseDelay()) << rate;
        const float perMetre = rate / 343.0f;
        for (float radius : {0.05f, 0.1f, 0.15f, 0.17f})
            EXPECT_EQ(studio.centreFor(perMetre * radius), classic.baseDelay()) << rate << " Hz, " << radius << " m";
        const float widest = perMetre * 0.3f;
        const float latest = studio.centreFor(widest);
        std::printf("%.1f kHz: centre %.0f samples, %.2f at 0.3 m (the horn's nearest read %.2f samples back)\n",
                    rate / 1000.0f, classic.baseDelay(), latest, latest - widest);
        EXPECT_GE(latest - widest, static_cast<float>(SincInterpolator::kNewer + 1)) << rate;
        // No later than it must be but for the blend into the guard.
        EXPECT_LE(latest - widest, static_cast<float>(SincInterpolator::kNewer + 1) + 0.2f * centreBlend(rate))
            << rate;
        EXPECT_EQ(drum.centreFor(widest), latest) << rate;
    }
}
