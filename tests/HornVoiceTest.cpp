/*
 * Drives HornVoice sample by sample with a chosen phase and checks delay, gain, filtering,
 * reflections and crosstalk against values worked out from distances and filter formulas. Most
 * tests start from settled(), which applies the settings without a glide, and often compare two
 * voices fed the same input that differ in one setting. Others read the voice's internal state, or
 * poison it with NAN, to check what happens inside a tick. Input runs long enough to fill the
 * delay line before a result is judged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/HornVoice.h"
#include "tests/Measure.h"

namespace {

// A voice with every glide settled on the given settings.
HornVoice settled(float micAngleTurns, float crosstalk, float depth = 0.5f, float radius = 0.15f)
{
    // The setters only give each glide a new target; reset() comes last because it moves the
    // glides onto those targets. Called earlier, it would leave the voice still gliding during the
    // first ticks.
    HornVoice v;
    v.setMicAngle(micAngleTurns);
    v.setCrosstalk(crosstalk);
    v.setHornDepth(depth);
    v.setRadius(radius);
    v.reset();
    return v;
}

}  // namespace

TEST(HornVoice, SetUpPerSampleRate)
{
    // The base delays agree with the travel time over 0.3 m at 343 m/s, plus 2 samples, rounded
    // up: at 48000 Hz 41.98 + 2 gives 44, at 44100 Hz 38.57 + 2 gives 41.
    const struct {
        float rate, baseDelay;
        std::size_t line;
    } cases[] = {{22050, 22, 256},  {32000, 30, 512},  {44100, 41, 512},   {48000, 44, 512},
                 {88200, 80, 1024}, {96000, 86, 1024}, {176400, 157, 2048}, {192000, 170, 2048}};
    for (const auto& c : cases) {
        HornVoice v;
        v.setSampleRate(c.rate);
        EXPECT_EQ(v.baseDelay, c.baseDelay) << c.rate;
        EXPECT_EQ(v.delayLine.samples.size(), c.line) << c.rate;
        // One-pole low-pass corners near 2 kHz and 4 kHz, 0.5 m and 0.7 m of path.
        const double w2 = 2 * M_PI * 2000 / c.rate, w4 = 2 * M_PI * 4000 / c.rate;
        EXPECT_NEAR(v.angleCoef, w2 / (w2 + 1), 1e-6) << c.rate;
        EXPECT_NEAR(v.reflectionCoef, w4 / (w4 + 1), 1e-6) << c.rate;
        // These are extra delays on top of the base delay, kept as fractions of a sample: 48000 *
        // 0.5 / 343 is 69.97.
        EXPECT_NEAR(v.reflectionDelays[0], c.rate * 0.5 / 343, 1e-3) << c.rate;
        EXPECT_NEAR(v.reflectionDelays[1], c.rate * 0.7 / 343, 1e-3) << c.rate;
        EXPECT_EQ(v.reflectionDelays[2], v.reflectionDelays[1]);
        // The longest reflection read stays inside the line.
        EXPECT_LT(v.baseDelay + v.reflectionDelays[1] + c.rate * 0.3 / 343 + 3, c.line) << c.rate;
    }
    HornVoice v;  // constructed for 48000 Hz
    EXPECT_FLOAT_EQ(v.angleCoef, 0.2074810f);
    EXPECT_FLOAT_EQ(v.reflectionCoef, 0.3436592f);
    EXPECT_FLOAT_EQ(v.reflectionDelays[0], 69.97085f);
    EXPECT_FLOAT_EQ(v.reflectionDelays[1], 97.95918f);
}

TEST(HornVoice, DopplerDelayFollowsTheHornDistance)
{
    // Microphones 180 degrees apart; at phase 0.75 microphone 1 is faced and
    // microphone 2 faced away. A ramp input turns each read back into its
    // delay, since the interpolation is exact on straight lines.
    HornVoice v = settled(0.5f, 0.0f, 0.0f);
    // The default radius of 0.15 m swings the delay by 48000 * 0.15 / 343 = 20.99 samples around
    // the base of 44, hence 23.01 when faced and 64.99 when faced away.
    MicPair out{};
    for (int n = 0; n < 200; ++n)
        out = v.tick(0.01f * static_cast<float>(n), 0.75f);
    const float now = 0.01f * 199.0f;
    EXPECT_NEAR((now - out.out1) / 0.01f, 23.01f, 0.01f);
    EXPECT_NEAR((now - out.out2) / 0.01f, 64.99f, 0.01f);
}

TEST(HornVoice, DepthSetsTheGainFacingAway)
{
    // The faced microphone keeps a gain of 1 at each depth, while the one faced away is left with
    // 1 minus the depth.
    const struct {
        float depth, facedGain, awayGain;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        HornVoice v = settled(0.5f, 0.0f, c.depth);
        MicPair out{};
        for (int n = 0; n < 200; ++n)
            out = v.tick(1.0f, 0.75f);
        EXPECT_EQ(out.out1, c.facedGain) << c.depth;
        EXPECT_EQ(out.out2, c.awayGain) << c.depth;
    }
    // Depth 0: exactly 1 at every phase.
    HornVoice flat = settled(0.25f, 0.0f, 0.0f);
    for (int n = 0; n < 1000; ++n) {
        const MicPair out = flat.tick(1.0f, static_cast<float>(n) / 1000.0f);
        // The first outputs are still the silence the line started with. The delay stays below 66
        // samples at this radius, so after 200 the constant input fills each read.
        if (n > 200) {
            ASSERT_EQ(out.out1, 1.0f);
            ASSERT_EQ(out.out2, 1.0f);
        }
    }
}

TEST(HornVoice, MicrophoneAngleAndCrosstalk)
{
    const std::vector<float> input = sine(3000.0, 48000.0, 4000);
    // With both microphones at the same angle the two outputs must match bit for bit, so the
    // comparison is exact. The crosstalk mix below goes through different arithmetic and gets a
    // tolerance.
    HornVoice mono = settled(0.0f, 0.0f);
    HornVoice separate = settled(0.25f, 0.0f);
    HornVoice mixed = settled(0.25f, 1.0f);
    for (std::size_t n = 0; n < input.size(); ++n) {
        const float phase = static_cast<float>(n % 7000) / 7000.0f;
        const MicPair m = mono.tick(input[n], phase);
        ASSERT_EQ(m.out1, m.out2);
        const MicPair s = separate.tick(input[n], phase);
        const MicPair x = mixed.tick(input[n], phase);
        ASSERT_NEAR(x.out1, (s.out1 + s.out2) / 2, 1e-6f);
        ASSERT_NEAR(x.out2, (s.out1 + s.out2) / 2, 1e-6f);
    }
}

TEST(HornVoice, AngleFilterMemoryTracksTheDirectPathWhileOff)
{
    HornVoice v = settled(0.5f, 0.0f);
    const std::vector<float> input = sine(5000.0, 48000.0, 2000);
    MicPair out{};
    for (std::size_t n = 0; n < 1000; ++n)
        out = v.tick(input[n], 0.25f);
    // With crosstalk and reflections out of the way, each output is its microphone's direct path,
    // so the filter memory can be compared with it exactly.
    EXPECT_EQ(v.micStates[0].angleState, out.out1);
    EXPECT_EQ(v.micStates[1].angleState, out.out2);

    // Switch the filter fully on at once: the filtered output starts from the
    // last output, so it lies between that and the unfiltered value.
    HornVoice open = v;
    // The reset() on the glide skips the fade, so the very next tick is filtered in full. The copy
    // taken before this has the same history and shows what the unfiltered output would have been.
    v.setAngleFilter(1.0f);
    v.angleFilter.reset();
    const MicPair filtered = v.tick(input[1000], 0.25f);
    const MicPair unfiltered = open.tick(input[1000], 0.25f);
    // A one-pole low-pass moves part of the way from its memory to the new input, so its result
    // cannot leave the span between them. Stale memory, such as 0 from the start, could push it
    // outside.
    EXPECT_GE(filtered.out1, std::min(out.out1, unfiltered.out1));
    EXPECT_LE(filtered.out1, std::max(out.out1, unfiltered.out1));
    // Phase 0.25 turns the horn away from microphone 1, so the filter must change that output.
    EXPECT_NE(filtered.out1, unfiltered.out1);
}

TEST(HornVoice, AngleFilterDarkensOnlyTheFacedAwaySide)
{
    // Phase 0.75 faces microphone 1 and turns away from microphone 2.
    const double rate = 48000.0;
    const std::vector<float> input = sine(8000.0, rate, 24000);
    // Depth 0 gives both microphones the same gain, which leaves the filter as the only cause of a
    // level difference. The fixed phase keeps the delays constant, so the tone keeps its
    // frequency.
    HornVoice v = settled(0.5f, 0.0f, 0.0f);
    v.setAngleFilter(1.0f);
    v.angleFilter.reset();
    std::vector<float> faced, away;
    for (float x : input) {
        const MicPair m = v.tick(x, 0.75f);
        faced.push_back(m.out1);
        away.push_back(m.out2);
    }
    EXPECT_NEAR(amplitudeAt(faced, 8000.0, rate, 1000), 1.0, 1e-3);
    // A one-pole with coefficient 0.2075 passes about 0.27 at 8 kHz.
    const double a = 0.2074810, w = 2 * M_PI * 8000 / rate;
    // Magnitude of y += a * (x - y) at the angular frequency w, the steady level once the start-up
    // samples are skipped.
    const double expected = a / std::sqrt(1 - 2 * (1 - a) * std::cos(w) + (1 - a) * (1 - a));
    EXPECT_NEAR(amplitudeAt(away, 8000.0, rate, 1000), expected, 0.01);
}

TEST(HornVoice, ReflectionsSwitchFadeAndClear)
{
    HornVoice off = settled(0.25f, 0.3f);
    // The control acts as a switch and not as an amount: 0.5 still counts as off and anything
    // above it as fully on. The change itself is then faded.
    off.setReflections(0.5f);
    EXPECT_EQ(off.reflections.target, 0.0f);
    off.setReflections(0.51f);
    EXPECT_EQ(off.reflections.target, 1.0f);

    HornVoice dry = settled(0.25f, 0.3f);
    HornVoice wet = dry;
    wet.setReflections(1.0f);
    const std::vector<float> input = sine(2500.0, 48000.0, 40000);
    double earlyDiff = 0.0, lateDiff = 0.0;
    for (std::size_t n = 0; n < 20000; ++n) {
        const float phase = static_cast<float>(n % 9000) / 9000.0f;
        const MicPair d = dry.tick(input[n], phase);
        const MicPair w = wet.tick(input[n], phase);
        // The longest reflection read is about 44 + 98 + 42 = 184 samples back, so by sample 200
        // the reflections have arrived. A small difference in this window is therefore due to the
        // fade and not to the delay.
        if (n >= 200 && n < 300)
            earlyDiff = std::max(earlyDiff, static_cast<double>(std::fabs(w.out1 - d.out1)));
        if (n >= 19000)
            lateDiff = std::max(lateDiff, static_cast<double>(std::fabs(w.out1 - d.out1)));
    }
    EXPECT_GT(lateDiff, 0.1);
    EXPECT_LT(earlyDiff, lateDiff * 0.3);  // still fading in after ~5 ms

    wet.setReflections(0.0f);
    bool clearedEarly = false;
    // The sample limit ends the loop even if the fade never reaches 0; the check on the glide
    // below then fails.
    for (std::size_t n = 20000; n < 40000 && wet.reflections.current != 0.0f; ++n) {
        wet.tick(input[n], 0.3f);
        // Clearing the filter memory while the reflections are still audible would cause a step in
        // the output, so it must hold until the fade has ended.
        clearedEarly = clearedEarly || (wet.reflections.current != 0.0f && wet.micStates[0].reflectionState == 0.0f);
    }
    EXPECT_FALSE(clearedEarly);
    ASSERT_EQ(wet.reflections.current, 0.0f);
    // One more tick lets the voice see the finished fade. Both memories must then be exactly 0, so
    // that switching on again does not replay old sound.
    wet.tick(0.0f, 0.3f);
    EXPECT_EQ(wet.micStates[0].reflectionState, 0.0f);
    EXPECT_EQ(wet.micStates[1].reflectionState, 0.0f);
}

TEST(HornVoice, IdleSectionsAreSkipped)
{
    // With the angle filter and the reflections at exactly 0 their arithmetic
    // must not run: poisoned filter memory and a poisoned far history (which
    // only the reflection taps reach) leave the output finite.
    HornVoice v = settled(0.25f, 0.3f);
    // The poison is renewed before each tick, because an idle angle filter has its memory
    // overwritten by the direct path. The direct read goes back about 65 samples at this radius,
    // well short of the 100 where the poisoned stretch begins.
    for (int n = 0; n < 600; ++n) {
        v.micStates[0].angleState = NAN;
        v.micStates[1].angleState = NAN;
        for (uint64_t d = 100; d < 200; ++d)
            v.delayLine.samples[(v.delayLine.writeIndex + 1 + v.delayLine.mask - d) & v.delayLine.mask] = NAN;
        const MicPair out = v.tick(std::sin(0.3f * static_cast<float>(n)), static_cast<float>(n % 500) / 500.0f);
        ASSERT_TRUE(std::isfinite(out.out1) && std::isfinite(out.out2)) << n;
    }
}

TEST(HornVoice, SettersLimitTheirInput)
{
    HornVoice v;
    // The upper limit of 0.3 m keeps the delay positive: at 48000 Hz it swings by 41.98 samples,
    // just under the base delay of 44.
    v.setRadius(0.0f);
    EXPECT_EQ(v.radius.target, 0.05f);
    v.setRadius(1.0f);
    EXPECT_EQ(v.radius.target, 0.3f);
    v.setHornDepth(2.0f);
    EXPECT_EQ(v.hornDepth.target, 1.0f);
    v.setAngleFilter(-1.0f);
    EXPECT_EQ(v.angleFilter.target, 0.0f);
}
