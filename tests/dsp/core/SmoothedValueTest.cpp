#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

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

namespace {

template <class Glide>
Glide glideAt48k(float start, float target)
{
    Glide g;
    g.setSampleRate(48000.0f);
    g.setTarget(start);
    g.reset();
    g.setTarget(target);
    return g;
}

// The largest change of slope, |v[n+1] - 2 v[n] + v[n-1]|, from rest at
// `start` through a glide toward 1 that is turned back toward 0.25 after
// `retargetAt` samples: the kink a control's glide puts into the signal it
// scales or delays.
template <class Glide>
double largestKink(float start, int retargetAt, int length)
{
    Glide g = glideAt48k<Glide>(start, 1.0f);
    double before = start, now = start, worst = 0.0;
    for (int n = 0; n < length; ++n) {
        if (n == retargetAt)
            g.setTarget(0.25f);
        const double next = g.tick();
        worst = std::max(worst, std::fabs(next - 2.0 * now + before));
        before = now;
        now = next;
    }
    return worst;
}

}  // namespace

// The one-pole sets off at full slope, 1 - c of the distance in the first
// sample; the cascade's slope rises from zero and stays continuous when the
// target changes mid-way.
TEST(CascadeGlide, StartsAndTurnsWithoutAKink)
{
    EXPECT_GT((largestKink<SmoothedValue>(0.0f, 2000, 20000)), 1e-3);
    EXPECT_LT((largestKink<CascadeGlide>(0.0f, 2000, 20000)), 1e-5);
    EXPECT_LT((largestKink<CascadeGlide>(-3.0f, 300, 20000)), 3e-5);
}

TEST(CascadeGlide, SettlesLikeTheOnePoleAndLandsExactly)
{
    const float targets[] = {1.0f, -3.5f, 1e-9f, 250.0f, 0.0f};
    for (float target : targets) {
        const float start = target == 0.0f ? 1.0f : 0.0f;
        auto g = glideAt48k<CascadeGlide>(start, target);
        GlideSet<1, CascadeGlide> set;
        set[0] = g;
        EXPECT_FALSE(set.atRest()) << target;
        float previous = start;
        int arrived = -1;
        for (int n = 1; n <= 40000 && arrived < 0; ++n) {
            const float v = set.tick()[0];
            // Monotonic toward the target, never beyond it.
            ASSERT_LE(std::fabs(v - target), std::fabs(previous - target)) << target << " at " << n;
            // Glides longer than the small-distance test: after 20 ms 1 - 3 / e^2
            // of the way, after 94 ms within 0.1 %.
            const bool audible = std::fabs(target - start) > 1e-6f;
            if (audible && n == 960) {
                EXPECT_NEAR((v - start) / (target - start), 0.594f, 0.002f) << target;
            }
            if (audible && n == 4500) {
                EXPECT_LT(std::fabs((v - target) / (target - start)), 1e-3f) << target;
            }
            if (set.atRest())
                arrived = n;
            previous = v;
        }
        if (std::fabs(target - start) > 1e-6f) {
            EXPECT_GT(arrived, 4500) << target;
        }
        EXPECT_GT(arrived, 0) << target;
        EXPECT_LT(arrived, 20000) << target;
        EXPECT_EQ(set[0].current(), target);
    }
    auto g = glideAt48k<CascadeGlide>(0.0f, 1.0f);
    g.tick();
    g.reset();
    EXPECT_TRUE(g.atRest());
    EXPECT_EQ(g.tick(), 1.0f);
}

namespace {

// A set that has come to rest, then one of its glides retargeted: the set
// must move again at once and come to rest on the new target.
template <class Glide>
void restsUntilAGlideChanges()
{
    using Set = GlideSet<3, Glide, 16>;
    Set set;
    set.setSampleRate(48000.0f);
    for (std::size_t k = 0; k < 3; ++k)
        set[k].setTarget(static_cast<float>(k));
    set.reset();
    ASSERT_TRUE(set.atRest());
    ASSERT_TRUE(set.atRest());
    EXPECT_EQ(set.tick(), (std::array<float, 3>{0.0f, 1.0f, 2.0f}));

    set[2].setTarget(5.0f);
    EXPECT_FALSE(set.atRest());
    float last = 2.0f;
    set.walk(
        64,
        [](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, typename Set::Lanes>)
                return v.lane[2][v.m - 1];
            else
                return v[2];
        },
        [&](float v, std::size_t, std::size_t) {
            EXPECT_GE(v, last);
            last = v;
        });
    EXPECT_GT(last, 2.0f);
    int ticks = 0;
    while (!set.atRest() && ticks < 48000) {
        set.tick();
        ++ticks;
    }
    EXPECT_TRUE(set.atRest());
    EXPECT_EQ(std::as_const(set)[2].current(), 5.0f);
    EXPECT_EQ(std::as_const(set)[0].current(), 0.0f);
}

