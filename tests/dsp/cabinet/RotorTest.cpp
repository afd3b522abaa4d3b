#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/designs/ClassicDesign.h"
#include "dsp/cabinet/Rotor.h"

namespace {

// The horn rotor at its defaults, at 48000 Hz.
Rotor horn()
{
    Rotor r = ClassicEngine().hornRotor;
    r.reset();
    return r;
}

// Ticks until `done` holds; returns the tick on which it first held,
// counting the first tick after the request as 1.
template <typename Done>
long ticksUntil(Rotor& r, long limit, Done done)
{
    for (long n = 1; n <= limit; ++n) {
        r.tick();
        if (done(r))
            return n;
    }
    return -1;
}

}  // namespace

TEST(Rotor, ConstructionMatchesTheDefaults)
{
    ClassicEngine e;
    EXPECT_DOUBLE_EQ(e.hornRotor.accelCoef(), 8.680178461328847e-05);
    EXPECT_DOUBLE_EQ(e.hornRotor.brakeCoef(), 5.7868697445728756e-05);
    EXPECT_DOUBLE_EQ(e.drumRotor.accelCoef(), 1.736096040794166e-05);
    EXPECT_DOUBLE_EQ(e.drumRotor.brakeCoef(), 1.4880841660125377e-05);
    EXPECT_EQ(e.hornRotor.currentSpeed(), e.hornRotor.slowSpeed());
    EXPECT_EQ(e.drumRotor.currentSpeed(), static_cast<double>(0.67f));
    EXPECT_EQ(e.hornRotor.phase(), 0.0);
    EXPECT_EQ(e.hornRotor.appliedMode(), RotorMode::Slow);
}

TEST(Rotor, SpeedControlThresholds)
{
    const struct {
        float value;
        RotorMode mode;
    } cases[] = {{0.0f, RotorMode::Stop},       {0.5f, RotorMode::Stop}, {0.5000001f, RotorMode::Slow},
                 {1.0f, RotorMode::Slow},       {1.5f, RotorMode::Slow}, {1.5000001f, RotorMode::Fast},
                 {2.0f, RotorMode::Fast}};
    for (const auto& c : cases) {
        ClassicEngine e;
        e.setSpeed(c.value);
        EXPECT_EQ(e.hornRotor.requestedMode(), c.mode) << c.value;
        EXPECT_EQ(e.drumRotor.requestedMode(), c.mode) << c.value;
    }
}

TEST(Rotor, SwitchDelayCountsWholeSamples)
{
    Rotor r = horn();
    r.setSwitchDelay(0.5);
    r.requestMode(RotorMode::Fast);
    EXPECT_EQ(r.switchCountdown(), 24000);
    EXPECT_EQ(ticksUntil(r, 30000, [](const Rotor& x) { return x.appliedMode() == RotorMode::Fast; }), 24001);

    Rotor immediate = horn();
    immediate.requestMode(RotorMode::Fast);
    immediate.tick();
    EXPECT_EQ(immediate.appliedMode(), RotorMode::Fast);

    // Halfway products round away from zero.
    Rotor half = horn();
    half.setSampleRate(1000.0);
    half.setSwitchDelay(0.0025);
    half.requestMode(RotorMode::Fast);
    EXPECT_EQ(half.switchCountdown(), 3);
}

TEST(Rotor, PendingSwitchCancelRestartAndRepeat)
{
    Rotor r = horn();
    r.setSwitchDelay(0.01);  // 480 samples
    r.requestMode(RotorMode::Fast);
    for (int n = 0; n < 100; ++n)
        r.tick();
    EXPECT_EQ(r.switchCountdown(), 380);

    r.requestMode(RotorMode::Fast);  // the pending mode again: nothing changes
    EXPECT_EQ(r.switchCountdown(), 380);

    r.requestMode(RotorMode::Stop);  // a third mode: the full delay again
    EXPECT_EQ(r.switchCountdown(), 480);

    r.setSwitchDelay(1.0);  // a new delay leaves the pending countdown alone
    EXPECT_EQ(r.switchCountdown(), 480);

    r.requestMode(RotorMode::Slow);  // the applied mode: cancelled
    for (int n = 0; n < 2000; ++n)
        r.tick();
    EXPECT_EQ(r.appliedMode(), RotorMode::Slow);
    EXPECT_EQ(r.currentSpeed(), r.slowSpeed());
}

