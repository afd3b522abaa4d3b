/*
 * Feeds a DrumVoice one sample and one phase at a time and compares its two microphone outputs
 * with known delays and gains. The tests call reset() after the setters, so the settings apply in
 * full from the first sample instead of gliding in. Delay is measured with an impulse or a ramp,
 * and gain with a constant input held until it has passed through the delay line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/DrumVoice.h"

TEST(DrumVoice, SetUpPerSampleRate)
{
    // Each line size is the smallest power of two above the longest read, since positions wrap by
    // masking. At 48000 Hz that read is 44 + 36 + 3 = 83, which needs 128; at 88200 Hz it is about
    // 149, which needs 256.
    const struct {
        float rate, baseDelay;
        std::size_t line;
    } cases[] = {{22050, 22, 64},  {32000, 30, 64},  {44100, 41, 128},  {48000, 44, 128},
                 {88200, 80, 256}, {96000, 86, 256}, {176400, 157, 512}, {192000, 170, 512}};
    for (const auto& c : cases) {
        DrumVoice v;
        v.setSampleRate(c.rate);
        EXPECT_EQ(v.baseDelay, c.baseDelay) << c.rate;
        EXPECT_EQ(v.delayLine.samples.size(), c.line) << c.rate;
        EXPECT_LT(v.baseDelay + c.rate * 0.00075f + 3, c.line) << c.rate;
    }
}

TEST(DrumVoice, NoDopplerMeansAWholeSampleDelay)
{
    DrumVoice v;
    v.setCrosstalk(0.0f);
    v.setDrumDepth(0.0f);
    v.reset();
    for (int n = 0; n < 100; ++n) {
        const MicPair out = v.tick(n == 0 ? 1.0f : 0.0f, static_cast<float>(n) * 0.01f);
        // NAN compares unequal to everything, so a poisoned sample that entered the sum even with
        // weight 0 would fail here.
        ASSERT_EQ(out.out1, n == 44 ? 1.0f : 0.0f) << n;
        ASSERT_EQ(out.out2, n == 44 ? 1.0f : 0.0f) << n;
        // Whole delays read one sample: the older neighbours of the next
        // read, poisoned, never reach the output.
        for (uint64_t d : {45u, 46u})
            v.delayLine.samples[(v.delayLine.writeIndex + v.delayLine.mask + 1 - d) & v.delayLine.mask] = NAN;
    }
}

TEST(DrumVoice, DopplerSwingAtFullDepth)
{
    // At 0.75 ms the delay swings by 36 samples either side of 44: ramp input
    // turns the read back into its delay.
    DrumVoice v;
    v.setDoppler(1.0f);  // limited to 0.75 ms
    EXPECT_EQ(v.doppler.target, 0.75f);
    v.setCrosstalk(0.0f);
    v.setDrumDepth(0.0f);
    v.setMicAngle(0.5f);
    v.reset();
    MicPair out{};
    // 120 samples outlast the longest delay of 80, so both reads land on the ramp and not on the
    // silence before it.
    for (int n = 0; n < 120; ++n)
        out = v.tick(0.01f * static_cast<float>(n), 0.75f);
    const float now = 0.01f * 119.0f;
    EXPECT_NEAR((now - out.out1) / 0.01f, 8.0f, 0.01f);
    EXPECT_NEAR((now - out.out2) / 0.01f, 80.0f, 0.01f);
}

TEST(DrumVoice, DepthMicAngleAndCrosstalk)
{
    const struct {
        float depth, facedGain, awayGain;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        DrumVoice v;
        v.setDrumDepth(c.depth);
        v.setCrosstalk(0.0f);
        v.setMicAngle(0.5f);
        v.reset();
        MicPair out{};
        for (int n = 0; n < 100; ++n)
            out = v.tick(1.0f, 0.75f);
        EXPECT_EQ(out.out1, c.facedGain);
        EXPECT_EQ(out.out2, c.awayGain);
    }
    DrumVoice mono;
    mono.setMicAngle(0.0f);
    mono.reset();
    DrumVoice separate;
    separate.setCrosstalk(0.0f);
    separate.reset();
    // Full crosstalk must give both outputs the mean of the two separate microphones.
    DrumVoice mixed;
    mixed.setCrosstalk(1.0f);
    mixed.reset();
    for (int n = 0; n < 3000; ++n) {
        const float x = std::sin(0.05f * static_cast<float>(n));
        const float phase = static_cast<float>(n % 1000) / 1000.0f;
        const MicPair m = mono.tick(x, phase);
        ASSERT_EQ(m.out1, m.out2);
        const MicPair s = separate.tick(x, phase);
        const MicPair k = mixed.tick(x, phase);
        ASSERT_NEAR(k.out1, (s.out1 + s.out2) / 2, 1e-6f);
        ASSERT_NEAR(k.out2, (s.out1 + s.out2) / 2, 1e-6f);
    }
    DrumVoice limits;
    limits.setDoppler(-1.0f);
    EXPECT_EQ(limits.doppler.target, 0.0f);
    limits.setDrumDepth(2.0f);
    EXPECT_EQ(limits.drumDepth.target, 1.0f);
}
