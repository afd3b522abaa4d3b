#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/core/FastFloor.h"
#include "dsp/core/Physics.h"

enum class RotorMode : int32_t { Stop = 0, Slow = 1, Fast = 2 };

// How the controls' values reach a rotor: in the engine, and in the
// plug-ins' windows, which run rotors of their own to draw what is heard.
namespace rotor_controls {

// The speed switch's position: the nearest of Stop, Slow and Fast.
inline RotorMode modeAt(float position)
{
    return position > 1.5f ? RotorMode::Fast : position > 0.5f ? RotorMode::Slow : RotorMode::Stop;
}

// An acceleration or braking time of at least 10 ms: shorter would be a
// click, not a motor, and at 0 the rotor's per-sample steps would divide by
// zero.
inline double rampTime(float s) { return static_cast<double>(s < 0.01f ? 0.01f : s); }

// The park switch: on above its middle.
inline bool parks(float stopMode) { return stopMode > 0.5f; }

// Onto [0, 1) turn, where parking measures its distance (360 is 0).
inline double turnOfDegrees(float degrees)
{
    const float s = degrees * physics::turnsPerDegree<float>;
    return static_cast<double>(s) - std::floor(static_cast<double>(s));
}

}  // namespace rotor_controls

// The motion of one rotor: speed ramps like a motor with inertia, a switch
// delay before a new mode takes hold, and parking at a stop angle. All in
// double precision: the phase accumulates millions of tiny increments, and in
// single precision it would drift audibly within minutes.
class Rotor {
public:
    // Speeds in Hz and ramp times in seconds, as the controls give them;
    // constructed for 48000 Hz.
    Rotor(float slowHz, float fastHz, float accelSeconds, float brakeSeconds)
        : slowSpeed_(slowHz), fastSpeed_(fastHz), accelTime_(accelSeconds), brakeTime_(brakeSeconds)
    {
        setSampleRate(sampleRate_);
    }

    // Every setter may change the motion, so each one withdraws the proof
    // that it is steady (render).
    void setSampleRate(double rate)
    {
        sampleRate_ = rate;
        updateCoefficients();
    }

    void setSlowSpeed(double hz)
    {
        slowSpeed_ = hz;
        steady_ = false;
    }

    void setFastSpeed(double hz)
    {
        fastSpeed_ = hz;
        updateSteps();
    }

    void setAccelTime(double seconds)
    {
        accelTime_ = seconds;
        updateCoefficients();
    }

    void setBrakeTime(double seconds)
    {
        brakeTime_ = seconds;
        updateCoefficients();
    }

    // At least 0: a negative delay would start a countdown that never ends.
    void setSwitchDelay(double seconds)
    {
        switchDelay_ = seconds < 0.0 ? 0.0 : seconds;
        steady_ = false;
    }
    void setRampCurve(double r)
    {
        rampCurve_ = r;
        steady_ = false;
    }
    void setStopMode(bool on)
    {
        stopMode_ = on;
        steady_ = false;
    }
    void setStopAngle(double turns)
    {
        stopAngle_ = turns;
        steady_ = false;
    }

    // The motion holds no signal: the engine's recovery from a non-finite
    // signal leaves the rotor turning.
    bool isFinite() const { return true; }
    void clearSignal() {}

    void requestMode(RotorMode mode)
    {
        if (mode == requestedMode_)
            return;
        requestedMode_ = mode;
        steady_ = false;
        // std::llround rounds halves away from zero.
        switchCountdown_ = mode == appliedMode_ ? 0 : std::llround(switchDelay_ * sampleRate_);
    }

    void reset()
    {
        steady_ = false;
        switchCountdown_ = 0;
        appliedMode_ = requestedMode_;
        parking_ = false;
        phase_ = 0.0;
        switch (appliedMode_) {
        case RotorMode::Slow: currentSpeed_ = slowSpeed_; break;
        case RotorMode::Fast: currentSpeed_ = fastSpeed_; break;
        case RotorMode::Stop:
            currentSpeed_ = 0.0;
            if (stopMode_)
                phase_ = stopAngle_;
            break;
        }
    }

    double targetSpeed() const
    {
        switch (appliedMode_) {
        case RotorMode::Slow: return slowSpeed_;
        case RotorMode::Fast: return fastSpeed_;
        case RotorMode::Stop: break;
        }
        return 0.0;
    }

