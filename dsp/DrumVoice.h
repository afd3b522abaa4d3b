#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "dsp/DelayLine.h"
#include "dsp/SmoothedValue.h"

// The bass drum seen by the horn's two microphones. Its Doppler swing is set
// directly in milliseconds ("doppler", 0 by default: a real drum's pitch
// wobble is slight) and it has no angle filter or reflections: at bass
// wavelengths the cabinet hardly shades or reflects directionally.
class DrumVoice {
public:
    DelayLine delayLine;
    SmoothedValue drumDepth;
    SmoothedValue micAngle;
    SmoothedValue crosstalk;
    SmoothedValue doppler;
    float sampleRate = 48000.0f;
    float baseDelay = 44.0f;
    float samplesPerMs = 48.0f;  // sampleRate * 0.001

    DrumVoice()
    {
        drumDepth.setTarget(0.4f);
        micAngle.setTarget(0.25f);
        crosstalk.setTarget(0.3f);
        doppler.setTarget(0.0f);
        setSampleRate(48000.0f);
    }

    // Throws std::bad_alloc when the delay line cannot be allocated.
    void setSampleRate(float sr)
    {
        baseDelay = voiceCentreDelay(sr);
        sampleRate = sr;
        samplesPerMs = sr * 0.001f;
        // Room for the largest swing, 0.75 ms, on top of the centre delay.
        delayLine.resize(static_cast<uint64_t>(sr * 0.00075f + baseDelay) + 4);
        for (SmoothedValue* s : {&drumDepth, &micAngle, &crosstalk, &doppler})
            s->setSampleRate(sr);
        reset();
    }

    void reset()
    {
        delayLine.reset();
        for (SmoothedValue* s : {&drumDepth, &micAngle, &crosstalk, &doppler})
            s->reset();
    }

    void setDrumDepth(float x) { drumDepth.setTarget(x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x)); }
    void setDoppler(float ms) { doppler.setTarget(ms < 0.0f ? 0.0f : (ms > 0.75f ? 0.75f : ms)); }
    void setMicAngle(float turns) { micAngle.setTarget(turns); }
    void setCrosstalk(float x) { crosstalk.setTarget(x); }

    MicPair tick(float input, float phase)
    {
        const float p = doppler.tick();
        const float d = drumDepth.tick();
        const float m = micAngle.tick();
        const float x = crosstalk.tick();
        MicPair out;
        renderSpan(frame(p, d, m, x), &input, &phase, &out.out1, &out.out2, 1);
        return out;
    }

    bool glidesAtRest() const
    {
        return drumDepth.atRest() && micAngle.atRest() && crosstalk.atRest() && doppler.atRest();
    }

    // n ticks in a row; with every glide at rest the block skips the glides
    // and computes what depends on them once (as the horn voice does).
    void render(const float* input, const float* phase, float* out1, float* out2, std::size_t n)
    {
        if (!glidesAtRest()) {
            for (std::size_t i = 0; i < n; ++i) {
                const MicPair p = tick(input[i], phase[i]);
                out1[i] = p.out1;
                out2[i] = p.out2;
            }
            return;
        }
        const Frame fr = frame(doppler.current, drumDepth.current, micAngle.current, crosstalk.current);
        for (std::size_t at = 0; at < n; at += kSpan) {
            const std::size_t m = n - at < kSpan ? n - at : kSpan;
            renderSpan(fr, input + at, phase + at, out1 + at, out2 + at, m);
        }
    }

private:
    static constexpr std::size_t kSpan = 32;

    // The smoothed values of a sample with the products that depend on them
    // alone, and the set-up constants, held locally.
    struct Frame {
        float halfAngle;  // half the microphone angle, turns
        float excursion;  // Doppler swing in samples
        float h;          // half the tremolo depth
        float x;          // crosstalk
        float norm;       // 1 / (1 + x)
        float baseDelay;
    };

    Frame frame(float p, float d, float m, float x) const
    {
        return {m * 0.5f, samplesPerMs * p, d * 0.5f, x, 1.0f / (1.0f + x), baseDelay};
    }

    // Renders m <= kSpan samples as the horn voice does: cosines, gains and
    // delays in vectorising loops, then the line's writes and the fetches
    // sample by sample, then the interpolations and the mix vectorised.
    void renderSpan(const Frame& fr, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        float gain[2][kSpan];
        int32_t whole[2][kSpan];
        float frac[2][kSpan];
        float x0[2][kSpan], x1[2][kSpan], xm1[2][kSpan], x2[2][kSpan];
        float mic[2][kSpan];
        for (std::size_t i = 0; i < m; ++i) {
            const float q[2] = {fr.halfAngle + phase[i], phase[i] - fr.halfAngle};
            for (int k = 0; k < 2; ++k) {
                const CosPair c = fastCos(q[k]);
                gain[k][i] = 1.0f + fr.h * c.cosMinusOne;
                DelayLine::splitDelay(fr.baseDelay - fr.excursion * c.cos, whole[k][i], frac[k][i]);
            }
        }

        float* ring = delayLine.samples.data();
        const uint64_t mask = delayLine.mask;
        uint64_t w = delayLine.writeIndex;
        if (fr.excursion != 0.0f) {
            for (std::size_t i = 0; i < m; ++i) {
                ring[w] = input[i];
                for (int k = 0; k < 2; ++k)
                    DelayLine::fetch(ring, mask, w, whole[k][i], x0[k][i], x1[k][i], xm1[k][i], x2[k][i]);
                w = (w + 1) & mask;
            }
            for (int k = 0; k < 2; ++k)
                for (std::size_t i = 0; i < m; ++i)
                    mic[k][i] = gain[k][i] * DelayLine::interpolate(x0[k][i], x1[k][i], xm1[k][i], x2[k][i], frac[k][i]);
        } else {
            // Without Doppler swing both delays are baseDelay itself (E c is
            // +-0), a whole number: one load per microphone at a fixed
            // distance.
            const uint64_t back = mask + 1 - static_cast<uint64_t>(fr.baseDelay);
            for (std::size_t i = 0; i < m; ++i) {
                ring[w] = input[i];
                const float y = ring[(w + back) & mask];
                mic[0][i] = gain[0][i] * y;
                mic[1][i] = gain[1][i] * y;
                w = (w + 1) & mask;
            }
        }
        delayLine.writeIndex = w;
        for (std::size_t i = 0; i < m; ++i) {
            out1[i] = (mic[0][i] + fr.x * mic[1][i]) * fr.norm;
            out2[i] = (mic[1][i] + fr.x * mic[0][i]) * fr.norm;
        }
    }
};
