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
        if (!(sr * 0.01f < 1.0e15f))
            throw std::bad_alloc();
        sampleRate = sr;
        // The longest sound path change, 0.3 m at 343 m/s, plus two samples
        // of headroom for the interpolator.
        baseDelay = static_cast<float>(static_cast<int64_t>(std::ceil(sr * 0.0008746356f)) + 2);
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
        delayLine.write(input);
        const float r = radius.tick();
        const float d = hornDepth.tick();
        const float m = micAngle.tick();
        const float f = angleFilter.tick();
        const float g = reflections.tick();
        const Frame fr = frame(r, d, f, g);
        const float halfAngle = m * 0.5f;

        const float mic1 = microphone(fr, micStates[0], halfAngle + phase);
        const float mic2 = microphone(fr, micStates[1], phase - halfAngle);

        const float x = crosstalk.tick();
        const float norm = 1.0f / (1.0f + x);
        delayLine.advance();
        return {(mic1 + x * mic2) * norm, (mic2 + x * mic1) * norm};
    }

    bool glidesAtRest() const
    {
        return radius.atRest() && hornDepth.atRest() && micAngle.atRest() && crosstalk.atRest() &&
               angleFilter.atRest() && reflections.atRest();
    }

    // n ticks in a row. While every glide is at rest its tick returns its
    // value unchanged, so the block skips the glides, computes what depends
    // on them once, and keeps the line position and filter memories in
    // registers.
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
        Frame fr = frame(radius.current, hornDepth.current, angleFilter.current, reflections.current);
        const float halfAngle = micAngle.current * 0.5f;
        const float x = crosstalk.current;
        const float norm = 1.0f / (1.0f + x);
        MicFilterState state1 = micStates[0];
        MicFilterState state2 = micStates[1];
        float* ring = delayLine.samples.data();
        for (std::size_t i = 0; i < n; ++i) {
            ring[fr.writeIndex] = input[i];
            const float mic1 = microphone(fr, state1, halfAngle + phase[i]);
            const float mic2 = microphone(fr, state2, phase[i] - halfAngle);
            fr.writeIndex = (fr.writeIndex + 1) & fr.mask;
            out1[i] = (mic1 + x * mic2) * norm;
            out2[i] = (mic2 + x * mic1) * norm;
        }
        micStates[0] = state1;
        micStates[1] = state2;
        delayLine.writeIndex = fr.writeIndex;
    }

private:
    // What the microphones of one sample read: the line, and the smoothed
    // values of that sample with the products that depend on them alone.
    struct Frame {
        const float* samples;
        uint64_t mask;
        uint64_t writeIndex;
        float baseDelay;
        float excursion;  // Doppler swing in samples
        float h;          // half the tremolo depth
        float f;          // angle filter amount
        float g;          // reflections amount
        float angleScale;
        float reflectionCoef;
        float tapDelays[3];
    };

    Frame frame(float r, float d, float f, float g) const
    {
        return {delayLine.samples.data(), delayLine.mask, delayLine.writeIndex, baseDelay, samplesPerMetre * r,
                d * 0.5f, f, g, angleScale, reflectionCoef, {tapDelays[0], tapDelays[1], tapDelays[2]}};
    }

    static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    static float read(const Frame& fr, float delay)
    {
        return DelayLine::readRing(fr.samples, fr.mask, fr.writeIndex, delay);
    }

    static float microphone(const Frame& fr, MicFilterState& state, float q)
    {
        // Facing the microphone (q = 0) the path is shortest and the gain 1;
        // facing away the path is longest and the gain 1 - depth.
        const CosPair cq = fastCos(q);
        float v = (1.0f + fr.h * cq.cosMinusOne) * read(fr, fr.baseDelay - fr.excursion * cq.cos);
        if (fr.f != 0.0f) {
            // One-pole low-pass whose coefficient falls from 1 (open) facing
            // the microphone to angleCoef facing away.
            const float alpha = 1.0f + ((1.0f - cq.cos) * fr.f) * fr.angleScale;
            v = state.angleState + alpha * (v - state.angleState);
        }
        state.angleState = v;
        if (fr.g == 0.0f) {
            state.reflectionState = 0.0f;
            return v;
        }
        // Opposite wall and the two side walls: each tap hears the horn from
        // its own direction, later by its extra path.
        const float floorQ = fastFloor(q);
        const float wA = (q - 0.5f) - floorQ;
        const float wB = (q - 0.25f) - fastFloor(q + 0.25f);
        const float wC = (q + 0.25f) - fastFloor(q + 0.75f);
        const float taps = tap(fr, wA, fr.tapDelays[0], 0.3f) + tap(fr, wB, fr.tapDelays[1], 0.25862068f) +
                           tap(fr, wC, fr.tapDelays[2], 0.25862068f);
        state.reflectionState = state.reflectionState + fr.reflectionCoef * (taps - state.reflectionState);
        return v + fr.g * state.reflectionState;
    }

    static float tap(const Frame& fr, float wrappedPhase, float delay, float weight)
    {
        const CosPair c = fastCosOfAngle(wrappedPhase * 6.2831855f);
        return ((1.0f + fr.h * c.cosMinusOne) * weight) * read(fr, delay - fr.excursion * c.cos);
    }
};
