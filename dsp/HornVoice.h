#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "dsp/DelayLine.h"
#include "dsp/FastFloor.h"
#include "dsp/SmoothedValue.h"

struct MicFilterState {
    float angleState = 0.0f;       // last direct-path output of this microphone
    float reflectionState = 0.0f;  // low-pass memory over the summed reflection taps
};

// The treble horn seen by two microphones. The horn mouth circles the axis at
// `radius`, so its distance to a microphone swings by +-radius: read through a
// delay that swings with it, the sound is Doppler shifted. Facing away, the
// horn is quieter (depth) and duller (angle filter); three taps model the
// sound that reaches the microphone off the cabinet walls.
class HornVoice {
public:
    DelayLine delayLine;
    SmoothedValue radius;
    SmoothedValue hornDepth;
    SmoothedValue micAngle;
    SmoothedValue crosstalk;
    SmoothedValue angleFilter;
    SmoothedValue reflections;
    MicFilterState micStates[2];
    float reflectionDelays[3] = {0.0f, 0.0f, 0.0f};
    float sampleRate = 48000.0f;
    float baseDelay = 44.0f;
    float angleCoef = 0.0f;
    float reflectionCoef = 0.0f;
    float samplesPerMetre = 0.0f;  // sampleRate / 343 m/s
    float angleScale = 0.0f;       // (angleCoef - 1) / 2: the filter's reach at full amount, per unit of 1 - cos
    float tapDelays[3] = {0.0f, 0.0f, 0.0f};  // baseDelay + reflectionDelays

    HornVoice()
    {
        radius.setTarget(0.15f);
        hornDepth.setTarget(0.5f);
        micAngle.setTarget(0.25f);
        crosstalk.setTarget(0.3f);
        angleFilter.setTarget(0.0f);
        reflections.setTarget(0.0f);
        setSampleRate(48000.0f);
    }

    // Throws std::bad_alloc when the delay line cannot be allocated, also for
    // rates so large that its length would not fit the integer types.
    void setSampleRate(float sr)
    {
        baseDelay = voiceCentreDelay(sr);
        sampleRate = sr;
        // One-pole low-pass coefficients from w = 2 pi fc / fs: 2000 Hz for
        // the horn facing away, 4000 Hz for the wall reflections.
        float w = 12566.371f * (1.0f / sr);
        angleCoef = w / (w + 1.0f);
        w = 25132.742f * (1.0f / sr);
        reflectionCoef = w / (w + 1.0f);
        samplesPerMetre = sr * 0.002915452f;
        reflectionDelays[0] = samplesPerMetre * 0.5f;
        reflectionDelays[1] = samplesPerMetre * 0.7f;
        reflectionDelays[2] = samplesPerMetre * 0.7f;
        angleScale = (angleCoef - 1.0f) * 0.5f;
        for (int k = 0; k < 3; ++k)
            tapDelays[k] = baseDelay + reflectionDelays[k];
        delayLine.resize(static_cast<uint64_t>(sr * 0.01f));
        for (SmoothedValue* s : {&radius, &hornDepth, &micAngle, &crosstalk, &angleFilter, &reflections})
            s->setSampleRate(sr);
        reset();
    }

    void reset()
    {
        delayLine.reset();
        for (SmoothedValue* s : {&radius, &hornDepth, &micAngle, &crosstalk, &angleFilter, &reflections})
            s->reset();
        micStates[0] = MicFilterState{};
        micStates[1] = MicFilterState{};
    }

    void setRadius(float metres) { radius.setTarget(metres < 0.05f ? 0.05f : (metres > 0.3f ? 0.3f : metres)); }
    void setHornDepth(float x) { hornDepth.setTarget(clamp01(x)); }
    void setAngleFilter(float x) { angleFilter.setTarget(clamp01(x)); }
    void setReflections(float x) { reflections.setTarget(x > 0.5f ? 1.0f : 0.0f); }
    void setMicAngle(float turns) { micAngle.setTarget(turns); }
    void setCrosstalk(float x) { crosstalk.setTarget(x); }

    MicPair tick(float input, float phase)
    {
        const float r = radius.tick();
        const float d = hornDepth.tick();
        const float m = micAngle.tick();
        const float f = angleFilter.tick();
        const float g = reflections.tick();
        const float x = crosstalk.tick();
        MicPair out;
        renderSpan(frame(r, d, m, f, g, x), &input, &phase, &out.out1, &out.out2, 1);
        return out;
    }

