#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/cabinet/HornVoice.h"
#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "tests/support/Measure.h"
#include "tests/support/VoiceRender.h"

namespace {

// A voice with every glide settled on the given settings.
HornVoice<ClassicDesign> settled(float micAngleTurns, float crosstalk, float depth = 0.5f, float radius = 0.15f,
                  float angleFilter = 0.0f, float reflections = 0.0f)
{
    HornVoice<ClassicDesign> v;
    v.setMicAngle(micAngleTurns);
    v.setCrosstalk(crosstalk);
    v.setHornDepth(depth);
    v.setRadius(radius);
    v.setAngleFilter(angleFilter);
    v.setReflections(reflections);
    v.reset();
    return v;
}

}  // namespace

TEST(HornVoice, SetUpPerSampleRate)
{
    const struct {
        float rate, baseDelay;
        std::size_t line;
    } cases[] = {{22050, 22, 256},  {32000, 30, 512},  {44100, 41, 512},   {48000, 44, 512},
                 {88200, 80, 1024}, {96000, 86, 1024}, {176400, 157, 2048}, {192000, 170, 2048}};
    for (const auto& c : cases) {
        HornVoice<ClassicDesign> v;
        v.setSampleRate(c.rate);
        EXPECT_EQ(v.baseDelay(), c.baseDelay) << c.rate;
        EXPECT_EQ(v.delayLine().length(), c.line) << c.rate;
        // One-pole low-pass corners near 2 kHz and 4 kHz, 0.5 m and 0.7 m of path.
        const double w2 = 2 * M_PI * 2000 / c.rate, w4 = 2 * M_PI * 4000 / c.rate;
        EXPECT_NEAR(v.angleFilter(0).pole(), w2 / (w2 + 1), 1e-6) << c.rate;
        EXPECT_NEAR(v.reflectionFilter(1).pole(), w4 / (w4 + 1), 1e-6) << c.rate;
        EXPECT_NEAR(v.tapDelay(0) - v.baseDelay(), c.rate * 0.5 / 343, 1e-3) << c.rate;
        EXPECT_NEAR(v.tapDelay(1) - v.baseDelay(), c.rate * 0.7 / 343, 1e-3) << c.rate;
        EXPECT_EQ(v.tapDelay(2), v.tapDelay(1));
        // The longest reflection read stays inside the line.
        EXPECT_LT(v.tapDelay(1) + c.rate * 0.3 / 343 + 3, c.line) << c.rate;
    }
    HornVoice<ClassicDesign> v;  // constructed for 48000 Hz
    EXPECT_FLOAT_EQ(v.angleFilter(1).pole(), 0.2074810f);
    EXPECT_FLOAT_EQ(v.reflectionFilter(0).pole(), 0.3436592f);
    EXPECT_FLOAT_EQ(v.tapDelay(0), 44.0f + 69.97085f);
    EXPECT_FLOAT_EQ(v.tapDelay(1), 44.0f + 97.95918f);
}

TEST(HornVoice, DopplerDelayFollowsTheHornDistance)
{
    // Microphones 180 degrees apart; at phase 0.75 microphone 1 is faced and
    // microphone 2 faced away. A ramp input turns each read back into its
    // delay, since the interpolation is exact on straight lines.
    HornVoice<ClassicDesign> v = settled(0.5f, 0.0f, 0.0f);
    const Stereo s = renderVoice(v, ramp(200, 0.01f), 0.75f);
    const float now = 0.01f * 199.0f;
    EXPECT_NEAR((now - s.out1.back()) / 0.01f, 23.01f, 0.01f);
    EXPECT_NEAR((now - s.out2.back()) / 0.01f, 64.99f, 0.01f);
}

TEST(HornVoice, DepthSetsTheGainFacingAway)
{
    const struct {
        float depth, facedGain, awayGain;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        HornVoice<ClassicDesign> v = settled(0.5f, 0.0f, c.depth);
        const Stereo s = renderVoice(v, std::vector<float>(200, 1.0f), 0.75f);
        EXPECT_EQ(s.out1.back(), c.facedGain) << c.depth;
        EXPECT_EQ(s.out2.back(), c.awayGain) << c.depth;
    }
    // Depth 0: exactly 1 at every phase.
    HornVoice<ClassicDesign> flat = settled(0.25f, 0.0f, 0.0f);
    const Stereo s = renderVoice(flat, std::vector<float>(1000, 1.0f), turning(1000, 1000));
    for (std::size_t n = 201; n < 1000; ++n) {
        ASSERT_EQ(s.out1[n], 1.0f);
        ASSERT_EQ(s.out2[n], 1.0f);
    }
}

