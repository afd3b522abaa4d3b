#include <gtest/gtest.h>

#include <cmath>

#include "dsp/DelayLine.h"

TEST(DelayLine, ResizeRoundsUpToAPowerOfTwoAndClears)
{
    const struct {
        uint64_t request, length;
    } cases[] = {{480, 512}, {512, 512}, {84, 128}, {0, 1}, {1, 1}, {513, 1024}};
    for (const auto& c : cases) {
        DelayLine line;
        line.write(5.0f);
        line.advance();
        line.resize(c.request);
        EXPECT_EQ(line.samples.size(), c.length) << c.request;
        EXPECT_EQ(line.writeIndex, 0u);
        for (float s : line.samples)
            ASSERT_EQ(s, 0.0f);
    }
}

TEST(DelayLine, WholeSampleReadIsExactAndTouchesNoNeighbour)
{
    DelayLine line;
    line.resize(16);
    for (int n = 1; n <= 10; ++n) {
        line.write(static_cast<float>(n));
        if (n >= 3) {
            EXPECT_EQ(line.read(2.0f), static_cast<float>(n - 2));
        }
        line.advance();
    }
    // Poison the neighbours of the sample two back: a whole delay ignores them.
    line.write(11.0f);
    line.samples[(line.writeIndex - 1) & line.mask] = NAN;
    line.samples[(line.writeIndex - 3) & line.mask] = NAN;
    line.samples[(line.writeIndex - 4) & line.mask] = NAN;
    EXPECT_EQ(line.read(2.0f), 9.0f);
}

TEST(DelayLine, InterpolationReproducesStraightLines)
{
    // The sample written d ticks ago holds 3 + 0.5 d, so read(d) must give
    // 3 + 0.5 d for fractional d too; also across the wrap of a 32-sample line.
    DelayLine line;
    line.resize(32);
    for (int tick = 0; tick < 100; ++tick) {
        for (int d = 0; d < 32; ++d)
            line.samples[(line.writeIndex + 32 - d) & line.mask] = 3.0f + 0.5f * static_cast<float>(d);
        for (float delay : {1.0f, 1.25f, 2.5f, 7.75f, 17.125f, 29.9f})
            ASSERT_NEAR(line.read(delay), 3.0f + 0.5f * delay, 2e-5f) << tick << " " << delay;
        line.advance();
    }
}

TEST(DelayLine, ReadAcrossTheWrapSeesSamplesInOrder)
{
    DelayLine line;
    line.resize(8);
    // Write a parabola so that the order of the four points matters.
    for (int n = 0; n < 13; ++n) {
        line.write(static_cast<float>(n * n));
        line.advance();
    }
    line.write(169.0f);  // n = 13 at write index 5; delay 4.5 spans indexes 7, 0, 1, 2
    // Catmull-Rom of x0 = 81, x1 = 64 with neighbours 100 and 49 at t = 0.5.
    const float x0 = 81, x1 = 64, xm1 = 100, x2 = 49, t = 0.5f;
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    EXPECT_FLOAT_EQ(line.read(4.5f), x0 + t * (c1 + t * (c2 + t * c3)));
    EXPECT_NEAR(line.read(4.5f), 8.5f * 8.5f, 0.3f);  // the parabola at 8.5
}

TEST(FastCos, KnownValues)
{
    const struct {
        float phase, cos, cosMinusOne, tolerance;
    } cases[] = {{0.0f, 1.0f, 0.0f, 0.0f},          {0.5f, -1.0f, -2.0f, 0.0f},
                 {-0.5f, -1.0f, -2.0f, 0.0f},       {0.25f, 0.0f, -1.0f, 1e-6f},
                 {-0.25f, 0.0f, -1.0f, 1e-6f},      {1.0f, 1.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        const CosPair p = fastCos(c.phase);
        EXPECT_NEAR(p.cos, c.cos, c.tolerance) << c.phase;
        EXPECT_NEAR(p.cosMinusOne, c.cosMinusOne, c.tolerance) << c.phase;
    }
    // A quarter turn is exactly pi/2 in float and takes the inner branch,
    // where cos - 1 comes from the polynomial itself.
    const CosPair quarter = fastCos(0.25f);
    EXPECT_EQ(quarter.cos, quarter.cosMinusOne + 1.0f);
}

TEST(FastCos, ErrorAgainstTheLibraryCosineOverADenseSweep)
{
    double worstCos = 0.0;
    double worstMinusOne = 0.0;
    double worstPeriod = 0.0;
    for (int n = -400000; n <= 400000; ++n) {
        const float phase = static_cast<float>(n) / 200000.0f;  // -2 to 2 turns
        const CosPair p = fastCos(phase);
        const double exact = std::cos(2.0 * M_PI * static_cast<double>(phase));
        worstCos = std::max(worstCos, std::fabs(p.cos - exact));
        worstMinusOne = std::max(worstMinusOne, std::fabs(p.cosMinusOne - (exact - 1.0)));
        const CosPair shifted = fastCos(phase + 1.0f);
        worstPeriod = std::max(worstPeriod, static_cast<double>(std::fabs(shifted.cos - p.cos)));
    }
    RecordProperty("maxCosError", std::to_string(worstCos));
    std::printf("fastCos: largest error %.3g (cos), %.3g (cos - 1)\n", worstCos, worstMinusOne);
    // The polynomial is good to about 2.6e-7 on either architecture.
    EXPECT_LT(worstCos, 5e-7);
    EXPECT_LT(worstMinusOne, 5e-7);
    // phase + 1 itself rounds the phase by up to 2.4e-7 turns (1.5e-6 rad).
    EXPECT_LT(worstPeriod, 2e-6);
}

TEST(FastCos, NoJumpAtTheFold)
{
    // Either side of the quarter turn the two branches must meet.
    float before = 0.25f;
    float after = 0.25f;
    for (int n = 0; n < 20; ++n) {
        before = std::nextafter(before, 0.0f);
        after = std::nextafter(after, 1.0f);
    }
    // The step across the fold may differ from the true step only by the
    // polynomial's own error on either side.
    const double trueStep = std::cos(2 * M_PI * after) - std::cos(2 * M_PI * before);
    EXPECT_NEAR(fastCos(after).cos - fastCos(before).cos, trueStep, 5e-7);
    EXPECT_NEAR(fastCos(after).cosMinusOne - fastCos(before).cosMinusOne, trueStep, 5e-7);
    EXPECT_GT(fastCos(before).cos, fastCos(after).cos);  // still decreasing
}
