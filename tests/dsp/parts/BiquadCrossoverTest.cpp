/*
 * Tests a two-band split by its rendered output and by the coefficients and memories that its
 * sections expose. Most cases take a default-constructed crossover, change its rate or frequency,
 * push a signal through split() and compare the result. The filter memories carry over between
 * split() calls on one object, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "dsp/parts/BiquadCrossover.h"
#include "tests/support/Measure.h"

namespace {

struct Split {
    std::vector<float> low, high, sum;
};

// Splits `input` in chunks of `chunk` samples, as the engine does.
Split split(BiquadCrossover& x, const std::vector<float>& input, std::size_t chunk = 128)
{
    // The low and high bands need their full size up front, because render() writes through raw
    // pointers.
    Split out{std::vector<float>(input.size()), std::vector<float>(input.size()), {}};
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        // The last chunk may be short: 1000 samples make seven chunks of 128 and one of 104.
        const std::size_t n = std::min(chunk, input.size() - at);
        x.render(input.data() + at, out.low.data() + at, out.high.data() + at, n);
    }
    for (std::size_t n = 0; n < input.size(); ++n)
        out.sum.push_back(out.low[n] + out.high[n]);
    return out;
}

void expectCoefficients(const BiquadCrossover& x, float lowB0, float highB0, float a1, float a2)
{
    // Both sections of a band share one design, and the two bands share a1 and a2, differing here
    // only in b0.
    for (const BiquadSection& s : {x.lowSection(0), x.lowSection(1)}) {
        EXPECT_FLOAT_EQ(s.b0, lowB0);
        EXPECT_FLOAT_EQ(s.a1, a1);
        EXPECT_FLOAT_EQ(s.a2, a2);
    }
    for (const BiquadSection& s : {x.highSection(0), x.highSection(1)}) {
        EXPECT_FLOAT_EQ(s.b0, highB0);
        EXPECT_FLOAT_EQ(s.a1, a1);
        EXPECT_FLOAT_EQ(s.a2, a2);
    }
}

}  // namespace

TEST(BiquadCrossover, DesignAt800Hz)
{
    BiquadCrossover x;  // constructed for 800 Hz at 48000 Hz
    expectCoefficients(x, 0.0025505356f, 0.9286238f, -1.8521465f, 0.8623486f);
    x.setSampleRate(44100.0f);
    expectCoefficients(x, 0.0030028862f, 0.9225613f, -1.8391168f, 0.8511283f);
}

TEST(BiquadCrossover, ConstantInputGoesToTheLowBandOnly)
{
    BiquadCrossover x;
    const Split s = split(x, std::vector<float>(48000, 0.75f));
    EXPECT_NEAR(s.low.back(), 0.75f, 1e-5f);
    EXPECT_NEAR(s.high.back(), 0.0f, 1e-5f);
}

TEST(BiquadCrossover, DesignLimitsLeaveTheStoredFrequencyAlone)
{
    // The design is held between 10 Hz and 0.45 times the rate: 0.45 * 48000 = 21600, while at
    // 96000 the ceiling is 43200, so 30000 passes unchanged.
    const struct {
        float rate, request, designed;
    } cases[] = {{48000, 5, 10}, {48000, 30000, 21600}, {96000, 30000, 30000}};
    for (const auto& c : cases) {
        BiquadCrossover limited;
        limited.setSampleRate(c.rate);
        limited.setFrequency(c.request);
        BiquadCrossover reference;
        reference.setSampleRate(c.rate);
        reference.setFrequency(c.designed);
        EXPECT_EQ(limited.frequency(), c.request);
        EXPECT_EQ(limited.lowSection(0).b0, reference.lowSection(0).b0) << c.request;
        EXPECT_EQ(limited.highSection(0).a1, reference.highSection(0).a1) << c.request;
        EXPECT_EQ(limited.highSection(1).a2, reference.highSection(1).a2) << c.request;
    }
    // A later change of rate limits the stored frequency afresh.
    BiquadCrossover x;
    // At 48000 Hz this is designed as 21600, so the match below holds only if the request itself
    // was kept.
    x.setFrequency(30000.0f);
    x.setSampleRate(96000.0f);
    BiquadCrossover reference;
    reference.setSampleRate(96000.0f);
    reference.setFrequency(30000.0f);
    EXPECT_EQ(x.lowSection(0).b0, reference.lowSection(0).b0);
}

TEST(BiquadCrossover, NewFrequencyKeepsTheMemoriesAndClearingSilencesThem)
{
    BiquadCrossover x;
    split(x, sine(300.0, 48000.0, 1000));
    const float s1 = x.lowSection(1).s1;
    const float s2 = x.highSection(0).s2;
    // With a memory of zero, the equality checks after the frequency change would prove nothing.
    ASSERT_NE(s1, 0.0f);
    x.setFrequency(1500.0f);
    EXPECT_EQ(x.lowSection(1).s1, s1);
    EXPECT_EQ(x.highSection(0).s2, s2);
    for (void (BiquadCrossover::*clear)() : {&BiquadCrossover::reset, &BiquadCrossover::clearSignal}) {
        // Fills the memories again, so that each of the two clearing methods has something to
        // silence.
        split(x, sine(300.0, 48000.0, 1000));
        (x.*clear)();
        const Split silent = split(x, std::vector<float>(64, 0.0f));
        for (std::size_t n = 0; n < 64; ++n) {
            ASSERT_EQ(silent.low[n], 0.0f);
            ASSERT_EQ(silent.high[n], 0.0f);
        }
        EXPECT_EQ(x.frequency(), 1500.0f);
    }
}

TEST(BiquadCrossover, NonFiniteInputIsSeenInTheMemories)
{
    const struct {
        // 3e38 is itself finite but close to the float maximum of about 3.4e38, so the filter
        // arithmetic overflows; 1e30 leaves ample headroom.
        float value;
        bool finite;
    } cases[] = {{NAN, false}, {INFINITY, false}, {-INFINITY, false}, {3e38f, false}, {1e30f, true}};
    for (const auto& c : cases) {
        BiquadCrossover x;
        std::vector<float> input = sine(500.0, 48000.0, 256);
        // Another 155 samples follow the spike, so its trace must last in the memories until the
        // check.
        input[100] = c.value;
        split(x, input);
        EXPECT_EQ(x.isFinite(), c.finite) << c.value;
        x.clearSignal();
        EXPECT_TRUE(x.isFinite());
    }
}
