#pragma once

#include <cmath>
#include <initializer_list>
#include <cstdint>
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
        if (!(sr * 0.01f < 1.0e15f))
            throw std::bad_alloc();
        sampleRate = sr;
        // Same centre delay as the horn, so both rotors line up in time.
        baseDelay = static_cast<float>(static_cast<int64_t>(std::ceil(sr * 0.0008746356f)) + 2);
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
        delayLine.write(input);
        const float p = doppler.tick();
        const float d = drumDepth.tick();
        const float m = micAngle.tick();
        const float excursion = samplesPerMs * p;
        const float h = d * 0.5f;

        const float mic1 = microphone(m * 0.5f + phase, excursion, h);
        const float mic2 = microphone(phase - m * 0.5f, excursion, h);

        const float x = crosstalk.tick();
        const float norm = 1.0f / (1.0f + x);
        delayLine.advance();
        return {(mic1 + x * mic2) * norm, (mic2 + x * mic1) * norm};
    }

private:
    float microphone(float q, float excursion, float h) const
    {
        const CosPair c = fastCos(q);
        return (1.0f + h * c.cosMinusOne) * delayLine.read(baseDelay - excursion * c.cos);
    }
};