    bool glidesAtRest() const
    {
        return radius.atRest() && hornDepth.atRest() && micAngle.atRest() && crosstalk.atRest() &&
               angleFilter.atRest() && reflections.atRest();
    }

    // n ticks in a row. While every glide is at rest its tick returns its
    // value unchanged, so the block skips the glides and computes what
    // depends on them once.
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
        const Frame fr = frame(radius.current, hornDepth.current, micAngle.current, angleFilter.current,
                               reflections.current, crosstalk.current);
        for (std::size_t at = 0; at < n; at += kSpan) {
            const std::size_t m = n - at < kSpan ? n - at : kSpan;
            renderSpan(fr, input + at, phase + at, out1 + at, out2 + at, m);
        }
    }

private:
    static constexpr std::size_t kSpan = 32;

    // The smoothed values of a sample, with the products that depend on
    // them alone, and the set-up constants, held locally.
    struct Frame {
        float halfAngle;  // half the microphone angle, turns
        float excursion;  // Doppler swing in samples
        float h;          // half the tremolo depth
        float f;          // angle filter amount
        float g;          // reflections amount
        float x;          // crosstalk
        float norm;       // 1 / (1 + x)
        float baseDelay;
        float angleScale;
        float reflectionCoef;
        float tapDelays[3];
    };

    Frame frame(float r, float d, float m, float f, float g, float x) const
    {
        return {m * 0.5f, samplesPerMetre * r, d * 0.5f, f, g, x, 1.0f / (1.0f + x), baseDelay, angleScale,
                reflectionCoef, {tapDelays[0], tapDelays[1], tapDelays[2]}};
    }

    // Per sample of a span, everything about its reads: read r is
    // microphone r / 4's direct path (r % 4 = 0) or one of its three
    // reflection taps (r % 4 = 1 to 3).
    struct Span {
        static constexpr int kReads = 8;
        float gain[kReads][kSpan];
        int32_t whole[kReads][kSpan];
        float frac[kReads][kSpan];
        float x0[kReads][kSpan], x1[kReads][kSpan], xm1[kReads][kSpan], x2[kReads][kSpan];
        float y[kReads][kSpan];  // gain times the read
        float alpha[2][kSpan];   // angle filter coefficient
        float q[2][kSpan];       // each microphone's view of the rotor phase

        void plan(int r, std::size_t i, float g, float delay)
        {
            gain[r][i] = g;
            DelayLine::splitDelay(delay, whole[r][i], frac[r][i]);
        }
    };

    void renderSpan(const Frame& fr, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        // One instance per combination of the features, and one for whole
        // spans, whose loops then have a fixed count.
        const bool filtering = fr.f != 0.0f;
        if (m == kSpan) {
            if (fr.g != 0.0f)
                filtering ? renderSpan<true, true, kSpan>(fr, input, phase, out1, out2, m)
                          : renderSpan<true, false, kSpan>(fr, input, phase, out1, out2, m);
            else
                filtering ? renderSpan<false, true, kSpan>(fr, input, phase, out1, out2, m)
                          : renderSpan<false, false, kSpan>(fr, input, phase, out1, out2, m);
        } else {
            if (fr.g != 0.0f)
                filtering ? renderSpan<true, true, 0>(fr, input, phase, out1, out2, m)
                          : renderSpan<true, false, 0>(fr, input, phase, out1, out2, m);
            else
                filtering ? renderSpan<false, true, 0>(fr, input, phase, out1, out2, m)
                          : renderSpan<false, false, 0>(fr, input, phase, out1, out2, m);
        }
    }

    // Renders m <= kSpan samples at the smoothed values of `fr`: in loops
    // that vectorise, every cosine, gain and delay of the span; sample by
    // sample, the line's writes and the fetches of the samples each read
    // needs; in vectorising loops again, the interpolations; and sample by
    // sample the filter recurrences, with their memories in registers.
    template <bool Reflecting, bool Filtering, std::size_t Count>
    void renderSpan(const Frame& fr, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t count)
    {
        const std::size_t m = Count != 0 ? Count : count;
        constexpr int reads = Reflecting ? 4 : 1;  // per microphone
        Span sp;

        // Microphone 1 looks at the phase + half the angle, microphone 2 at
        // the phase - half the angle. Facing the microphone (q = 0) the path
        // is shortest and the gain 1; facing away it is longest and the gain
        // 1 - depth.
        for (std::size_t i = 0; i < m; ++i) {
            sp.q[0][i] = fr.halfAngle + phase[i];
            sp.q[1][i] = phase[i] - fr.halfAngle;
        }
        for (int mic = 0; mic < 2; ++mic) {
            for (std::size_t i = 0; i < m; ++i) {
                const CosPair c = fastCos(sp.q[mic][i]);
                sp.plan(mic * 4, i, 1.0f + fr.h * c.cosMinusOne, fr.baseDelay - fr.excursion * c.cos);
                // One-pole low-pass whose coefficient falls from 1 (open)
                // facing the microphone to angleCoef facing away.
                if (Filtering)
                    sp.alpha[mic][i] = 1.0f + ((1.0f - c.cos) * fr.f) * fr.angleScale;
            }
            // Opposite wall and the two side walls: each tap hears the horn
            // from its own direction, later by its extra path.
            if (Reflecting)
                for (std::size_t i = 0; i < m; ++i) {
                    const float v = sp.q[mic][i];
                    const float w[3] = {(v - 0.5f) - fastFloor(v), (v - 0.25f) - fastFloor(v + 0.25f),
                                        (v + 0.25f) - fastFloor(v + 0.75f)};
                    const float weight[3] = {0.3f, 0.25862068f, 0.25862068f};
                    for (int k = 0; k < 3; ++k) {
                        const CosPair c = fastCosOfAngle(w[k] * 6.2831855f);
                        sp.plan(mic * 4 + 1 + k, i, (1.0f + fr.h * c.cosMinusOne) * weight[k],
                                fr.tapDelays[k] - fr.excursion * c.cos);
                    }
                }
        }

        float* ring = delayLine.samples.data();
        const uint64_t mask = delayLine.mask;
        uint64_t w = delayLine.writeIndex;
        for (std::size_t i = 0; i < m; ++i) {
            ring[w] = input[i];
            for (int mic = 0; mic < 2; ++mic)
                for (int k = 0; k < reads; ++k) {
                    const int r = mic * 4 + k;
                    DelayLine::fetch(ring, mask, w, sp.whole[r][i], sp.x0[r][i], sp.x1[r][i], sp.xm1[r][i],
                                     sp.x2[r][i]);
                }
            w = (w + 1) & mask;
        }
        delayLine.writeIndex = w;

        for (int mic = 0; mic < 2; ++mic)
            for (int k = 0; k < reads; ++k) {
                const int r = mic * 4 + k;
                for (std::size_t i = 0; i < m; ++i)
                    sp.y[r][i] = sp.gain[r][i] *
                                 DelayLine::interpolate(sp.x0[r][i], sp.x1[r][i], sp.xm1[r][i], sp.x2[r][i], sp.frac[r][i]);
            }

        float angleState[2] = {micStates[0].angleState, micStates[1].angleState};
        float reflectionState[2] = {micStates[0].reflectionState, micStates[1].reflectionState};
        for (std::size_t i = 0; i < m; ++i) {
            float mic[2];
            for (int k = 0; k < 2; ++k) {
                float v = sp.y[k * 4][i];
                if (Filtering)
                    v = angleState[k] + sp.alpha[k][i] * (v - angleState[k]);
                // The memory always holds the last direct-path output, so
                // turning the filter on continues without a jump.
                angleState[k] = v;
                if (Reflecting) {
                    const float sum = sp.y[k * 4 + 1][i] + sp.y[k * 4 + 2][i] + sp.y[k * 4 + 3][i];
                    reflectionState[k] = reflectionState[k] + fr.reflectionCoef * (sum - reflectionState[k]);
                    v = v + fr.g * reflectionState[k];
                }
                mic[k] = v;
            }
            out1[i] = (mic[0] + fr.x * mic[1]) * fr.norm;
            out2[i] = (mic[1] + fr.x * mic[0]) * fr.norm;
        }
        for (int k = 0; k < 2; ++k) {
            micStates[k].angleState = angleState[k];
            // Without reflections their memory is cleared on every sample.
            micStates[k].reflectionState = Reflecting ? reflectionState[k] : 0.0f;
        }
    }

    static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
};
