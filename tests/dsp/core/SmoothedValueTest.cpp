#include <gtest/gtest.h>

#include "dsp/core/SmoothedValue.h"

namespace {

SmoothedValue at48k(float start, float target)
{
    SmoothedValue s;
    s.setSampleRate(48000.0f);
    s.setTarget(start);
    s.reset();
    s.setTarget(target);
    return s;
}

// Ticks until the value first equals the target; returns the tick count.
int ticksToArrive(SmoothedValue& s, int limit)
{
    for (int n = 1; n <= limit; ++n)
        if (s.tick() == s.target())
            return n;
    return -1;
}

}  // namespace

TEST(SmoothedValue, CoefficientPerSampleRate)
{
    const struct {
        float rate;
        float coefficient;
    } cases[] = {{22050, 0.99773502f},  {32000, 0.99843872f},  {44100, 0.99886686f},
                 {48000, 0.99895889f},  {88200, 0.99943328f},  {96000, 0.99947929f},
                 {176400, 0.99971658f}, {192000, 0.99973965f}};
    for (const auto& c : cases) {
        SmoothedValue s;
        s.setSampleRate(c.rate);
        EXPECT_NEAR(s.coefficient(), c.coefficient, 2e-7f) << c.rate;
    }
    SmoothedValue instant;
    instant.setTime(0.0f);
    instant.setSampleRate(48000.0f);
    EXPECT_EQ(instant.coefficient(), 0.0f);
}

TEST(SmoothedValue, RisingGlideFollowsTheTimeConstantAndLandsExactly)
{
    SmoothedValue s = at48k(0.0f, 1.0f);
    float v = 0.0f;
    for (int n = 0; n < 960; ++n)
        v = s.tick();
    EXPECT_NEAR(v, 0.632f, 0.001f);  // 1 - 1/e after one time constant
    for (int n = 960; n < 4420; ++n)
        v = s.tick();
    EXPECT_NEAR(v, 0.990f, 0.001f);
    const int more = ticksToArrive(s, 20000);
    ASSERT_GT(more, 0);
    EXPECT_NEAR(4420 + more, 9930, 5);
    EXPECT_EQ(s.current(), 1.0f);
}

TEST(SmoothedValue, FallingGlideEndsOnZeroThroughTheSmallDistanceTest)
{
    SmoothedValue s = at48k(1.0f, 0.0f);
    float v = 1.0f;
    float previous = 1.0f;
    bool monotonic = true;
    for (int n = 0; n < 960; ++n) {
        v = s.tick();
        monotonic = monotonic && v < previous;
        previous = v;
    }
    EXPECT_TRUE(monotonic);
    EXPECT_NEAR(v, 0.368f, 0.001f);
    const int more = ticksToArrive(s, 30000);
    EXPECT_EQ(960 + more, 15475);
    EXPECT_EQ(s.current(), 0.0f);
}

TEST(SmoothedValue, NeverOvershoots)
{
    for (float target : {1.0f, -3.5f, 1e-9f, 250.0f}) {
        SmoothedValue s = at48k(0.0f, target);
        for (int n = 0; n < 40000; ++n) {
            const float v = s.tick();
            ASSERT_LE(std::fabs(v), std::fabs(target)) << target;
        }
        EXPECT_EQ(s.current(), target);
    }
}

TEST(SmoothedValue, RestResetAndRetarget)
{
    SmoothedValue rest = at48k(0.0f, 0.0f);
    EXPECT_EQ(rest.tick(), 0.0f);
    EXPECT_TRUE(rest.atRest());

    SmoothedValue s = at48k(0.0f, 1.0f);
    s.tick();
    s.reset();
    EXPECT_EQ(s.tick(), 1.0f);

    // Only the second target counts, and the glide starts where it stood.
    SmoothedValue twice = at48k(0.5f, 1.0f);
    twice.setTarget(0.0f);
    const float v = twice.tick();
    EXPECT_LT(v, 0.5f);
    EXPECT_GT(v, 0.49f);

    SmoothedValue instant;
    instant.setTime(0.0f);
    instant.setSampleRate(48000.0f);
    instant.setTarget(0.7f);
    EXPECT_EQ(instant.tick(), 0.7f);
}
