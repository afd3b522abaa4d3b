#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

// The closed cabinet's low end as a second-order Butterworth high-pass at the
// input: a real enclosure passes no DC, so an offset in the input neither
// reaches the outputs nor becomes a throb at the drum's rate under its
// tremolo. At 20 Hz the corner lies below the drum's band (40 Hz is 0.3 dB
// down, 60 Hz 0.05 dB), where a closed box's bass rolls off.
//
// A trapezoidal state-variable section: at a corner this low (g near 1.3e-3
// at 48 kHz) its integrator states stay well conditioned in single precision,
// where a direct-form biquad's coefficients would crowd 1. Once the input is
// silent and both memories are below 1e-15 (300 dB under full scale) they
// are set to exact zero, so that the section goes silent for good instead of
// circling among the smallest floats; a tiny input keeps them.
class EnclosureHighPass {
public:
    static constexpr float kCornerHz = 20.0f;
    static constexpr float kFlush = 1e-15f;

    EnclosureHighPass() { setSampleRate(48000.0f); }

    void setSampleRate(float rate)
    {
        // Below a tenth of the rate, far from tan's pole at odd low rates.
        const float fc = kCornerHz < 0.1f * rate ? kCornerHz : 0.1f * rate;
        const float g = std::tan(std::numbers::pi_v<float> * fc / rate);
        a1_ = 1.0f / (1.0f + g * (g + kDamping));
        a2_ = g * a1_;
        a3_ = g * a2_;
        reset();
    }

    void reset() { clearSignal(); }

    void clearSignal()
    {
        s1_ = 0.0f;
        s2_ = 0.0f;
    }

    bool isFinite() const { return std::isfinite(s1_) && std::isfinite(s2_); }

    void render(const float* in, float* out, std::size_t n)
    {
        float s1 = s1_, s2 = s2_;
        for (std::size_t i = 0; i < n; ++i) {
            const float x = in[i];
            const float v3 = x - s2;
            const float v1 = a1_ * s1 + a2_ * v3;
            const float v2 = s2 + a2_ * s1 + a3_ * v3;
            s1 = 2.0f * v1 - s1;
            s2 = 2.0f * v2 - s2;
            out[i] = x - kDamping * v1 - v2;
        }
        if (std::fabs(s1) < kFlush && std::fabs(s2) < kFlush &&
            std::all_of(in, in + n, [](float x) { return x == 0.0f; })) {
            s1 = 0.0f;
            s2 = 0.0f;
        }
        s1_ = s1;
        s2_ = s2;
    }

private:
    static constexpr float kDamping = 1.4142135f;  // 1 / Q, Butterworth

    float a1_ = 1.0f, a2_ = 0.0f, a3_ = 0.0f;
    float s1_ = 0.0f, s2_ = 0.0f;
};
