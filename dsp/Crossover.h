#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>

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

struct Bands {
    float low;
    float high;
};

// Fourth-order Linkwitz-Riley band split: two identical Butterworth sections
// per band. Each band is -6 dB at the crossover frequency and the two bands
// sum to an all-pass, so drum and horn together pass the whole input.
class Crossover {
public:
    float sampleRate = 48000.0f;
    float frequency = 800.0f;
    BiquadSection lowPass1{0.0025505356f, -1.8521465f, 0.8623486f};
    BiquadSection lowPass2{0.0025505356f, -1.8521465f, 0.8623486f};
    BiquadSection highPass1{0.9286238f, -1.8521465f, 0.8623486f};
    BiquadSection highPass2{0.9286238f, -1.8521465f, 0.8623486f};

    Crossover() { design(); }

    void setSampleRate(float rate)
    {
        sampleRate = rate;
        design();
    }

    // Redesigns at once; the memories carry on, so a change between blocks
    // continues the old state with the new coefficients.
    void setFrequency(float hz)
    {
        frequency = hz;
        design();
    }

    void reset()
    {
        for (BiquadSection* s : {&lowPass1, &lowPass2, &highPass1, &highPass2}) {
            s->s1 = 0.0f;
            s->s2 = 0.0f;
        }
    }

    Bands tick(float input)
    {
        const float low = lowPass2.step<2>(lowPass1.step<2>(input));
        const float high = highPass2.step<-2>(highPass1.step<-2>(input));
        return {low, high};
    }

    // n ticks in a row. The four sections run side by side in the four
    // lanes of a vector, each lane doing exactly a section step: lanes 0 and
    // 1 are the first low-pass and high-pass sections on sample i, lanes 2
    // and 3 the second ones on the first ones' outputs of sample i - 1. The
    // first sample's first step and the last sample's second step are taken
    // alone. The memories stay in registers over the run.
    void render(const float* input, float* low, float* high, std::size_t n)
    {
        if (n == 0)
            return;
        float u0 = lowPass1.step<2>(input[0]);
        float u1 = highPass1.step<-2>(input[0]);
        if (n > 1) {
            const BiquadSection* sections[4] = {&lowPass1, &highPass1, &lowPass2, &highPass2};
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
            BiquadSection* out[4] = {&lowPass1, &highPass1, &lowPass2, &highPass2};
            for (int k = 0; k < 4; ++k) {
                out[k]->s1 = s1[k];
                out[k]->s2 = s2[k];
            }
        }
        low[n - 1] = lowPass2.step<2>(u0);
        high[n - 1] = highPass2.step<-2>(u1);
    }

private:
    void design()
    {
        // The crossover's own limit keeps the corner well below Nyquist; the
        // section design limits once more so that tan() never nears its pole.
        float f = frequency;
        if (f < 10.0f)
            f = 10.0f;
        else if (f > 0.45f * sampleRate)
            f = 0.45f * sampleRate;
        if (f < 1.0f)
            f = 1.0f;
        else if (f > 0.49f * sampleRate)
            f = 0.49f * sampleRate;

        // Bilinear transform with prewarping: K = tan(pi f / fs). Q = 1/sqrt(2)
        // enters through its reciprocal.
        const float k = std::tan((f * 3.1415927f) * (1.0f / sampleRate));
        const float kk = k * k;
        const float n = 1.0f / (1.0f + k * 1.4142135f + kk);
        const float a1 = 2.0f * (kk - 1.0f) * n;
        const float a2 = (1.0f - k * 1.4142135f + kk) * n;
        for (BiquadSection* s : {&lowPass1, &lowPass2}) {
            s->b0 = kk * n;
            s->a1 = a1;
            s->a2 = a2;
        }
        for (BiquadSection* s : {&highPass1, &highPass2}) {
            s->b0 = n;
            s->a1 = a1;
            s->a2 = a2;
        }
    }
};