TEST(Rotor, LinearRampFigures)
{
    const struct {
        RotorMode from, to;
        long tick;
    } cases[] = {{RotorMode::Slow, RotorMode::Fast, 50723},
                 {RotorMode::Fast, RotorMode::Slow, 76084},
                 {RotorMode::Slow, RotorMode::Stop, 10317}};
    for (const auto& c : cases) {
        Rotor r = horn();
        r.requestMode(c.from);
        r.reset();
        r.requestMode(c.to);
        const double target = c.to == RotorMode::Fast ? r.fastSpeed() : c.to == RotorMode::Slow ? r.slowSpeed() : 0.0;
        EXPECT_EQ(ticksUntil(r, 200000, [&](const Rotor& x) { return x.currentSpeed() == target; }), c.tick);
    }
}

TEST(Rotor, ExponentialAndBlendedRamps)
{
    const struct {
        double curve, seconds;
    } cases[] = {{1.0, 2.08}, {0.5, 0.81}};
    for (const auto& c : cases) {
        Rotor r = horn();
        r.setRampCurve(c.curve);
        r.requestMode(RotorMode::Fast);
        const long n = ticksUntil(r, 500000, [](const Rotor& x) { return x.currentSpeed() == x.fastSpeed(); });
        EXPECT_NEAR(n / 48000.0, c.seconds, 0.01) << c.curve;
    }
}

TEST(Rotor, ParkingLandsExactlyOnTheStopAngle)
{
    Rotor r = horn();
    r.setStopMode(true);
    r.setStopAngle(0.5);
    r.requestMode(RotorMode::Stop);
    r.tick();
    ASSERT_TRUE(r.parking());
    EXPECT_NEAR(r.parkRemaining(), 0.5, 1e-3);  // braking ~0.086 turn: no turn added
    double previousSpeed = r.currentSpeed();
    bool braking = true;
    const long n = 1 + ticksUntil(r, 200000, [&](const Rotor& x) {
        braking = braking && x.currentSpeed() <= previousSpeed;
        previousSpeed = x.currentSpeed();
        return !x.parking();
    });
    EXPECT_EQ(n, 35145);
    EXPECT_TRUE(braking);
    EXPECT_EQ(r.phase(), 0.5);
    EXPECT_EQ(r.currentSpeed(), 0.0);
    r.tick();  // at rest it stays
    EXPECT_EQ(r.phase(), 0.5);
}

TEST(Rotor, ParkingFromFastAddsWholeTurns)
{
    Rotor r = horn();
    r.requestMode(RotorMode::Fast);
    r.reset();
    r.setStopMode(true);
    r.setStopAngle(0.5);
    r.requestMode(RotorMode::Stop);
    const double before = r.phase();
    r.tick();
    EXPECT_NEAR(r.parkRemaining() + (r.phase() - before), 6.5, 1e-9);
    EXPECT_TRUE(r.parking());
    EXPECT_GT(ticksUntil(r, 2000000, [](const Rotor& x) { return !x.parking(); }), 0);
    EXPECT_EQ(r.phase(), 0.5);
}

TEST(Rotor, ParkingAtTheStopAngleTravelsAFullTurn)
{
    Rotor r = horn();
    r.setStopMode(true);
    r.setStopAngle(0.0);  // phase after reset is 0: already there
    r.requestMode(RotorMode::Stop);
    double travelled = 0.0;
    double last = r.phase();
    ticksUntil(r, 2000000, [&](const Rotor& x) {
        double d = x.phase() - last;
        if (d < 0)
            d += 1.0;
        travelled += d;
        last = x.phase();
        return !x.parking();
    });
    EXPECT_GE(travelled, 0.999);
    EXPECT_EQ(r.phase(), 0.0);
}

