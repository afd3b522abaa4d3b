#pragma once

#include <cstddef>

// Catmull-Rom read of a delay line: third order, exact on straight lines,
// continuous slope from one sample interval to the next, so a sweeping delay
// does not buzz at the sample rate the way linear interpolation does. A
// design's interpolator slot (dsp/cabinet/Design.h): branch-free and fed
// copied taps, so a span's reads vectorise, which for four taps is cheaper
// than reading one window at a time.
struct CubicInterpolator {
    static constexpr int kNewer = 1;
    static constexpr int kOlder = 2;
    static constexpr int kTaps = kNewer + 1 + kOlder;
    static constexpr bool kInPlace = false;

    void setSampleRate(float) {}

    using Phase = float;
    float phase(float t) const { return t; }

    [[gnu::always_inline]] inline float interpolate(const float* x, std::ptrdiff_t stride, float t) const
    {
        const float xm1 = x[0];
        const float x0 = x[stride];
        const float x1 = x[2 * stride];
        const float x2 = x[3 * stride];
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        const float y = x0 + t * (c1 + t * (c2 + t * c3));
        // At a whole delay, x0 itself (a select, not a branch): the
        // neighbours, however large, do not reach the output.
        return t == 0.0f ? x0 : y;
    }
};
