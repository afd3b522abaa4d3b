#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/parts/CubicInterpolator.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/FastCos.h"
#include "dsp/parts/SincInterpolator.h"
#include "tests/support/LineWalk.h"

namespace {

constexpr std::size_t kSpan = 32;
using Cubic = CubicInterpolator;

template <int Reads, class Interpolator = Cubic>
std::vector<std::vector<float>> readThrough(DelayLine& line, const std::vector<float>& input,
                                            const std::vector<float> (&delays)[Reads],
                                            const Interpolator& interpolator = Interpolator())
{
    return walkLine<Reads, Interpolator, kSpan>(line, input, delays, interpolator);
}

std::vector<float> readThrough(DelayLine& line, const std::vector<float>& input, float delay)
{
    const std::vector<float> delays[1] = {std::vector<float>(input.size(), delay)};
    return readThrough<1>(line, input, delays)[0];
}

}  // namespace

TEST(DelayLine, ResizeRoundsUpToAPowerOfTwoAndClears)
{
    const struct {
        uint64_t request, length;
    } cases[] = {{480, 512}, {512, 512}, {84, 128}, {0, 1}, {1, 1}, {513, 1024}};
    for (const auto& c : cases) {
        DelayLine line;
        line.resize(16);
        readThrough(line, std::vector<float>(20, 5.0f), 2.0f);
        line.resize(c.request);
        EXPECT_EQ(line.length(), c.length) << c.request;
        for (uint64_t d = 0; d < line.length(); ++d)
            ASSERT_EQ(line.at(d), 0.0f);
        // The write index starts over: the next sample lands at delay 0.
        float y;
        const float one = 1.0f;
        line.writeAndRead(&one, 1, 0, &y);
        EXPECT_EQ(line.at(0), 1.0f);
    }
}

TEST(DelayLine, WholeSampleReadIsExactAndTouchesNoNeighbour)
{
    DelayLine line;
    line.resize(16);
    std::vector<float> ramp;
    for (int n = 1; n <= 40; ++n)
        ramp.push_back(static_cast<float>(n));
    const std::vector<float> out = readThrough(line, ramp, 2.0f);
    for (std::size_t n = 2; n < ramp.size(); ++n)
        ASSERT_EQ(out[n], ramp[n - 2]) << n;
    // Every neighbour of the sample two back is NaN: a whole delay ignores them.
    line.reset();
    const std::vector<float> poisoned = {NAN, NAN, 9.0f, NAN, 11.0f};
    EXPECT_EQ(readThrough(line, poisoned, 2.0f)[4], 9.0f);
}

TEST(DelayLine, InterpolationReproducesStraightLines)
{
    // Input 1 - 0.01 n: the sample written d samples before sample n holds
    // input[n] + 0.01 d, so a read at a fractional delay d must give that too;
    // two reads per sample, delays moving, across many wraps of a 32-sample
    // line.
    const std::vector<float> fixed = {1.0f, 1.25f, 2.5f, 7.75f, 17.125f, 28.9f};
    const std::size_t length = 600;
    std::vector<float> input(length);
    std::vector<float> delays[2] = {std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t n = 0; n < length; ++n) {
        input[n] = 1.0f - 0.01f * static_cast<float>(n);
        delays[0][n] = fixed[n % fixed.size()];
        delays[1][n] = 1.0f + 27.0f * static_cast<float>(n % 97) / 97.0f;
    }
    DelayLine line;
    line.resize(32);
    const auto out = readThrough<2>(line, input, delays);
    for (int r = 0; r < 2; ++r)
        for (std::size_t n = 40; n < length; ++n)
            ASSERT_NEAR(out[r][n], input[n] + 0.01f * delays[r][n], 2e-6f) << r << " " << n;
}

TEST(DelayLine, ReadAcrossTheWrapSeesSamplesInOrder)
{
    // A parabola, so that the order of the four points matters. In an
    // 8-sample line written downward, sample 13 lands at index 2 and the read
    // at delay 4.5 takes indexes 5, 6, 7 and the copy of 0 past the end.
    std::vector<float> input;
    for (int n = 0; n <= 13; ++n)
        input.push_back(static_cast<float>(n * n));
    DelayLine line;
    line.resize(8);
    const float got = readThrough(line, input, 4.5f).back();
    // Catmull-Rom of x0 = 81, x1 = 64 with neighbours 100 and 49 at t = 0.5.
    const float x0 = 81, x1 = 64, xm1 = 100, x2 = 49, t = 0.5f;
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    EXPECT_FLOAT_EQ(got, x0 + t * (c1 + t * (c2 + t * c3)));
    EXPECT_NEAR(got, 8.5f * 8.5f, 0.3f);  // the parabola at 8.5
}