TEST(Rotor, ParkingBelowSlowSpeedSpeedsUpFirst)
{
    Rotor r = horn();
    r.requestMode(RotorMode::Stop);
    r.reset();  // standing
    r.requestMode(RotorMode::Slow);
    for (int n = 0; n < 1000; ++n)
        r.tick();
    const double slowish = r.currentSpeed();
    ASSERT_LT(slowish, r.slowSpeed());
    r.setStopMode(true);
    r.setStopAngle(0.75);
    r.requestMode(RotorMode::Stop);
    r.tick();
    EXPECT_GT(r.currentSpeed(), slowish);
    EXPECT_EQ(r.parkStartSpeed(), r.slowSpeed());
    r.setSlowSpeed(1.9);  // the cap of a run in progress stays
    EXPECT_EQ(r.parkStartSpeed(), static_cast<double>(0.8f));
    EXPECT_GT(ticksUntil(r, 2000000, [](const Rotor& x) { return !x.parking(); }), 0);
    EXPECT_EQ(r.phase(), 0.75);
}

TEST(Rotor, StopWithoutMotionAndResetIntoStop)
{
    Rotor r = horn();
    r.setStopMode(true);
    r.setStopAngle(0.3);
    r.requestMode(RotorMode::Stop);
    ticksUntil(r, 200000, [](const Rotor& x) { return !x.parking() && x.currentSpeed() == 0.0; });
    EXPECT_EQ(r.phase(), 0.3);

    // Without stop mode the rotor brakes and rests wherever it ends.
    Rotor free = horn();
    free.requestMode(RotorMode::Stop);
    ticksUntil(free, 200000, [](const Rotor& x) { return x.currentSpeed() == 0.0; });
    const double rest = free.phase();
    free.setStopMode(true);
    free.requestMode(RotorMode::Slow);
    free.requestMode(RotorMode::Stop);  // cancels: Stop is already applied
    for (int n = 0; n < 100; ++n)
        free.tick();
    EXPECT_EQ(free.phase(), rest);
    EXPECT_FALSE(free.parking());

    // In Stop with stop mode on, reset goes straight to the angle.
    free.setStopAngle(0.125);
    free.reset();
    EXPECT_EQ(free.phase(), 0.125);
}

TEST(Rotor, EngineSettersConvertTheirControls)
{
    ClassicEngine e;
    e.setHornStopAngle(360.0f);
    EXPECT_EQ(e.hornRotor.stopAngle(), 0.0);
    e.setHornStopAngle(90.0f);
    EXPECT_DOUBLE_EQ(e.hornRotor.stopAngle(), 0.25);
    e.setDrumAccel(0.0f);
    EXPECT_EQ(e.drumRotor.accelTime(), static_cast<double>(0.01f));
    e.setHornBrake(0.0f);
    EXPECT_EQ(e.hornRotor.brakeTime(), static_cast<double>(0.01f));
    e.setRampCurve(0.25f);
    EXPECT_EQ(e.drumRotor.rampCurve(), 0.25);
    e.setSwitchDelay(-1.0f);  // a countdown from below 0 would never end
    EXPECT_EQ(e.hornRotor.switchDelay(), 0.0);
    e.setStopMode(0.5f);
    EXPECT_FALSE(e.hornRotor.stopMode());
    e.setStopMode(0.6f);
    EXPECT_TRUE(e.drumRotor.stopMode());
}

TEST(Rotor, PhaseStaysInAUnitTurn)
{
    Rotor r = horn();
    r.setFastSpeed(16.0);
    r.requestMode(RotorMode::Fast);
    r.reset();
    for (int n = 0; n < 480000; ++n) {
        r.tick();
        ASSERT_GE(r.phase(), 0.0);
        ASSERT_LT(r.phase(), 1.0);
    }
    // 10 s at 16 Hz is 160 whole turns.
    EXPECT_LT(std::min(r.phase(), 1.0 - r.phase()), 1e-6);
}