    // n steps in a row, each phase narrowed to float into `phases`. Worked
    // on a local copy, so the state stays in registers. While the motion is
    // steady only the phase moves, by the same sum as a full step's. A
    // steady motion stays steady (each step leaves all but the phase as it
    // was, and the phase within [0, 1)), so once shown it is not looked at
    // again until a setter or a new mode changes the motion: a rotor at
    // rest on its speed costs a block little more than its phases.
    //
    // Centred hands on the same angle within [-0.5, 0.5) turn instead of
    // [0, 1): floats there are twice as fine over the half turn around
    // 0.5, and the voices' cosines and delays, which only see the angle,
    // then lose half as much to the narrowing. At the horn's 21-sample
    // Doppler swing that rounding is a delay error of some 1e-6 samples that
    // changes every sample: in Fast, noise above 6 kHz 124 dB under a pair
    // of mid tones, 129 dB centred.
    template <bool Centred = false>
    void render(float* phases, std::size_t n)
    {
        if (!steady_)
            steady_ = steady();
        if (steady_) {
            const double step = currentSpeed_ / sampleRate_;
            double phase = phase_;
            for (std::size_t i = 0; i < n; ++i) {
                const double x = phase + step;
                phase = x >= 1.0 ? x - 1.0 : x;  // x lies in [0, 2)
                phases[i] = narrowed<Centred>(phase);
            }
            phase_ = phase;
            return;
        }
        Rotor r = *this;
        for (std::size_t i = 0; i < n; ++i) {
            r.step();
            phases[i] = narrowed<Centred>(r.phase_);
        }
        *this = r;
    }

    // One step: a one-sample render.
    void tick()
    {
        float unused;
        render(&unused, 1);
    }

    double sampleRate() const { return sampleRate_; }
    double slowSpeed() const { return slowSpeed_; }
    double fastSpeed() const { return fastSpeed_; }
    double accelTime() const { return accelTime_; }
    double brakeTime() const { return brakeTime_; }
    double switchDelay() const { return switchDelay_; }
    double rampCurve() const { return rampCurve_; }
    double accelCoef() const { return accelCoef_; }
    double brakeCoef() const { return brakeCoef_; }
    double stopAngle() const { return stopAngle_; }
    double phase() const { return phase_; }
    double currentSpeed() const { return currentSpeed_; }
    double parkStartSpeed() const { return parkStartSpeed_; }
    double parkRemaining() const { return parkRemaining_; }
    int64_t switchCountdown() const { return switchCountdown_; }
    RotorMode requestedMode() const { return requestedMode_; }
    RotorMode appliedMode() const { return appliedMode_; }
    bool stopMode() const { return stopMode_; }
    bool parking() const { return parking_; }

private:
    double sampleRate_ = 48000.0;
    double slowSpeed_;
    double fastSpeed_;
    double accelTime_;
    double brakeTime_;
    double switchDelay_ = 0.0;
    double rampCurve_ = 0.0;
    double accelCoef_ = 0.0;
    double brakeCoef_ = 0.0;
    double stopAngle_ = 0.0;
    double phase_ = 0.0;
    double currentSpeed_ = 0.0;
    double parkStartSpeed_ = 0.0;
    double parkRemaining_ = 0.0;
    int64_t switchCountdown_ = 0;
    RotorMode requestedMode_ = RotorMode::Slow;
    RotorMode appliedMode_ = RotorMode::Slow;
    bool stopMode_ = false;
    bool parking_ = false;
    bool steady_ = false;  // shown steady since the last change of the motion

    // Quotients of the per-sample step that only setters change.
    double accelStep_ = 0.0;       // fastSpeed / (sampleRate * accelTime), Hz per sample
    double brakeStep_ = 0.0;       // fastSpeed / (sampleRate * brakeTime), Hz per sample
    double parkDecelTwice_ = 0.0;  // 2 * fastSpeed / brakeTime, for v = sqrt(2 a s)

    // The motion rule for one sample: a pending switch counts down and
    // takes hold, parking runs its own profile, otherwise the speed ramps
    // toward the mode's target; then the phase moves on by the speed.
    void step()
    {
        if (requestedMode_ != appliedMode_) {
            if (switchCountdown_ == 0) {
                appliedMode_ = requestedMode_;
                parking_ = false;
                if (appliedMode_ == RotorMode::Stop && stopMode_ && currentSpeed_ != 0.0)
                    startParking();
            } else {
                --switchCountdown_;
            }
        }
        if (parking_) {
            parkStep();
            return;
        }
        currentSpeed_ = nextSpeed(targetSpeed());
        advancePhase(currentSpeed_ / sampleRate_);
    }

