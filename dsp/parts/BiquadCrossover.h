#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>

#include "plugin/ControlTable.h"

// One second-order section in transposed direct form II. The numerator is
// (b0, m * b0, b0) with m = +2 for a low-pass and -2 for a high-pass: both
// Butterworth prototypes have that shape after the bilinear transform, so one
// stored coefficient covers all three taps.
struct BiquadSection {
    float b0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    template <int M>
    float step(float v)
    {
        const float t = b0 * v;
        const float y = t + s1;
        s1 = static_cast<float>(M) * t + s2 - a1 * y;
        s2 = t - a2 * y;
        return y;
    }
};

// Four single-precision lanes, one per section (GCC and Clang vector
// extensions: SSE on x86-64, NEON on AArch64).
typedef float Lanes __attribute__((vector_size(16)));

// Fourth-order Linkwitz-Riley band split: two identical Butterworth sections
// per band. Each band is -6 dB at the crossover frequency and the two bands
// sum to an all-pass, so drum and horn together pass the whole input.
class BiquadCrossover {
public:
    BiquadCrossover() { design(); }

    void setSampleRate(float rate)
    {
        sampleRate_ = rate;
        design();
    }

    // Redesigns at once; the memories carry on, so a change between blocks
    // continues the old state with the new coefficients.
    void setFrequency(float hz)
    {
        frequency_ = hz;
        design();
    }

    void reset() { clearSignal(); }

    void clearSignal()
    {
        for (BiquadSection* s : {&lowPass1_, &lowPass2_, &highPass1_, &highPass2_}) {
            s->s1 = 0.0f;
            s->s2 = 0.0f;
        }
    }

    bool isFinite() const
    {
        bool finite = true;
        for (const BiquadSection* s : {&lowPass1_, &lowPass2_, &highPass1_, &highPass2_})
            finite = finite && std::isfinite(s->s1) && std::isfinite(s->s2);
        return finite;
    }

    float frequency() const { return frequency_; }
    float sampleRate() const { return sampleRate_; }
    // Section k (0 or 1) of the low or the high band.
    const BiquadSection& lowSection(int k) const { return k == 0 ? lowPass1_ : lowPass2_; }
    const BiquadSection& highSection(int k) const { return k == 0 ? highPass1_ : highPass2_; }

    // The four sections run side by side in the four lanes of a vector, each
    // lane doing exactly a section step: lanes 0 and 1 are the first low-pass
    // and high-pass sections on sample i, lanes 2 and 3 the second ones on
    // the first ones' outputs of sample i - 1. The first sample's first step
    // and the last sample's second step are taken alone. The memories stay in
    // registers over the run. `input` may alias neither output.
    void render(const float* input, float* low, float* high, std::size_t n)
    {
        if (n == 0)
            return;
        float u0 = lowPass1_.step<2>(input[0]);
        float u1 = highPass1_.step<-2>(input[0]);
        if (n > 1) {
            BiquadSection* sections[4] = {&lowPass1_, &highPass1_, &lowPass2_, &highPass2_};
            Lanes b0, a1, a2, s1, s2;
            for (int k = 0; k < 4; ++k) {
                b0[k] = sections[k]->b0;
                a1[k] = sections[k]->a1;
                a2[k] = sections[k]->a2;
                s1[k] = sections[k]->s1;
                s2[k] = sections[k]->s2;
            }
            const Lanes m = {2.0f, -2.0f, 2.0f, -2.0f};
            for (std::size_t i = 1; i < n; ++i) {
                const Lanes v = {input[i], input[i], u0, u1};
                const Lanes t = b0 * v;
                const Lanes y = t + s1;
                s1 = m * t + s2 - a1 * y;
                s2 = t - a2 * y;
                low[i - 1] = y[2];
                high[i - 1] = y[3];
                u0 = y[0];
                u1 = y[1];
            }
            for (int k = 0; k < 4; ++k) {
                sections[k]->s1 = s1[k];
                sections[k]->s2 = s2[k];
            }
        }
        low[n - 1] = lowPass2_.step<2>(u0);
        high[n - 1] = highPass2_.step<-2>(u1);
    }

private:
    float sampleRate_ = 48000.0f;
    float frequency_ = controlDefault("crossover");
    BiquadSection lowPass1_, lowPass2_, highPass1_, highPass2_;

    void design()
    {
        // The crossover's own limit keeps the corner well below Nyquist; the
        // section design limits once more so that tan() never nears its pole.
        float f = frequency_;
        if (f < 10.0f)
            f = 10.0f;
        else if (f > 0.45f * sampleRate_)
            f = 0.45f * sampleRate_;
        if (f < 1.0f)
            f = 1.0f;
        else if (f > 0.49f * sampleRate_)
            f = 0.49f * sampleRate_;

        // Bilinear transform with prewarping: K = tan(pi f / fs). Q = 1/sqrt(2)
        // enters through its reciprocal.
        const float k = std::tan((f * std::numbers::pi_v<float>) * (1.0f / sampleRate_));
        const float kk = k * k;
        const float n = 1.0f / (1.0f + k * 1.4142135f + kk);
        const float a1 = 2.0f * (kk - 1.0f) * n;
        const float a2 = (1.0f - k * 1.4142135f + kk) * n;
        for (BiquadSection* s : {&lowPass1_, &lowPass2_}) {
            s->b0 = kk * n;
            s->a1 = a1;
            s->a2 = a2;
        }
        for (BiquadSection* s : {&highPass1_, &highPass2_}) {
            s->b0 = n;
            s->a1 = a1;
            s->a2 = a2;
        }
    }
};
