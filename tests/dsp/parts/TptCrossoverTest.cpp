#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/parts/BiquadCrossover.h"
#include "dsp/parts/TptCrossover.h"
#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Measure.h"

namespace {

constexpr std::size_t kBlock = 64;

struct Rendered {
    std::vector<float> low, high, sum;
};

// The crossover as the plug-in drives it: blocks of 64 samples, with
// `setFrequency(frequencyAt(block start))` before each block.
template <class X, class F>
Rendered renderBlocks(X& x, const std::vector<float>& in, F frequencyAt)
{
    Rendered r{std::vector<float>(in.size()), std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (std::size_t at = 0; at < in.size(); at += kBlock) {
        x.setFrequency(frequencyAt(at));
        const std::size_t n = std::min(kBlock, in.size() - at);
        x.render(in.data() + at, r.low.data() + at, r.high.data() + at, n);
    }
    for (std::size_t i = 0; i < in.size(); ++i)
        r.sum[i] = r.low[i] + r.high[i];
    return r;
}

// A jump of the crossover from 2000 to 200 Hz on a steady 1 kHz tone: the
// largest overshoot, in dB, of the low band, the high band and their sum over
// the larger of their steady peaks before and after.
template <class X>
double jumpOvershootDb()
{
    const double rate = 48000.0;
    const std::size_t jump = 24000;
    const std::vector<float> in = sine(1000.0, rate, 72000, 0.5);
    X x;
    x.setSampleRate(static_cast<float>(rate));
    x.setFrequency(2000.0f);
    x.reset();
    const Rendered r = renderBlocks(x, in, [&](std::size_t at) { return at < jump ? 2000.0f : 200.0f; });
    double worst = -100.0;
    for (const std::vector<float>* y : {&r.low, &r.high, &r.sum})
        worst = std::max(worst, overshootDb(*y, jump, 4800, 9600));
    return worst;
}

// A sweep from 500 to 1500 Hz over a second, a new frequency every 64
// samples, on a 1 kHz tone: the largest sideband at the 750 Hz step rate
// (1 kHz +- 750, 1500, 2250 Hz) in any output, relative to that output's
// tone.
template <class X>
double sweepSidebandDbc()
{
    const double rate = 48000.0;
    const std::size_t start = 12000;
    const std::vector<float> in = sine(1000.0, rate, start + 48000, 0.5);
    X x;
    x.setSampleRate(static_cast<float>(rate));
    x.setFrequency(500.0f);
    x.reset();
    const Rendered r = renderBlocks(x, in, [&](std::size_t at) {
        return at < start ? 500.0f : 500.0f + 1000.0f * static_cast<float>(at - start) / 48000.0f;
    });
    double worst = -300.0;
    for (const std::vector<float>* y : {&r.low, &r.high, &r.sum}) {
        const std::vector<double> part(y->begin() + start + 8000, y->begin() + start + 8000 + 32768);
        worst = std::max(worst, worstSidebandDbc(powerSpectrum(part), rate, 1000.0, 750.0, 3));
    }
    return worst;
}

}  // namespace

TEST(TptCrossover, ConstantInputGoesToTheLowBandOnly)
{
    TptCrossover x;
    const Rendered r = renderBlocks(x, std::vector<float>(48000, 0.75f), [](std::size_t) { return 800.0f; });
    EXPECT_NEAR(r.low.back(), 0.75f, 1e-5f);
    EXPECT_NEAR(r.high.back(), 0.0f, 1e-5f);
}

TEST(TptCrossover, AFrequencyJumpGlidesWithoutOvershoot)
{
    const double studio = jumpOvershootDb<TptCrossover>();
    const double classic = jumpOvershootDb<BiquadCrossover>();
    std::printf("2000 -> 200 Hz jump on 1 kHz: overshoot %.2f dB (redesigned biquads: %.1f dB)\n", studio, classic);
    EXPECT_LE(studio, 0.5);
    EXPECT_GT(classic, 10.0);  // the measurement sees the biquads' click
}

TEST(TptCrossover, ASteppedSweepLeavesNoStepRateSidebands)
{
    const double studio = sweepSidebandDbc<TptCrossover>();
    const double classic = sweepSidebandDbc<BiquadCrossover>();
    std::printf("500 -> 1500 Hz sweep in 64-sample steps: sidebands %.1f dBc (redesigned biquads: %.1f dBc)\n",
                studio, classic);
    EXPECT_LE(studio, -90.0);
    EXPECT_GT(classic, -70.0);
}

TEST(TptCrossover, ClearSignalSilencesTheMemoriesAndKeepsTheGlide)
{
    TptCrossover x;
    x.setFrequency(2000.0f);
    std::vector<float> in = sine(500.0, 48000.0, 256);
    in[100] = NAN;
    std::vector<float> low(in.size()), high(in.size());
    x.render(in.data(), low.data(), high.data(), in.size());
    EXPECT_FALSE(x.isFinite());
    const float corner = x.corner().current();
    ASSERT_FALSE(x.corner().atRest());
    x.clearSignal();
    EXPECT_TRUE(x.isFinite());
    EXPECT_EQ(x.corner().current(), corner);
    const std::vector<float> silence(64, 0.0f);
    x.render(silence.data(), low.data(), high.data(), silence.size());
    for (std::size_t i = 0; i < silence.size(); ++i) {
        ASSERT_EQ(low[i], 0.0f);
        ASSERT_EQ(high[i], 0.0f);
    }
    EXPECT_GT(x.corner().current(), corner);  // still gliding toward 2000 Hz
    x.reset();
    EXPECT_EQ(x.corner().current(), 2000.0f);
}
