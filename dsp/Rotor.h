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
    double slowSpeed = 0.800000011920929;
    double fastSpeed = 6.699999809265137;
    double accelTime = 1.2000000476837158;
    double brakeTime = 1.7999999523162842;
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

    Rotor() { setSampleRate(sampleRate); }

    Rotor(double slow, double fast, double accel, double brake)
        : slowSpeed(slow), fastSpeed(fast), accelTime(accel), brakeTime(brake)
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

    // A rotor with no switch pending and no parking run whose speed is a
    // fixed point of its motion rule keeps that speed on every tick until a
    // setter changes something: only the phase moves.
    bool cruising() const
    {
        if (requestedMode != appliedMode || parking)
            return false;
        const double next = nextSpeed(targetSpeed());
        return std::memcmp(&next, &currentSpeed, sizeof next) == 0;
    }

    // n ticks in a row, each phase narrowed to float into `phases`. Worked
    // on a local copy, so the state stays in registers.
    void render(float* phases, std::size_t n)
    {
        Rotor r = *this;
        const double step = r.currentSpeed / r.sampleRate;
        if (r.cruising() && r.phase >= 0.0 && r.phase < 1.0 && step >= 0.0 && step < 1.0) {
            // phase + step lies in [0, 2), where x - floor(x) is x or x - 1.
            double phase = r.phase;
            for (std::size_t i = 0; i < n; ++i) {
                const double x = phase + step;
                phase = x >= 1.0 ? x - 1.0 : x;
                phases[i] = static_cast<float>(phase);
            }
            r.phase = phase;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                r.tick();
                phases[i] = static_cast<float>(r.phase);
            }
        }
        *this = r;
    }

    void tick()
    {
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
        if (parking)
            parkStep();
        else
            move(targetSpeed());
    }

private:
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

    void move(double target)
    {
        const double speed = nextSpeed(target);
        advancePhase(speed / sampleRate);
        currentSpeed = speed;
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