TEST(HornVoice, MicrophoneAngleAndCrosstalk)
{
    const std::vector<float> input = sine(3000.0, 48000.0, 4000);
    const std::vector<float> phase = turning(input.size(), 7000);
    HornVoice<ClassicDesign> mono = settled(0.0f, 0.0f);
    HornVoice<ClassicDesign> separate = settled(0.25f, 0.0f);
    HornVoice<ClassicDesign> mixed = settled(0.25f, 1.0f);
    const Stereo m = renderVoice(mono, input, phase);
    const Stereo s = renderVoice(separate, input, phase);
    const Stereo x = renderVoice(mixed, input, phase);
    for (std::size_t n = 0; n < input.size(); ++n) {
        ASSERT_EQ(m.out1[n], m.out2[n]);
        ASSERT_NEAR(x.out1[n], (s.out1[n] + s.out2[n]) / 2, 1e-6f);
        ASSERT_NEAR(x.out2[n], (s.out1[n] + s.out2[n]) / 2, 1e-6f);
    }
}

TEST(HornVoice, AngleFilterMemoryTracksTheDirectPathWhileOff)
{
    HornVoice<ClassicDesign> v = settled(0.5f, 0.0f);
    const std::vector<float> input = sine(5000.0, 48000.0, 1001);
    const Stereo before = renderVoice(v, std::vector<float>(input.begin(), input.end() - 1), 0.25f);
    EXPECT_EQ(v.angleFilter(0).memory(), before.out1.back());
    EXPECT_EQ(v.angleFilter(1).memory(), before.out2.back());

    // Switch the filter on: its first step starts from the last output, so
    // the filtered output lies between that and the unfiltered value.
    HornVoice<ClassicDesign> open = v;
    v.setAngleFilter(1.0f);
    const MicPair filtered = v.tick(input.back(), 0.25f);
    const MicPair unfiltered = open.tick(input.back(), 0.25f);
    EXPECT_GE(filtered.out1, std::min(before.out1.back(), unfiltered.out1));
    EXPECT_LE(filtered.out1, std::max(before.out1.back(), unfiltered.out1));
    EXPECT_NE(filtered.out1, unfiltered.out1);
}

TEST(HornVoice, AngleFilterDarkensOnlyTheFacedAwaySide)
{
    // Phase 0.75 faces microphone 1 and turns away from microphone 2.
    const double rate = 48000.0;
    HornVoice<ClassicDesign> v = settled(0.5f, 0.0f, 0.0f, 0.15f, 1.0f);
    const Stereo s = renderVoice(v, sine(8000.0, rate, 24000), 0.75f);
    EXPECT_NEAR(amplitudeAt(s.out1, 8000.0, rate, 1000), 1.0, 1e-3);
    // A one-pole with coefficient 0.2075 passes about 0.27 at 8 kHz.
    const double a = 0.2074810, w = 2 * M_PI * 8000 / rate;
    const double expected = a / std::sqrt(1 - 2 * (1 - a) * std::cos(w) + (1 - a) * (1 - a));
    EXPECT_NEAR(amplitudeAt(s.out2, 8000.0, rate, 1000), expected, 0.01);
}

