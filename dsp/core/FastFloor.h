#pragma once

#include <cstdint>

// floor() without a library call, for the per-sample phase wraps. Exact for
// |x| < 2^31 (float) and |x| < 2^63 (double), which every phase satisfies.
// For an integral x (including -0.0) it returns x itself, so x - floor(x) is
// the same value std::floor would give.
[[gnu::always_inline]] inline float fastFloor(float x)
{
    const float t = static_cast<float>(static_cast<int32_t>(x));
    const float below = t - 1.0f;  // computed unconditionally, so loops vectorise
    return t > x ? below : (t == x ? x : t);
}

inline double fastFloor(double x)
{
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : (t == x ? x : t);
}