TEST(Rotor, ChunkedRenderFollowsTheStepExactly)
{
    // The engine renders 128 phases at a time, taking the steady step while
    // nothing but the phase moves; sample by sample each step is decided
    // afresh. Through every kind of motion both must give the same bits.
    const struct {
        RotorMode from, to;
        double curve, delay;
        bool park;
    } cases[] = {{RotorMode::Slow, RotorMode::Slow, 0.0, 0.0, false},
                 {RotorMode::Slow, RotorMode::Fast, 0.0, 0.0, false},
                 {RotorMode::Fast, RotorMode::Slow, 0.7, 0.0, false},
                 {RotorMode::Slow, RotorMode::Fast, 1.0, 0.05, false},
                 {RotorMode::Fast, RotorMode::Stop, 0.0, 0.02, true},
                 {RotorMode::Slow, RotorMode::Stop, 0.3, 0.0, false}};
    for (const auto& c : cases) {
        Rotor chunked = horn();
        chunked.setRampCurve(c.curve);
        chunked.setSwitchDelay(c.delay);
        chunked.setStopMode(c.park);
        chunked.setStopAngle(0.4);
        chunked.requestMode(c.from);
        chunked.reset();
        chunked.requestMode(c.to);
        Rotor stepped = chunked;
        const std::size_t length = 48000 * 5;
        std::vector<float> a(length), b(length);
        for (std::size_t at = 0; at < length; at += 128)
            chunked.render(a.data() + at, 128);
        for (std::size_t n = 0; n < length; ++n)
            stepped.render(b.data() + n, 1);
        ASSERT_EQ(a, b) << static_cast<int>(c.to) << " " << c.curve;
        EXPECT_EQ(chunked.phase(), stepped.phase());
        EXPECT_EQ(chunked.currentSpeed(), stepped.currentSpeed());
    }
}

// A rotor that has settled on its speed renders by the phase alone until
// something changes its motion; every such change, a setter or a request,
// must set it moving again as it would a rotor that had never settled.
TEST(Rotor, SettledRotorFollowsEveryChangeOfItsMotion)
{
    const struct {
        const char* what;
        RotorMode mode;
        void (*change)(Rotor&);
        double speed;  // after the change has played out
        bool parks;    // on the stop angle, 0.25
    } cases[] = {
        {"slow speed", RotorMode::Slow, [](Rotor& r) { r.setSlowSpeed(1.5); }, 1.5, false},
        {"fast speed", RotorMode::Fast, [](Rotor& r) { r.setFastSpeed(5.0); }, 5.0, false},
        {"request", RotorMode::Slow, [](Rotor& r) { r.requestMode(RotorMode::Fast); },
         ClassicEngine().hornRotor.fastSpeed(), false},
        {"parking", RotorMode::Fast,
         [](Rotor& r) {
             r.setStopMode(true);
             r.setStopAngle(0.25);
             r.requestMode(RotorMode::Stop);
         },
         0.0, true},
    };
    for (const auto& c : cases) {
        Rotor r = horn();
        r.requestMode(c.mode);
        r.reset();
        std::vector<float> phases(128);
        for (int chunk = 0; chunk < 4; ++chunk)
            r.render(phases.data(), phases.size());
        c.change(r);
        // 20 s: longer than any ramp of the defaults.
        for (int chunk = 0; chunk < 48000 * 20 / 128; ++chunk)
            r.render(phases.data(), phases.size());
        EXPECT_EQ(r.currentSpeed(), c.speed) << c.what;
        if (c.parks) {
            EXPECT_EQ(r.phase(), 0.25) << c.what;
        }
    }
}

// Centred, the same motion hands on the same angles within [-0.5, 0.5),
// each as close to the rotor's own phase as a float there can be, which is
// at least as close as within [0, 1).
TEST(Rotor, CentredRenderGivesTheSameAnglesMoreFinely)
{
    Rotor plain = horn();
    plain.setFastSpeed(16.0);
    plain.requestMode(RotorMode::Fast);
    plain.reset();
    plain.requestMode(RotorMode::Slow);
    Rotor centred = plain;
    double worstPlain = 0.0, worstCentred = 0.0;
    std::vector<float> a(128), b(128);
    for (int chunk = 0; chunk < 1500; ++chunk) {
        plain.render(a.data(), a.size());
        centred.render<true>(b.data(), b.size());
        ASSERT_EQ(plain.phase(), centred.phase());
        const double p = plain.phase();
        const double unwrapped = p < 0.5 ? p : p - 1.0;
        ASSERT_GE(b.back(), -0.5f);
        ASSERT_LT(b.back(), 0.5f);
        EXPECT_EQ(b.back(), static_cast<float>(unwrapped));
        EXPECT_NEAR(b.back() < 0.0f ? b.back() + 1.0 : b.back(), a.back(), 1e-7) << chunk;
        worstPlain = std::max(worstPlain, std::fabs(a.back() - p));
        worstCentred = std::max(worstCentred, std::fabs(b.back() - unwrapped));
    }
    EXPECT_LT(worstCentred, 0.6 * worstPlain);
}
