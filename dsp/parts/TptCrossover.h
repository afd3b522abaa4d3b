#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "dsp/core/SmoothedValue.h"
#include "plugin/ControlTable.h"

// Fourth-order Linkwitz-Riley band split whose crossover frequency glides.
// Each band is two Butterworth state-variable sections with trapezoidal
// integrators (the topology-preserving, zero-delay-feedback form). Its states
// are the integrators' own memories, which stay meaningful whatever the
// coefficients do, so a moving corner neither clicks nor rings the way a
// direct-form biquad redesigned under its memories does.
//
// The first low-pass and the first high-pass section see the same input
// with the same coefficients, so one section gives both: three sections in
// all. Low band LP2^2 and high band HP2^2 with HP2 = s^2 / D (the plain,
// non-inverted high-pass output) add up to (1 + s^4) / D^2 =
// (s^2 - sqrt2 s + 1) / D, an all-pass; the bilinear map keeps that exact.
class TptCrossover {
public:
    TptCrossover()
    {
        corner_.setTarget(frequency_);
        setSampleRate(48000.0f);
        reset();
    }

    void setSampleRate(float rate)
    {
        sampleRate_ = rate;
        piOverRate_ = std::numbers::pi_v<float> / rate;
        corner_.setSampleRate(rate);
        // A new rate starts the corner on its target, inside the new design
        // limits, so tan() stays short of its pole.
        corner_.setTarget(limited(frequency_));
        corner_.reset();
        redesign();
    }

    // The new frequency is the glide's target; the corner follows over about
    // 20 ms, like the other continuous controls.
    void setFrequency(float hz)
    {
        frequency_ = hz;
        corner_.setTarget(limited(hz));
    }

    float sampleRate() const { return sampleRate_; }
    float frequency() const { return frequency_; }
    const CascadeGlide& corner() const { return corner_; }

    // Silence, with the corner at its target.
    void reset()
    {
        corner_.reset();
        redesign();
        clearSignal();
    }

    // Silence the memories; the glide carries on.
    void clearSignal()
    {
        s1_ = Quad{};
        s2_ = Quad{};
    }

    bool isFinite() const
    {
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(s1_[k]) || !std::isfinite(s2_[k]))
                return false;
        return true;
    }

    // `in` may alias neither output. While the corner glides, the
    // coefficients follow it every sample (one division and a rational
    // tangent); at rest they are those of the last design.
    //
    // The three sections run side by side in three lanes of a vector, each
    // lane doing exactly a section step: lane 0 the split on sample i, lanes
    // 1 and 2 the second sections on its outputs of sample i - 1, with that
    // sample's coefficients. The first sample's step keeps only the split's
    // lane, the step after the last sample only the second sections'.
    // Memories stay in registers over the run, and in their lanes between
    // runs.
    void render(const float* in, float* low, float* high, std::size_t n)
    {
        if (n == 0)
            return;
        Quad s1 = s1_, s2 = s2_;
        Coefficients k = corner_.atRest() ? coefficients_ : design(corner_.tick());
        float lp = 0.0f, hp = 0.0f, unused;
        laneStep(lanes(k, k), s1, s2, in[0], lp, hp, unused, unused, Mask{-1, 0, 0, 0});
        const Mask all = {-1, -1, -1, -1};
        std::size_t i = 1;
        for (; i < n && !corner_.atRest(); ++i) {
            const Coefficients previous = k;
            k = design(corner_.tick());
            laneStep(lanes(k, previous), s1, s2, in[i], lp, hp, low[i - 1], high[i - 1], all);
        }
        const Lanes fixed = lanes(k, k);
        for (; i < n; ++i)
            laneStep(fixed, s1, s2, in[i], lp, hp, low[i - 1], high[i - 1], all);
        laneStep(fixed, s1, s2, 0.0f, lp, hp, low[n - 1], high[n - 1], Mask{0, -1, -1, 0});
        // Silent for good once the input is silent and every memory is
        // under kFlush (300 dB below full scale): left alone, the sections'
        // rounding would keep them circling among the smallest floats. A
        // tiny input keeps its memories, so it passes in scale. While a
        // signal plays the first memory looked at already says no.
        if (std::fabs(s1[0]) < kFlush && std::fabs(s2[0]) < kFlush && std::fabs(s1[1]) < kFlush &&
            std::fabs(s2[1]) < kFlush && std::fabs(s1[2]) < kFlush && std::fabs(s2[2]) < kFlush &&
            std::all_of(in, in + n, [](float x) { return x == 0.0f; })) {
            s1 = Quad{};
            s2 = Quad{};
        }
        s1_ = s1;
        s2_ = s2;
        coefficients_ = k;
    }