TEST(HornVoice, ReflectionsSwitchFadeAndClear)
{
    HornVoice<ClassicDesign> off = settled(0.25f, 0.3f);
    off.setReflections(0.5f);
    EXPECT_EQ(off.glide(HornVoice<ClassicDesign>::kReflections).target(), 0.0f);
    off.setReflections(0.51f);
    EXPECT_EQ(off.glide(HornVoice<ClassicDesign>::kReflections).target(), 1.0f);

    HornVoice<ClassicDesign> dry = settled(0.25f, 0.3f);
    HornVoice<ClassicDesign> wet = dry;
    wet.setReflections(1.0f);
    const std::vector<float> input = sine(2500.0, 48000.0, 40000);
    const std::vector<float> first(input.begin(), input.begin() + 20000);
    const std::vector<float> phase = turning(first.size(), 9000);
    const Stereo d = renderVoice(dry, first, phase);
    const Stereo w = renderVoice(wet, first, phase);
    double earlyDiff = 0.0, lateDiff = 0.0;
    for (std::size_t n = 200; n < 300; ++n)
        earlyDiff = std::max(earlyDiff, static_cast<double>(std::fabs(w.out1[n] - d.out1[n])));
    for (std::size_t n = 19000; n < first.size(); ++n)
        lateDiff = std::max(lateDiff, static_cast<double>(std::fabs(w.out1[n] - d.out1[n])));
    EXPECT_GT(lateDiff, 0.1);
    EXPECT_LT(earlyDiff, lateDiff * 0.3);  // still fading in after ~5 ms

    // While the reflections fade out, every sample is a one-sample span.
    wet.setReflections(0.0f);
    bool clearedEarly = false;
    for (std::size_t n = 20000; n < 40000 && wet.glide(HornVoice<ClassicDesign>::kReflections).current() != 0.0f; ++n) {
        wet.tick(input[n], 0.3f);
        clearedEarly = clearedEarly || (wet.glide(HornVoice<ClassicDesign>::kReflections).current() != 0.0f &&
                                        wet.reflectionFilter(0).memory() == 0.0f);
    }
    EXPECT_FALSE(clearedEarly);
    ASSERT_EQ(wet.glide(HornVoice<ClassicDesign>::kReflections).current(), 0.0f);
    wet.tick(0.0f, 0.3f);
    EXPECT_EQ(wet.reflectionFilter(0).memory(), 0.0f);
    EXPECT_EQ(wet.reflectionFilter(1).memory(), 0.0f);
}

TEST(HornVoice, IdleSectionsAreSkipped)
{
    // 200 samples of NaN, then a tone. From sample ~270 on the direct reads
    // see only the tone, while the reflection taps (70 to 100 samples
    // further back) still reach the NaN until ~370, and a filter that ran
    // would keep it in its memory for ever. With the angle filter and the
    // reflections at exactly 0 their arithmetic must not run.
    const struct {
        float angleFilter, reflections;
        bool finite;
    } cases[] = {{0.0f, 0.0f, true}, {0.5f, 0.0f, false}, {0.0f, 1.0f, false}};
    std::vector<float> input = sine(700.0, 48000.0, 800);
    std::fill(input.begin(), input.begin() + 200, NAN);
    const std::vector<float> phase = turning(input.size(), 500);
    for (const auto& c : cases) {
        HornVoice<ClassicDesign> v = settled(0.25f, 0.3f, 0.5f, 0.15f, c.angleFilter, c.reflections);
        const Stereo s = renderVoice(v, input, phase);
        bool finite = true;
        for (std::size_t n = 280; n < input.size(); ++n)
            finite = finite && std::isfinite(s.out1[n]) && std::isfinite(s.out2[n]);
        EXPECT_EQ(finite, c.finite) << c.angleFilter << " " << c.reflections;
        EXPECT_EQ(v.isFinite(), c.finite) << c.angleFilter << " " << c.reflections;
        // Cleared, the voice plays the tone again.
        v.clearSignal();
        EXPECT_TRUE(v.isFinite());
        const Stereo again = renderVoice(v, std::vector<float>(input.begin() + 200, input.end()), phase);
        for (std::size_t n = 0; n < again.out1.size(); ++n)
            ASSERT_TRUE(std::isfinite(again.out1[n]) && std::isfinite(again.out2[n])) << n;
    }
}

TEST(HornVoice, SettersLimitWhatTheNumericsNeed)
{
    // The radius to the line's reach, the angle amount to the filters'
    // design range, the crosstalk to a finite mix; nothing else.
    using V = HornVoice<ClassicDesign>;
    const struct {
        void (V::*setter)(float);
        V::Glide glide;
        float value, target;
    } cases[] = {{&V::setRadius, V::kRadius, 1.0f, 0.3f},         {&V::setRadius, V::kRadius, -1.0f, -0.3f},
                 {&V::setRadius, V::kRadius, 0.01f, 0.01f},       {&V::setAngleFilter, V::kAngleAmount, -1.0f, 0.0f},
                 {&V::setAngleFilter, V::kAngleAmount, 2.0f, 1.0f}, {&V::setCrosstalk, V::kCrosstalk, -1.0f, 0.0f},
                 {&V::setCrosstalk, V::kCrosstalk, 3.0f, 3.0f},   {&V::setHornDepth, V::kDepth, 2.0f, 2.0f}};
    for (const auto& c : cases) {
        V v;
        (v.*c.setter)(c.value);
        EXPECT_EQ(v.glide(c.glide).target(), c.target) << c.glide << " " << c.value;
    }
}