    // True when a full step would change nothing but the phase (no switch
    // pending, no parking run, the speed a fixed point of its ramp), found
    // by taking one on a copy, and when phase and step lie in [0, 1), where
    // x - floor(x) of their sum is the sum or the sum - 1: render's steady
    // step, a single conditional subtraction, then keeps the phase within
    // [0, 1).
    bool steady() const
    {
        const double step = currentSpeed_ / sampleRate_;
        if (!(phase_ >= 0.0 && phase_ < 1.0 && step >= 0.0 && step < 1.0))
            return false;
        Rotor next = *this;
        next.step();
        auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        return next.appliedMode_ == appliedMode_ && next.switchCountdown_ == switchCountdown_ &&
               next.parking_ == parking_ && same(next.parkRemaining_, parkRemaining_) &&
               same(next.parkStartSpeed_, parkStartSpeed_) && same(next.currentSpeed_, currentSpeed_);
    }

    void updateSteps()
    {
        steady_ = false;
        accelStep_ = fastSpeed_ / (sampleRate_ * accelTime_);
        brakeStep_ = fastSpeed_ / (sampleRate_ * brakeTime_);
        const double a = fastSpeed_ / brakeTime_;
        parkDecelTwice_ = a + a;
    }

    void updateCoefficients()
    {
        // The exponential approach leaves e^-5 (0.7 %) of the gap after the
        // acceleration or braking time.
        accelCoef_ = 1.0 - std::exp(-5.0 / (sampleRate_ * accelTime_));
        brakeCoef_ = 1.0 - std::exp(-5.0 / (sampleRate_ * brakeTime_));
        updateSteps();
    }

    template <bool Centred>
    static float narrowed(double phase)
    {
        if (Centred)
            return static_cast<float>(phase < 0.5 ? phase : phase - 1.0);
        return static_cast<float>(phase);
    }

    void advancePhase(double step)
    {
        const double x = phase_ + step;
        phase_ = x - fastFloor(x);
    }

    // The speed after one tick of normal motion toward `target`.
    double nextSpeed(double target) const
    {
        const double v = currentSpeed_;
        double linear;
        double c;
        // The linear slope always refers to the fast speed, like a motor of
        // fixed torque: slow-to-fast takes a fraction of the full ramp time.
        if (target > v) {
            linear = std::min(target, v + accelStep_);
            c = accelCoef_;
        } else {
            linear = std::max(target, v - brakeStep_);
            c = brakeCoef_;
        }
        if (rampCurve_ == 0.0)
            return linear;
        const double exponential = v + c * (target - v);
        const double blended = (1.0 - rampCurve_) * linear + rampCurve_ * exponential;
        return std::fabs(target - blended) < 0.001 ? target : blended;
    }

    void startParking()
    {
        parkStartSpeed_ = std::max(slowSpeed_, currentSpeed_);
        const double d = stopAngle_ - phase_;
        const double wholeTurns = std::floor(d);
        double remaining = d - wholeTurns;
        // Distance to stop from the cap at the constant deceleration
        // fastSpeed / brakeTime: v^2 / (2 a).
        const double braking = ((parkStartSpeed_ * parkStartSpeed_ * 0.5) / fastSpeed_) * brakeTime_;
        if (braking > remaining)
            remaining += std::ceil(((phase_ - stopAngle_) + wholeTurns) + braking);
        parkRemaining_ = remaining;
        parking_ = true;
    }

    void parkStep()
    {
        const double v = currentSpeed_;
        // The fastest speed from which the rotor still stops within the
        // remaining distance, capped at the speed parking started from.
        const double profile =
            std::min(std::sqrt(parkDecelTwice_ * std::max(parkRemaining_, 0.0)), parkStartSpeed_);
        const double speed = profile <= v ? profile : std::min(profile, v + accelStep_);
        currentSpeed_ = speed;
        const double step = speed / sampleRate_;
        if (parkRemaining_ < 1e-7 || step >= parkRemaining_) {
            currentSpeed_ = 0.0;
            parking_ = false;
            phase_ = stopAngle_;
        } else {
            parkRemaining_ -= step;
            advancePhase(step);
        }
    }
};
