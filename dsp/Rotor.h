#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/FastFloor.h"

enum class RotorMode : int32_t { Stop = 0, Slow = 1, Fast = 2 };

// The motion of one rotor: speed ramps like a motor with inertia, a switch
// delay before a new mode takes hold, and parking at a stop angle. All in
// double precision: the phase accumulates millions of tiny increments, and in
// single precision it would drift audibly within minutes.
class Rotor {
public:
    double sampleRate = 48000.0;
    double slowSpeed;
    double fastSpeed;
    double accelTime;
    double brakeTime;
    double switchDelay = 0.0;
    double rampCurve = 0.0;
    double accelCoef = 0.0;
    double brakeCoef = 0.0;
    double stopAngle = 0.0;
    double phase = 0.0;
    double currentSpeed = 0.0;
    double parkStartSpeed = 0.0;
    double parkRemaining = 0.0;
    int64_t switchCountdown = 0;
    RotorMode requestedMode = RotorMode::Slow;
    RotorMode appliedMode = RotorMode::Slow;
    bool stopMode = false;
    bool parking = false;

    // Quotients of the per-sample step that only setters change.
    double accelStep = 0.0;       // fastSpeed / (sampleRate * accelTime), Hz per sample
    double brakeStep = 0.0;       // fastSpeed / (sampleRate * brakeTime), Hz per sample
    double parkDecelTwice = 0.0;  // 2 * fastSpeed / brakeTime, for v = sqrt(2 a s)

    // Speeds in Hz and ramp times in seconds, as the controls give them;
    // constructed for 48000 Hz.
    Rotor(float slowHz, float fastHz, float accelSeconds, float brakeSeconds)
        : slowSpeed(slowHz), fastSpeed(fastHz), accelTime(accelSeconds), brakeTime(brakeSeconds)
    {
        setSampleRate(sampleRate);
    }

    void setSampleRate(double rate)
    {
        sampleRate = rate;
        updateCoefficients();
    }

    void setSlowSpeed(double hz) { slowSpeed = hz; }

    void setFastSpeed(double hz)
    {
        fastSpeed = hz;
        updateSteps();
    }

    void setAccelTime(double seconds)
    {
        accelTime = seconds;
        updateCoefficients();
    }

    void setBrakeTime(double seconds)
    {
        brakeTime = seconds;
        updateCoefficients();
    }

    void setSwitchDelay(double seconds) { switchDelay = seconds; }
    void setRampCurve(double r) { rampCurve = r; }
    void setStopMode(bool on) { stopMode = on; }
    void setStopAngle(double turns) { stopAngle = turns; }

    void requestMode(RotorMode mode)
    {
        if (mode == requestedMode)
            return;
        requestedMode = mode;
        // std::llround rounds halves away from zero.
        switchCountdown = mode == appliedMode ? 0 : std::llround(switchDelay * sampleRate);
    }

    void reset()
    {
        switchCountdown = 0;
        appliedMode = requestedMode;
        parking = false;
        phase = 0.0;
        switch (appliedMode) {
        case RotorMode::Slow: currentSpeed = slowSpeed; break;
        case RotorMode::Fast: currentSpeed = fastSpeed; break;
        case RotorMode::Stop:
            currentSpeed = 0.0;
            if (stopMode)
                phase = stopAngle;
            break;
        }
    }

    double targetSpeed() const
    {
        switch (appliedMode) {
        case RotorMode::Slow: return slowSpeed;
        case RotorMode::Fast: return fastSpeed;
        case RotorMode::Stop: break;
        }
        return 0.0;
    }

    // n steps in a row, each phase narrowed to float into `phases`. Worked
    // on a local copy, so the state stays in registers. While the motion is
    // steady the same step runs with its motion part compiled out.
    void render(float* phases, std::size_t n)
    {
        Rotor r = *this;
        if (r.steady()) {
            for (std::size_t i = 0; i < n; ++i) {
                r.step<true>();
                phases[i] = static_cast<float>(r.phase);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                r.step<false>();
                phases[i] = static_cast<float>(r.phase);
            }
        }
        *this = r;
    }

