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
// A state-variable section in Chamberlin's form, six operations a sample:
// with the corner this far below the rate it follows the analog response to
// within 0.02 dB at every rate, and its integrator states stay well
// conditioned in single precision, where a direct-form biquad's coefficients
// would crowd 1.
// Once the input is silent and both memories are below 1e-15 (300 dB under
// full scale) they are set to exact zero, so that the section goes silent
// for good instead of circling among the smallest floats; a tiny input
// keeps them.
class EnclosureHighPass {
public:
    static constexpr float kCornerHz = 20.0f;
    static constexpr float kFlush = 1e-15f;

    EnclosureHighPass() { setSampleRate(48000.0f); }

    void setSampleRate(float rate)
    {
        // Below a tenth of the rate, where the form stays stable and exact.
        const float fc = kCornerHz < 0.1f * rate ? kCornerHz : 0.1f * rate;
        f_ = 2.0f * std::sin(std::numbers::pi_v<float> * fc / rate);
        reset();
    }

    void reset() { clearSignal(); }

    void clearSignal()
    {
        band_ = 0.0f;
        low_ = 0.0f;
    }

    bool isFinite() const { return std::isfinite(band_) && std::isfinite(low_); }

    void render(const float* in, float* out, std::size_t n)
    {
        const float f = f_;
        float band = band_, low = low_;
        for (std::size_t i = 0; i < n; ++i) {
            const float high = (in[i] - low) - kDamping * band;
            band += f * high;
            low += f * band;
            out[i] = high;
        }
        if (std::fabs(band) < kFlush && std::fabs(low) < kFlush &&
            std::all_of(in, in + n, [](float x) { return x == 0.0f; })) {
            band = 0.0f;
            low = 0.0f;
        }
        band_ = band;
        low_ = low;
    }

private:
    static constexpr float kDamping = 1.4142135f;  // 1 / Q, Butterworth

    float f_ = 0.0f;  // 2 sin(pi fc / rate), the integrators' gain
    float band_ = 0.0f, low_ = 0.0f;
};
