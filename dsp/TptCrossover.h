#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "dsp/SmoothedValue.h"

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
    float sampleRate = 48000.0f;
    float frequency = 800.0f;  // as last requested, before the design limits
    SmoothedValue corner;      // the gliding crossover frequency, Hz

    TptCrossover()
    {
        corner.setTarget(frequency);
        setSampleRate(48000.0f);
        reset();
    }

    void setSampleRate(float rate)
    {
        sampleRate = rate;
        piOverRate = 3.1415927f / rate;
        corner.setSampleRate(rate);
        corner.setTarget(limited(frequency));
        corner.current = limited(corner.current);  // tan() must stay short of its pole
        redesign();
    }

    // The new frequency is the glide's target; the corner follows over about
    // 20 ms, like the other continuous controls.
    void setFrequency(float hz)
    {
        frequency = hz;
        corner.setTarget(limited(hz));
    }

    // Silence, with the corner at its target.
    void reset()
    {
        corner.reset();
        redesign();
        clearSignal();
    }

    // Silence the memories; the glide carries on.
    void clearSignal()
    {
        for (Section* s : {&split, &low2, &high2})
            *s = Section{};
    }

    bool isFinite() const
    {
        for (const Section* s : {&split, &low2, &high2})
            if (!std::isfinite(s->s1) || !std::isfinite(s->s2))
                return false;
        return true;
    }

    // `in` may alias neither output. While the corner glides, the
    // coefficients follow it every sample (one division and a rational
    // tangent); at rest they are those of the last design. Memories and
    // coefficients stay in registers over the block.
    void render(const float* in, float* low, float* high, std::size_t n)
    {
        Section a = split, b = low2, c = high2;
        Coefficients k = coefficients;
        std::size_t i = 0;
        for (; i < n && !corner.atRest(); ++i) {
            k = design(corner.tick());
            step(k, a, b, c, in[i], low[i], high[i]);
        }
        for (; i < n; ++i)
            step(k, a, b, c, in[i], low[i], high[i]);
        split = a;
        low2 = b;
        high2 = c;
        coefficients = k;
    }

private:
    // Trapezoidal SVF memories (the integrators' states, twice their
    // currents in the circuit analogy).
    struct Section {
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    // a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, with g = tan(pi f / fs)
    // and k = 1 / Q.
    struct Coefficients {
        float a1, a2, a3;
    };

    static constexpr float kDamping = 1.4142135f;  // 1 / Q, Butterworth

    Section split, low2, high2;
    float piOverRate = 3.1415927f / 48000.0f;
    Coefficients coefficients{};

    float limited(float hz) const
    {
        const float top = 0.45f * sampleRate;
        return hz < 10.0f ? 10.0f : (hz > top ? top : hz);
    }

    void redesign() { coefficients = design(corner.current); }

    // g = tan(x) as the [7/6] Pade approximant num / den (relative error
    // within 5e-7, single-precision rounding, up to x = 0.45 pi, the highest
    // corner); the three coefficients share one division.
    Coefficients design(float hz) const
    {
        const float x = hz * piOverRate;
        const float xx = x * x;
        const float num = x * (135135.0f + xx * (-17325.0f + xx * (378.0f - xx)));
        const float den = 135135.0f + xx * (-62370.0f + xx * (3150.0f - 28.0f * xx));
        const float q = 1.0f / (den * den + num * (num + kDamping * den));
        return {den * den * q, num * den * q, num * num * q};
    }

    // One section on v0; returns the low-pass output and sets the band-pass
    // output v1.
    static float run(const Coefficients& k, Section& s, float v0, float& v1)
    {
        const float v3 = v0 - s.s2;
        v1 = k.a1 * s.s1 + k.a2 * v3;
        const float v2 = s.s2 + k.a2 * s.s1 + k.a3 * v3;
        s.s1 = 2.0f * v1 - s.s1;
        s.s2 = 2.0f * v2 - s.s2;
        return v2;
    }

    static void step(const Coefficients& k, Section& a, Section& b, Section& c, float x, float& low, float& high)
    {
        float band;
        const float lp = run(k, a, x, band);
        const float hp = x - kDamping * band - lp;
        float unused;
        low = run(k, b, lp, unused);
        const float lp2 = run(k, c, hp, band);
        high = hp - kDamping * band - lp2;
    }
};
