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
        const Frame fr = frame(p, d);
        const float halfAngle = m * 0.5f;

        const float mic1 = microphone(fr, halfAngle + phase);
        const float mic2 = microphone(fr, phase - halfAngle);

        const float x = crosstalk.tick();
        const float norm = 1.0f / (1.0f + x);
        delayLine.advance();
        return {(mic1 + x * mic2) * norm, (mic2 + x * mic1) * norm};
    }

    bool glidesAtRest() const
    {
        return drumDepth.atRest() && micAngle.atRest() && crosstalk.atRest() && doppler.atRest();
    }

    // n ticks in a row; with every glide at rest the block skips the glides
    // and keeps the line position in a register (as the horn voice does).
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
        Frame fr = frame(doppler.current, drumDepth.current);
        const float halfAngle = micAngle.current * 0.5f;
        const float x = crosstalk.current;
        const float norm = 1.0f / (1.0f + x);
        float* ring = delayLine.samples.data();
        // Without Doppler swing both delays are baseDelay itself (E c = +-0),
        // a whole number: one load per microphone at a fixed distance.
        const bool still = fr.excursion == 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            ring[fr.writeIndex] = input[i];
            const float mic1 = still ? unmoved(fr, halfAngle + phase[i]) : microphone(fr, halfAngle + phase[i]);
            const float mic2 = still ? unmoved(fr, phase[i] - halfAngle) : microphone(fr, phase[i] - halfAngle);
            fr.writeIndex = (fr.writeIndex + 1) & fr.mask;
            out1[i] = (mic1 + x * mic2) * norm;
            out2[i] = (mic2 + x * mic1) * norm;
        }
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
    };

    Frame frame(float p, float d) const
    {
        return {delayLine.samples.data(), delayLine.mask, delayLine.writeIndex, baseDelay, samplesPerMs * p, d * 0.5f};
    }

    static float microphone(const Frame& fr, float q)
    {
        const CosPair c = fastCos(q);
        return (1.0f + fr.h * c.cosMinusOne) *
               DelayLine::readRing(fr.samples, fr.mask, fr.writeIndex, fr.baseDelay - fr.excursion * c.cos);
    }

    static float unmoved(const Frame& fr, float q)
    {
        const CosPair c = fastCos(q);
        return (1.0f + fr.h * c.cosMinusOne) * DelayLine::readRing(fr.samples, fr.mask, fr.writeIndex, fr.baseDelay);
    }
};
