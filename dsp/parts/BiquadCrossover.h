#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "plugin/ControlTable.h"

// One second-order section in transposed direct form II, as the crossover
// holds it in its lanes: t = b0 x, y = t + s1, then s1 = m t + s2 - a1 y and
// s2 = t - a2 y. The numerator is (b0, m * b0, b0) with m = +2 for a low-pass
// and -2 for a high-pass: both Butterworth prototypes have that shape after
// the bilinear transform, so one stored coefficient covers all three taps.
struct BiquadSection {
    float b0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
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
        s1_ = Lanes{};
        s2_ = Lanes{};
    }

    bool isFinite() const
    {
        bool finite = true;
        for (int k = 0; k < 4; ++k)
            finite = finite && std::isfinite(s1_[k]) && std::isfinite(s2_[k]);
        return finite;
    }

    float frequency() const { return frequency_; }
    float sampleRate() const { return sampleRate_; }
    // Section k (0 or 1) of the low or the high band.
    BiquadSection lowSection(int k) const { return section(k == 0 ? kLow1 : kLow2); }
    BiquadSection highSection(int k) const { return section(k == 0 ? kHigh1 : kHigh2); }

    // The four sections run side by side in the four lanes of a vector, each
    // lane doing exactly a section step: lanes 0 and 1 are the first low-pass
    // and high-pass sections on sample i, lanes 2 and 3 the second ones on
    // the first ones' outputs of sample i - 1. The first sample's step keeps
    // only the first sections' lanes, the step after the last sample only
    // the second ones'. The memories stay in registers over the run, and in
    // their lanes between runs. `input` may alias neither output.
    void render(const float* input, float* low, float* high, std::size_t n)
    {
        if (n == 0)
            return;
        const Lanes b0 = b0_, a1 = a1_, a2 = a2_;
        Lanes s1 = s1_, s2 = s2_;
        auto step = [&](const Lanes& v, const Mask& taken) {
            const Lanes m = {2.0f, -2.0f, 2.0f, -2.0f};
            const Lanes t = b0 * v;
            const Lanes y = t + s1;
            const Lanes next1 = m * t + s2 - a1 * y;
            const Lanes next2 = t - a2 * y;
            s1 = taken ? next1 : s1;
            s2 = taken ? next2 : s2;
            return y;
        };
        const Mask all = {-1, -1, -1, -1};
        Lanes y = step(Lanes{input[0], input[0], 0.0f, 0.0f}, Mask{-1, -1, 0, 0});
        for (std::size_t i = 1; i < n; ++i) {
            y = step(Lanes{input[i], input[i], y[0], y[1]}, all);
            low[i - 1] = y[2];
            high[i - 1] = y[3];
        }
        y = step(Lanes{0.0f, 0.0f, y[0], y[1]}, Mask{0, 0, -1, -1});
        low[n - 1] = y[2];
        high[n - 1] = y[3];
        s1_ = s1;
        s2_ = s2;
    }

private:
    // The sections' places in the lanes.
    enum Lane : int { kLow1, kHigh1, kLow2, kHigh2 };
    typedef int32_t Mask __attribute__((vector_size(16)));

    float sampleRate_ = 48000.0f;
    float frequency_ = controlDefault("crossover");
    // Each section's coefficients and memories in its lane, where render
    // takes them up whole: a short run costs no gathering of scattered
    // sections.
    Lanes b0_{}, a1_{}, a2_{}, s1_{}, s2_{};

    BiquadSection section(int lane) const { return {b0_[lane], a1_[lane], a2_[lane], s1_[lane], s2_[lane]}; }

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
        const float lowB0 = kk * n;
        b0_ = Lanes{lowB0, n, lowB0, n};
        a1_ = Lanes{a1, a1, a1, a1};
        a2_ = Lanes{a2, a2, a2, a2};
    }
};
