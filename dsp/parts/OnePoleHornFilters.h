#pragma once

#include <cmath>

#include "dsp/core/Physics.h"

// The horn's two first-order filters of the classic design, one of each per
// microphone, for the design's AngleFilter and ReflectionFilter slots
// (dsp/cabinet/Design.h).

// The direct path darkens as the horn turns away from the microphone: a
// one-pole low-pass whose coefficient falls from 1 (open) facing the
// microphone to that of kCornerHz facing away at full amount, linearly in
// u = (1 - cos(angle)) * amount, which lies in [0, 2].
class OnePoleAngleFilter {
public:
    static constexpr float kCornerHz = 2000.0f;  // facing away at full amount

    struct Coefficients {
        float alpha;
    };

    void setSampleRate(float sampleRate)
    {
        // One-pole coefficient from w = 2 pi fc / fs.
        constexpr float corner = static_cast<float>(physics::radiansPerTurn<double> * kCornerHz);  // rad/s
        const float w = corner * (1.0f / sampleRate);
        pole_ = w / (w + 1.0f);
        reach_ = (pole_ - 1.0f) * 0.5f;
    }

    Coefficients coefficients(float u) const { return {1.0f + u * reach_}; }

    float process(float x, Coefficients c)
    {
        memory_ = memory_ + c.alpha * (x - memory_);
        return memory_;
    }

    // The filter switched off: the signal passes unchanged and the memory
    // follows it, so switching on continues without a jump.
    float pass(float x)
    {
        memory_ = x;
        return x;
    }

    void reset() { clearSignal(); }
    void clearSignal() { memory_ = 0.0f; }
    bool isFinite() const { return std::isfinite(memory_); }

    float pole() const { return pole_; }
    float memory() const { return memory_; }

private:
    float pole_ = 0.0f;   // the coefficient facing away at full amount
    float reach_ = 0.0f;  // (pole - 1) / 2: the change of the coefficient per unit of u
    float memory_ = 0.0f;
};

// The wall reflections reach the microphone duller than the direct sound: a
// one-pole low-pass over the sum of the three reflection taps.
class OnePoleReflectionFilter {
public:
    static constexpr float kCornerHz = 4000.0f;

    void setSampleRate(float sampleRate)
    {
        constexpr float corner = static_cast<float>(physics::radiansPerTurn<double> * kCornerHz);  // rad/s
        const float w = corner * (1.0f / sampleRate);
        pole_ = w / (w + 1.0f);
    }

    float process(float x)
    {
        memory_ = memory_ + pole_ * (x - memory_);
        return memory_;
    }

    void reset() { clearSignal(); }
    void clearSignal() { memory_ = 0.0f; }
    bool isFinite() const { return std::isfinite(memory_); }

    // Its phase strays from the analog one-pole's by no fixed time; the
    // classic taps stay where they are.
    float lead() const { return 0.0f; }

    float pole() const { return pole_; }
    float memory() const { return memory_; }

private:
    float pole_ = 0.0f;
    float memory_ = 0.0f;
};