// Renders a glide in spans of `span` samples until it rests and ticks a
// copy alongside: every value must have the tick's bits, through the bulk
// of the glide, its tail where the end tests fire, and the arrival. A
// retarget 50 ms in turns a cascade back while both its stages move.
template <class Glide>
void expectSpansStepLikeTicks(float start, float target, float retarget, std::size_t span)
{
    Glide spans = glideAt48k<Glide>(start, target);
    Glide ticks = spans;
    std::vector<float> out(span);
    bool retargeted = false;
    for (std::size_t n = 0; n < 400000 && !(retargeted && spans.atRest() && ticks.atRest()); n += span) {
        if (!retargeted && n >= 2400) {
            spans.setTarget(retarget);
            ticks.setTarget(retarget);
            retargeted = true;
        }
        spans.render(out.data(), span);
        for (std::size_t i = 0; i < span; ++i)
            ASSERT_EQ(out[i], ticks.tick()) << start << " to " << target << ", span " << span << ", sample " << n + i;
    }
    EXPECT_TRUE(spans.atRest()) << start << " to " << target;
    EXPECT_EQ(spans.current(), retarget);
}

}  // namespace

TEST(GlideSet, RestsUntilAGlideChangesThenGlidesOntoItsTarget)
{
    restsUntilAGlideChanges<SmoothedValue>();
    restsUntilAGlideChanges<CascadeGlide>();
}

TEST(GlideRender, SpansStepLikeTicks)
{
    const struct {
        float start, target, retarget;
    } cases[] = {{0.0f, 1.0f, 0.25f},        {0.375f, 0.125f, 0.375f}, {1.0f, 0.0f, 0.0f},
                 {0.0f, 1e-9f, 0.0f},         {-3.5f, 250.0f, 249.0f},  {1e30f, -1e30f, 0.0f},
                 {0.5f, 0.5f + 1e-6f, 0.5f}};
    for (const auto& c : cases)
        for (std::size_t span : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{256}}) {
            expectSpansStepLikeTicks<SmoothedValue>(c.start, c.target, c.retarget, span);
            expectSpansStepLikeTicks<CascadeGlide>(c.start, c.target, c.retarget, span);
        }
}

TEST(GlideSet, WalkPlansMovingSpansFromEachSamplesValues)
{
    // Glide 0 rests, 1 and 2 move: 2, a short one, arrives within the
    // block. The walk covers the block in order in spans of at most 16,
    // hands each the values of stepping every glide per sample, and names
    // the glides that moved in it; at rest it makes one frame for the
    // whole block.
    GlideSet<3, SmoothedValue, 16> set;
    set[2].setTime(0.05f);
    set.setSampleRate(48000.0f);
    set[0].setTarget(0.3f);
    set[1].setTarget(0.2f);
    set[2].setTarget(0.2f);
    set.reset();
    set[1].setTarget(0.9f);
    set[2].setTarget(0.0f);
    GlideSet<3, SmoothedValue, 16> ticked = set;
    using Set = GlideSet<3, SmoothedValue, 16>;
    std::size_t next = 0;
    int frames = 0;
    set.walk(
        100,
        [&](const auto& values) {
            ++frames;
            if constexpr (std::is_same_v<std::decay_t<decltype(values)>, Set::Lanes>) {
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(values.moves(k), !ticked[k].atRest()) << k << " at " << next;
                for (std::size_t i = 0; i < values.m; ++i)
                    EXPECT_EQ(values.at(i), ticked.tick()) << next + i;
                return values.m;
            } else {
                ADD_FAILURE() << "a frame at rest while glides move";
                return std::size_t{0};
            }
        },
        [&](std::size_t m, std::size_t at, std::size_t length) {
            EXPECT_EQ(at, next);
            EXPECT_EQ(m, length);
            EXPECT_LE(length, 16u);
            next += length;
        });
    EXPECT_EQ(next, 100u);
    EXPECT_EQ(frames, 7);
    EXPECT_TRUE(set[2].atRest());
    EXPECT_FALSE(set[1].atRest());

    GlideSet<3, SmoothedValue, 16> rest = set;
    rest.reset();
    next = 0;
    frames = 0;
    rest.walk(
        40,
        [&](const auto& values) {
            ++frames;
            if constexpr (std::is_same_v<std::decay_t<decltype(values)>, Set::Values>)
                EXPECT_EQ(values, rest.current());
            else
                ADD_FAILURE() << "moving lanes at rest";
            return 0;
        },
        [&](int, std::size_t at, std::size_t length) {
            EXPECT_EQ(at, next);
            next += length;
        });
    EXPECT_EQ(next, 40u);
    EXPECT_EQ(frames, 1);
}