TEST(HornVoice, LargestSwingEitherWayStaysInTheLine)
{
    // Beyond the largest radius a read would wrap round the line into newer
    // samples. Limited, the widest swing either way reads a ramp back as
    // its delay, inside the line: +-0.3 m of path is 41.98 samples.
    for (float radius : {5.0f, -5.0f}) {
        HornVoice<ClassicDesign> v = settled(0.5f, 0.0f, 0.0f, radius);
        const Stereo s = renderVoice(v, ramp(600, 0.01f), 0.75f);
        const float now = 0.01f * 599.0f;
        const float faced = v.baseDelay() - 41.98251f * (radius > 0 ? 1.0f : -1.0f);
        EXPECT_NEAR((now - s.out1.back()) / 0.01f, faced, 0.02f) << radius;
        EXPECT_NEAR((now - s.out2.back()) / 0.01f, 2 * v.baseDelay() - faced, 0.02f) << radius;
    }
}

TEST(HornVoice, EveryGlideMovesTheBlockPath)
{
    // One case per glide, so that a glide the block path misses fails.
    const struct {
        void (HornVoice<ClassicDesign>::*setter)(float);
        float value;
    } cases[] = {{&HornVoice<ClassicDesign>::setRadius, 0.3f},     {&HornVoice<ClassicDesign>::setHornDepth, 1.0f},
                 {&HornVoice<ClassicDesign>::setMicAngle, 0.1f},   {&HornVoice<ClassicDesign>::setCrosstalk, 0.9f},
                 {&HornVoice<ClassicDesign>::setAngleFilter, 1.0f}, {&HornVoice<ClassicDesign>::setReflections, 1.0f}};
    static_assert(sizeof(cases) / sizeof(cases[0]) == HornVoice<ClassicDesign>::kGlideCount, "one case per glide");
    const std::vector<float> input = sine(3100.0, 48000.0, 6000);
    const std::vector<float> phase = turning(input.size(), 4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        expectGlideInChunks(settled(0.25f, 0.3f), c.setter, c.value, input, phase, 4000);
    }
}

TEST(HornVoice, RestingFrameFollowsEveryChangeOfTheDirectPaths)
{
    const struct {
        void (HornVoice<ClassicDesign>::*setter)(float);
        float value;
    } cases[] = {{&HornVoice<ClassicDesign>::setRadius, 0.3f},
                 {&HornVoice<ClassicDesign>::setHornDepth, 1.0f},
                 {&HornVoice<ClassicDesign>::setMicAngle, 0.1f},
                 {&HornVoice<ClassicDesign>::setCrosstalk, 0.9f}};
    const std::vector<float> input = sine(3100.0, 48000.0, 24000);
    const std::vector<float> phase = turning(input.size(), 4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The glides end exactly on their targets within 0.3 s.
        expectRestingFrameFollows(settled(0.25f, 0.3f), c.setter, c.value, input, phase, 14400);
    }
}

namespace {

// The angle filter and the reflections glide off, each ending exactly on 0
// inside a span, while the microphone angle and the depth keep moving; then
// back on. A moving span renders the samples on either side of a switch
// each with its own features.
template <class Design>
void expectFeaturesSwitchingLikeSteps()
{
    const std::vector<float> input = sine(3100.0, 48000.0, 24000);
    const std::vector<float> phase = turning(input.size(), 4000);
    HornVoice<Design> on;
    on.setAngleFilter(0.6f);
    on.setReflections(1.0f);
    on.reset();
    HornVoice<Design> off = on;
    off.setAngleFilter(0.0f);
    off.setReflections(0.0f);
    off.reset();
    for (bool switchingOff : {true, false}) {
        SCOPED_TRACE(switchingOff ? "off" : "on");
        HornVoice<Design> v = switchingOff ? on : off;
        v.setAngleFilter(switchingOff ? 0.0f : 0.6f);
        v.setReflections(switchingOff ? 0.0f : 1.0f);
        v.setMicAngle(0.4f);
        v.setHornDepth(0.9f);
        expectChunkingsRenderTheSteppedBits(v, input, phase);
        // The render reaches the switch: the glides arrive within it.
        HornVoice<Design> through = v;
        renderVoice(through, input, phase);
        EXPECT_TRUE(through.glide(HornVoice<Design>::kReflections).atRest());
        EXPECT_TRUE(through.glide(HornVoice<Design>::kAngleAmount).atRest());
    }
}

}  // namespace

TEST(HornVoice, FeaturesSwitchingWhileGlidesMoveRenderTheSteppedBits)
{
    expectFeaturesSwitchingLikeSteps<ClassicDesign>();
    expectFeaturesSwitchingLikeSteps<StudioDesign>();
}