// Whether the line copies the taps out (the cubic) or hands over its own
// storage (the sinc), each read must see exactly the window of the samples
// written before it, in order, across every wrap of the line: the same bits
// as the interpolator applied to that window taken from the input itself.
// Read as the samples are written, or after their whole span is (the line
// then keeps a span less of them for the reads).
enum class Walk { kSampleBySample, kSpanFirst };

template <class Interpolator, Walk walk = Walk::kSampleBySample>
void expectReadsOfTheWrittenWindow(std::size_t lineLength)
{
    const Interpolator interpolator;
    constexpr int newer = Interpolator::kNewer;
    // The oldest tap of the longest read is the oldest sample the line holds
    // for it.
    const std::size_t held = walk == Walk::kSpanFirst ? lineLength - kSpan + 1 : lineLength;
    const float longest = static_cast<float>(held - 1 - Interpolator::kOlder) + 0.9f;
    std::vector<float> input(700);
    std::vector<float> delays[2] = {std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = std::sin(0.37f * static_cast<float>(n)) + 0.001f * static_cast<float>(n);
        const float sweep = static_cast<float>(n % 89) / 89.0f;
        delays[0][n] = newer + (longest - newer) * sweep;
        delays[1][n] = longest - (longest - newer) * sweep * sweep;
    }
    DelayLine line;
    line.resize(lineLength);
    const auto out = walk == Walk::kSpanFirst ? writeThenRead<2, Interpolator, kSpan>(line, input, delays, interpolator)
                                              : readThrough<2>(line, input, delays, interpolator);
    for (int r = 0; r < 2; ++r)
        for (std::size_t n = lineLength; n < input.size(); ++n) {
            int32_t k;
            float t;
            DelayLine::splitDelay(delays[r][n], k, t);
            float x[Interpolator::kTaps];
            for (int j = 0; j < Interpolator::kTaps; ++j)
                x[j] = input[n - static_cast<std::size_t>(k - newer + j)];
            ASSERT_EQ(out[r][n], interpolator.interpolate(x, 1, t)) << Interpolator::kTaps << " taps, line " << lineLength << ", read " << r << ", sample " << n;
        }
}

TEST(DelayLine, EveryReadSeesTheWindowWrittenBeforeIt)
{
    expectReadsOfTheWrittenWindow<Cubic>(8);
    expectReadsOfTheWrittenWindow<Cubic>(64);
    expectReadsOfTheWrittenWindow<SincInterpolator>(32);
    expectReadsOfTheWrittenWindow<SincInterpolator>(64);
    expectReadsOfTheWrittenWindow<Cubic, Walk::kSpanFirst>(64);
    expectReadsOfTheWrittenWindow<Cubic, Walk::kSpanFirst>(128);
    expectReadsOfTheWrittenWindow<SincInterpolator, Walk::kSpanFirst>(64);
    expectReadsOfTheWrittenWindow<SincInterpolator, Walk::kSpanFirst>(128);
}

TEST(DelayLine, FixedWholeDelayReadsOneSampleBack)
{
    const struct {
        uint64_t delay;
    } cases[] = {{0}, {1}, {44}, {127}};
    for (const auto& c : cases) {
        DelayLine line;
        line.resize(128);
        std::vector<float> input(700);
        for (std::size_t n = 0; n < input.size(); ++n)
            input[n] = static_cast<float>(n) + 1.0f;
        std::vector<float> out(input.size());
        for (std::size_t at = 0; at < input.size(); at += 50)
            line.writeAndRead(input.data() + at, 50, c.delay, out.data() + at);
        for (std::size_t n = 0; n < input.size(); ++n)
            ASSERT_EQ(out[n], n >= c.delay ? input[n - c.delay] : 0.0f) << c.delay << " " << n;
    }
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
