/*
 * Checks the crossover by its coefficients and by what it does to sines and constants. The
 * coefficient tests pin the design and its frequency limits, and the signal tests measure each
 * band and their sum once the filters have settled. The filter keeps memories between ticks, so a
 * test that reuses one resets it before the next measurement.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/Crossover.h"
#include "tests/Measure.h"

namespace {

struct Split {
    std::vector<float> low, high, sum;
};

// Runs on from whatever memories x holds and leaves its own behind; a caller that wants a clean
// start resets x first.
Split splitSine(Crossover& x, double hz, double rate, std::size_t length)
{
    Split out;
    for (float v : sine(hz, rate, length)) {
        const Bands b = x.tick(v);
        out.low.push_back(b.low);
        out.high.push_back(b.high);
        out.sum.push_back(b.low + b.high);
    }
    return out;
}

// Both sections of a band must match, as each band is the same second-order filter applied twice.
// Low and high pass share a1 and a2 and differ only in the numerator.
void expectCoefficients(const Crossover& x, float lowB0, float highB0, float a1, float a2)
{
    for (const BiquadSection* s : {&x.lowPass1, &x.lowPass2}) {
        EXPECT_FLOAT_EQ(s->b0, lowB0);
        EXPECT_FLOAT_EQ(s->a1, a1);
        EXPECT_FLOAT_EQ(s->a2, a2);
    }
    for (const BiquadSection* s : {&x.highPass1, &x.highPass2}) {
        EXPECT_FLOAT_EQ(s->b0, highB0);
        EXPECT_FLOAT_EQ(s->a1, a1);
        EXPECT_FLOAT_EQ(s->a2, a2);
    }
}

}  // namespace

TEST(Crossover, DesignAt800Hz)
{
    Crossover x;  // constructed for 800 Hz at 48000 Hz
    // The figures can be checked against each other: (1 + a1 + a2) / 4 gives the low b0 and (1 -
    // a1 + a2) / 4 the high one.
    expectCoefficients(x, 0.0025505356f, 0.9286238f, -1.8521465f, 0.8623486f);
    x.setSampleRate(44100.0f);
    expectCoefficients(x, 0.0030028862f, 0.9225613f, -1.8391168f, 0.8511283f);
}

TEST(Crossover, ConstantInputGoesToTheLowBandOnly)
{
    Crossover x;
    Bands b{};
    // One second at the default rate, long enough for the start-up transient to fall below the
    // tolerance.
    for (int n = 0; n < 48000; ++n)
        b = x.tick(0.75f);
    EXPECT_NEAR(b.low, 0.75f, 1e-5f);
    EXPECT_NEAR(b.high, 0.0f, 1e-5f);
}

TEST(Crossover, BandsAreHalfAtTheCornerAndSumToUnity)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (float corner : {200.0f, 800.0f, 2000.0f}) {
            Crossover x;
            x.setSampleRate(rate);
            x.setFrequency(corner);
            // A quarter of a second is set aside for settling, 12000 samples at 48000 Hz, out of
            // the one second rendered.
            const std::size_t settle = static_cast<std::size_t>(rate / 4);
            Split s = splitSine(x, corner, rate, static_cast<std::size_t>(rate));
            // Each section is down to 0.707 at the corner, so two in a row give 0.5; the bands are
            // in phase there and add up to 1.
            EXPECT_NEAR(amplitudeAt(s.low, corner, rate, settle), 0.5, 0.005) << rate << " " << corner;
            EXPECT_NEAR(amplitudeAt(s.high, corner, rate, settle), 0.5, 0.005) << rate << " " << corner;
            // All-pass sum: magnitude 1 well below, at and well above the corner.
            for (double hz : {corner / 8.0, static_cast<double>(corner), corner * 6.0}) {
                x.reset();
                s = splitSine(x, hz, rate, static_cast<std::size_t>(rate));
                EXPECT_NEAR(amplitudeAt(s.sum, hz, rate, settle), 1.0, 0.005) << rate << " " << hz;
            }
            // Fourth order: two octaves away the other band is ~48 dB down.
            x.reset();
            s = splitSine(x, corner * 4.0, rate, static_cast<std::size_t>(rate));
            // At four times the corner the low band is near 1 / (1 + 4^4) = 0.004, so 0.01 leaves
            // some margin.
            EXPECT_LT(amplitudeAt(s.low, corner * 4.0, rate, settle), 0.01);
        }
    }
}

TEST(Crossover, DesignLimitsLeaveTheStoredFrequencyAlone)
{
    // The limits are 10 Hz and 0.45 of the rate: 21600 Hz at 48000, but 43200 at 96000, where
    // 30000 passes unchanged.
    const struct {
        float rate, request, designed;
    } cases[] = {{48000, 5, 10}, {48000, 30000, 21600}, {96000, 30000, 30000}};
    for (const auto& c : cases) {
        Crossover limited;
        limited.setSampleRate(c.rate);
        limited.setFrequency(c.request);
        Crossover reference;
        reference.setSampleRate(c.rate);
        reference.setFrequency(c.designed);
        EXPECT_EQ(limited.frequency, c.request);
        // Exact equality is meant: both filters should compute from the same designed frequency.
        EXPECT_EQ(limited.lowPass1.b0, reference.lowPass1.b0) << c.request;
        EXPECT_EQ(limited.highPass1.a1, reference.highPass1.a1) << c.request;
        EXPECT_EQ(limited.highPass2.a2, reference.highPass2.a2) << c.request;
    }
    // A later change of rate limits the stored frequency afresh.
    Crossover x;
    // At the default 48000 Hz this is designed as 21600. Had that been stored in place of the
    // request, the new rate would design for 21600 too.
    x.setFrequency(30000.0f);
    x.setSampleRate(96000.0f);
    Crossover reference;
    reference.setSampleRate(96000.0f);
    reference.setFrequency(30000.0f);
    EXPECT_EQ(x.lowPass1.b0, reference.lowPass1.b0);
}

TEST(Crossover, NewFrequencyKeepsTheMemoriesAndResetClearsThem)
{
    Crossover x;
    for (float v : sine(300.0, 48000.0, 1000))
        x.tick(v);
    const float s1 = x.lowPass2.s1;
    const float s2 = x.highPass1.s2;
    // With a memory of zero, the comparison after setFrequency would pass even if the call cleared
    // it.
    ASSERT_NE(s1, 0.0f);
    x.setFrequency(1500.0f);
    EXPECT_EQ(x.lowPass2.s1, s1);
    EXPECT_EQ(x.highPass1.s2, s2);
    x.reset();
    // Silence in gives exactly zero out only when no memory is left to ring on.
    const Bands b = x.tick(0.0f);
    EXPECT_EQ(b.low, 0.0f);
    EXPECT_EQ(b.high, 0.0f);
}