    // One step: a one-sample render.
    void tick()
    {
        float unused;
        render(&unused, 1);
    }

private:
    // The motion rule for one sample: a pending switch counts down and
    // takes hold, parking runs its own profile, otherwise the speed ramps
    // toward the mode's target; then the phase moves on by the speed. With
    // Steady set only the phase moves: steady() says when that is what the
    // full step would do, and the phase then stays within [0, 1) by a single
    // conditional subtraction.
    template <bool Steady>
    void step()
    {
        if (!Steady) {
            if (requestedMode != appliedMode) {
                if (switchCountdown == 0) {
                    appliedMode = requestedMode;
                    parking = false;
                    if (appliedMode == RotorMode::Stop && stopMode && currentSpeed != 0.0)
                        startParking();
                } else {
                    --switchCountdown;
                }
            }
            if (parking) {
                parkStep();
                return;
            }
            currentSpeed = nextSpeed(targetSpeed());
        }
        if (Steady) {
            const double x = phase + currentSpeed / sampleRate;
            phase = x >= 1.0 ? x - 1.0 : x;  // x lies in [0, 2)
        } else
            advancePhase(currentSpeed / sampleRate);
    }

    // True when a full step would change nothing but the phase (no switch
    // pending, no parking run, the speed a fixed point of its ramp), found
    // by taking one on a copy, and when phase and step lie in [0, 1), where
    // x - floor(x) of their sum is the sum or the sum - 1.
    bool steady() const
    {
        const double step = currentSpeed / sampleRate;
        if (!(phase >= 0.0 && phase < 1.0 && step >= 0.0 && step < 1.0))
            return false;
        Rotor next = *this;
        next.step<false>();
        auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        return next.appliedMode == appliedMode && next.switchCountdown == switchCountdown &&
               next.parking == parking && same(next.parkRemaining, parkRemaining) &&
               same(next.parkStartSpeed, parkStartSpeed) && same(next.currentSpeed, currentSpeed);
    }

    void updateSteps()
    {
        accelStep = fastSpeed / (sampleRate * accelTime);
        brakeStep = fastSpeed / (sampleRate * brakeTime);
        const double a = fastSpeed / brakeTime;
        parkDecelTwice = a + a;
    }

    void updateCoefficients()
    {
        // The exponential approach leaves e^-5 (0.7 %) of the gap after the
        // acceleration or braking time.
        accelCoef = 1.0 - std::exp(-5.0 / (sampleRate * accelTime));
        brakeCoef = 1.0 - std::exp(-5.0 / (sampleRate * brakeTime));
        updateSteps();
    }

    void advancePhase(double step)
    {
        const double x = phase + step;
        phase = x - fastFloor(x);
    }

    // The speed after one tick of normal motion toward `target`.
    double nextSpeed(double target) const
    {
        const double v = currentSpeed;
        double linear;
        double c;
        // The linear slope always refers to the fast speed, like a motor of
        // fixed torque: slow-to-fast takes a fraction of the full ramp time.
        if (target > v) {
            linear = std::min(target, v + accelStep);
            c = accelCoef;
        } else {
            linear = std::max(target, v - brakeStep);
            c = brakeCoef;
        }
        if (rampCurve == 0.0)
            return linear;
        const double exponential = v + c * (target - v);
        const double blended = (1.0 - rampCurve) * linear + rampCurve * exponential;
        return std::fabs(target - blended) < 0.001 ? target : blended;
    }

    void startParking()
    {
        parkStartSpeed = std::max(slowSpeed, currentSpeed);
        const double d = stopAngle - phase;
        const double wholeTurns = std::floor(d);
        double remaining = d - wholeTurns;
        // Distance to stop from the cap at the constant deceleration
        // fastSpeed / brakeTime: v^2 / (2 a).
        const double braking = ((parkStartSpeed * parkStartSpeed * 0.5) / fastSpeed) * brakeTime;
        if (braking > remaining)
            remaining += std::ceil(((phase - stopAngle) + wholeTurns) + braking);
        parkRemaining = remaining;
        parking = true;
    }

    void parkStep()
    {
        const double v = currentSpeed;
        // The fastest speed from which the rotor still stops within the
        // remaining distance, capped at the speed parking started from.
        const double profile =
            std::min(std::sqrt(parkDecelTwice * std::max(parkRemaining, 0.0)), parkStartSpeed);
        const double speed = profile <= v ? profile : std::min(profile, v + accelStep);
        currentSpeed = speed;
        const double step = speed / sampleRate;
        if (parkRemaining < 1e-7 || step >= parkRemaining) {
            currentSpeed = 0.0;
            parking = false;
            phase = stopAngle;
        } else {
            parkRemaining -= step;
            advancePhase(step);
        }
    }
};
