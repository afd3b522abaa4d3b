#pragma once

#include <cmath>
#include <initializer_list>
#include <cstdint>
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
        const float excursion = samplesPerMetre * r;
        const float h = d * 0.5f;

        const float mic1 = microphone(micStates[0], m * 0.5f + phase, excursion, h, f, g);
        const float mic2 = microphone(micStates[1], phase - m * 0.5f, excursion, h, f, g);

        const float x = crosstalk.tick();
        const float norm = 1.0f / (1.0f + x);
        delayLine.advance();
        return {(mic1 + x * mic2) * norm, (mic2 + x * mic1) * norm};
    }

private:
    static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    float microphone(MicFilterState& state, float q, float excursion, float h, float f, float g)
    {
        // Facing the microphone (q = 0) the path is shortest and the gain 1;
        // facing away the path is longest and the gain 1 - depth.
        const CosPair cq = fastCos(q);
        float v = (1.0f + h * cq.cosMinusOne) * delayLine.read(baseDelay - excursion * cq.cos);
        if (f != 0.0f) {
            // One-pole low-pass whose coefficient falls from 1 (open) facing
            // the microphone to angleCoef facing away.
            const float alpha = 1.0f + ((1.0f - cq.cos) * f) * ((angleCoef - 1.0f) * 0.5f);
            v = state.angleState + alpha * (v - state.angleState);
        }
        state.angleState = v;
        if (g == 0.0f) {
            state.reflectionState = 0.0f;
            return v;
        }
        // Opposite wall and the two side walls: each tap hears the horn from
        // its own direction, later by its extra path.
        const float floorQ = fastFloor(q);
        const float wA = (q - 0.5f) - floorQ;
        const float wB = (q - 0.25f) - fastFloor(q + 0.25f);
        const float wC = (q + 0.25f) - fastFloor(q + 0.75f);
        const float taps = tap(wA, reflectionDelays[0], excursion, h, 0.3f) +
                           tap(wB, reflectionDelays[1], excursion, h, 0.25862068f) +
                           tap(wC, reflectionDelays[2], excursion, h, 0.25862068f);
        state.reflectionState = state.reflectionState + reflectionCoef * (taps - state.reflectionState);
        return v + g * state.reflectionState;
    }

    float tap(float wrappedPhase, float extraDelay, float excursion, float h, float weight) const
    {
        const CosPair c = fastCosOfAngle(wrappedPhase * 6.2831855f);
        return ((1.0f + h * c.cosMinusOne) * weight) *
               delayLine.read((baseDelay + extraDelay) - excursion * c.cos);
    }
};
