#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "dsp/FastFloor.h"

// Ring buffer of the recent signal, read back at fractional delays. The
// length is a power of two so that every wrap is a mask, and every index is
// masked, so no delay can reach outside the storage.
class DelayLine {
public:
    std::vector<float> samples = std::vector<float>(1, 0.0f);
    uint64_t writeIndex = 0;
    uint64_t mask = 0;  // samples.size() - 1

    // The only operation that allocates; it throws std::bad_alloc when the
    // storage cannot be had.
    void resize(uint64_t minimumLength)
    {
        uint64_t n = 1;
        while (n < minimumLength) {
            if (n > (uint64_t{1} << 60))
                throw std::bad_alloc();
            n <<= 1;
        }
        if (n > samples.max_size())
            throw std::bad_alloc();
        std::vector<float>(n, 0.0f).swap(samples);
        mask = n - 1;
        writeIndex = 0;
    }

    void reset()
    {
        std::fill(samples.begin(), samples.end(), 0.0f);
        writeIndex = 0;
    }

    void write(float x) { samples[writeIndex] = x; }

    void advance() { writeIndex = (writeIndex + 1) & mask; }

    // Delay 0 is the sample of the current tick. Callers keep the integer
    // part K within 1 <= K and K + 2 <= N - 1, so all four points are history.
    float read(float delay) const { return readRing(samples.data(), mask, writeIndex, delay); }

    // The interpolated read on the raw ring: a voice rendering a block keeps
    // the pointer, mask and write index in registers and reads through this.
    static float readRing(const float* s, uint64_t mask, uint64_t writeIndex, float delay)
    {
        const uint64_t k = static_cast<uint64_t>(delay);
        return readSplit(s, mask, writeIndex, k, delay - static_cast<float>(k));
    }

    // The read at whole delay k plus fraction t = delay - k.
    static float readSplit(const float* s, uint64_t mask, uint64_t writeIndex, uint64_t k, float t)
    {
        const uint64_t p = writeIndex + mask + 1 - k;
        const float x0 = s[p & mask];
        if (t == 0.0f)
            return x0;
        const float x1 = s[(p - 1) & mask];   // one sample older
        const float xm1 = s[(p + 1) & mask];  // one sample newer
        const float x2 = s[(p - 2) & mask];
        return catmullRom(x0, x1, xm1, x2, t);
    }

    // Catmull-Rom: third order, exact on straight lines, continuous slope
    // from one sample interval to the next, so a sweeping delay does not buzz
    // at the sample rate the way linear interpolation does.
    static float catmullRom(float x0, float x1, float xm1, float x2, float t)
    {
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        return x0 + t * (c1 + t * (c2 + t * c3));
    }

    // A voice rendering a span reads in two steps: it fetches the four
    // samples around each delay while the line stands at that sample's
    // position, and interpolates them all afterwards in a loop that
    // vectorises. The split uses a 32-bit conversion, which vectorises;
    // every delay a voice asks for lies far inside [0, 2^31), where it agrees
    // with the 64-bit one of readRing.
    static void splitDelay(float delay, int32_t& k, float& t)
    {
        k = static_cast<int32_t>(delay);
        t = delay - static_cast<float>(k);
    }

    static void fetch(const float* s, uint64_t mask, uint64_t writeIndex, int32_t k, float& x0, float& x1,
                      float& xm1, float& x2)
    {
        const uint64_t p = writeIndex + mask + 1 - static_cast<uint64_t>(static_cast<int64_t>(k));
        x0 = s[p & mask];
        x1 = s[(p - 1) & mask];
        xm1 = s[(p + 1) & mask];
        x2 = s[(p - 2) & mask];
    }

    // The same value as readSplit from the fetched samples: x0 itself at a
    // whole delay, as a select rather than a branch.
    static float interpolate(float x0, float x1, float xm1, float x2, float t)
    {
        const float y = catmullRom(x0, x1, xm1, x2, t);
        return t == 0.0f ? x0 : y;
    }
};

// What a rotor voice hands the engine per sample: microphone 1's signal for
// output 1, microphone 2's for output 2.
struct MicPair {
    float out1;
    float out2;
};

// The delay about which both voices swing, in whole samples: the time sound
// at 343 m/s takes over the largest horn radius, 0.3 m, plus two samples of
// headroom for the interpolator. Both voices share it, so horn and drum stay
// aligned in time. Throws std::bad_alloc for a rate so large that the delay
// lines' lengths would not fit the integer types.
inline float voiceCentreDelay(float sampleRate)
{
    if (!(sampleRate * 0.01f < 1.0e15f))
        throw std::bad_alloc();
    return static_cast<float>(static_cast<int64_t>(std::ceil(sampleRate * 0.0008746356f)) + 2);
}

struct CosPair {
    float cos;
    float cosMinusOne;
};

// Cosine of an angle in radians within [-pi, pi]. Near 0 the polynomial gives
// cos - 1 directly, which keeps full relative precision for the amplitude
// modulation (1 + h (cos - 1)); beyond pi/2 the angle is folded onto the inner
// half and the sign flipped.
inline CosPair fastCosOfAngle(float a)
{
    auto p = [](float u) {
        return -0.5f + u * (0.04166664f + u * (-0.0013888397f + u * (2.47609e-5f - u * 2.605e-7f)));
    };
    // Both halves computed and one chosen per angle, with no operation
    // under a condition, so that loops over many angles vectorise: the same
    // operations as two branches would do.
    const bool outer = std::fabs(a) > 1.5707964f;
    const float folded = (a < 0.0f ? -3.1415927f : 3.1415927f) - a;
    const float b = outer ? folded : a;
    const float u = b * b;
    const float t = u * p(u);
    const float c = outer ? -(1.0f + t) : t + 1.0f;
    const float cMinusOne = c - 1.0f;
    return {c, outer ? cMinusOne : t};
}

// Cosine of a phase in turns, any real value.
inline CosPair fastCos(float phase)
{
    const float w = phase - fastFloor(phase + 0.5f);
    return fastCosOfAngle(w * 6.2831855f);
}