private:
    // a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, with g = tan(pi f / fs)
    // and k = 1 / Q.
    struct Coefficients {
        float a1, a2, a3;
    };

    // Four single-precision lanes (GCC and Clang vector extensions: SSE on
    // x86-64, NEON on AArch64), and which of them a step keeps.
    typedef float Quad __attribute__((vector_size(16)));
    typedef int32_t Mask __attribute__((vector_size(16)));

    static constexpr float kDamping = 1.4142135f;  // 1 / Q, Butterworth
    static constexpr float kFlush = 1e-15f;

    float sampleRate_ = 48000.0f;
    float frequency_ = controlDefault("crossover");  // as last requested, before the design limits
    CascadeGlide corner_;  // the gliding crossover frequency, Hz, smooth at both ends
    // The trapezoidal SVF memories (the integrators' states, twice their
    // currents in the circuit analogy), each section's in its lane: the
    // split, the low band's second section, the high band's; lane 3 idles
    // at zero.
    Quad s1_{}, s2_{};
    float piOverRate_ = std::numbers::pi_v<float> / 48000.0f;
    Coefficients coefficients_{};

    // Within [10 Hz, 0.45 fs]: the Pade tangent below holds up to 0.45 pi,
    // and far below 10 Hz the sections' poles crowd z = 1 in single precision.
    // At rates under 22.2 Hz the two bounds cross; the upper one wins, since
    // past 0.45 pi the sections are unstable.
    float limited(float hz) const
    {
        const float top = 0.45f * sampleRate_;
        const float f = hz < 10.0f ? 10.0f : hz;
        return f > top ? top : f;
    }

    void redesign() { coefficients_ = design(corner_.current()); }

    // g = tan(x) as the [7/6] Pade approximant num / den (relative error
    // within 5e-7, single-precision rounding, up to x = 0.45 pi, the highest
    // corner); the three coefficients share one division.
    Coefficients design(float hz) const
    {
        const float x = hz * piOverRate_;
        const float xx = x * x;
        const float num = x * (135135.0f + xx * (-17325.0f + xx * (378.0f - xx)));
        const float den = 135135.0f + xx * (-62370.0f + xx * (3150.0f - 28.0f * xx));
        const float q = 1.0f / (den * den + num * (num + kDamping * den));
        return {den * den * q, num * den * q, num * num * q};
    }

    struct Lanes {
        Quad a1, a2, a3;
    };

    static Lanes lanes(const Coefficients& now, const Coefficients& before)
    {
        return {Quad{now.a1, before.a1, before.a1, 0.0f}, Quad{now.a2, before.a2, before.a2, 0.0f},
                Quad{now.a3, before.a3, before.a3, 0.0f}};
    }

    static void laneStep(const Lanes& k, Quad& s1, Quad& s2, float x, float& lp, float& hp, float& low,
                         float& high, const Mask& kept)
    {
        const Quad v0 = {x, lp, hp, 0.0f};
        const Quad v3 = v0 - s2;
        const Quad v1 = k.a1 * s1 + k.a2 * v3;
        const Quad v2 = s2 + k.a2 * s1 + k.a3 * v3;
        const Quad next1 = 2.0f * v1 - s1;
        const Quad next2 = 2.0f * v2 - s2;
        s1 = kept ? next1 : s1;
        s2 = kept ? next2 : s2;
        const Quad h = v0 - kDamping * v1 - v2;
        low = v2[1];
        high = h[2];
        lp = v2[0];
        hp = h[0];
    }
};
