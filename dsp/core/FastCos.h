#pragma once

#include <cmath>
#include <numbers>

#include "dsp/core/FastFloor.h"
#include "dsp/core/Physics.h"

struct CosPair {
    float cos;
    float cosMinusOne;
};

// Cosine of an angle in radians within [-pi, pi]. Near 0 the polynomial gives
// cos - 1 directly, which keeps full relative precision for the amplitude
// modulation (1 + h (cos - 1)); beyond pi/2 the angle is folded onto the inner
// half and the sign flipped. Always inlined, as are fastCos, fastFloor, the
// interpolators and the delay line's walks: the voices call them in loops
// that vectorise only around inlined code, and their many spans' instances
// would otherwise exhaust the inliner's budget.
[[gnu::always_inline]] inline CosPair fastCosOfAngle(float a)
{
    auto p = [](float u) {
        return -0.5f + u * (0.04166664f + u * (-0.0013888397f + u * (2.47609e-5f - u * 2.605e-7f)));
    };
    // Both halves computed and one chosen per angle, with no operation
    // under a condition, so that loops over many angles vectorise: the same
    // operations as two branches would do.
    const bool outer = std::fabs(a) > std::numbers::pi_v<float> / 2;
    const float folded = (a < 0.0f ? -std::numbers::pi_v<float> : std::numbers::pi_v<float>) - a;
    const float b = outer ? folded : a;
    const float u = b * b;
    const float t = u * p(u);
    const float c = outer ? -(1.0f + t) : t + 1.0f;
    const float cMinusOne = c - 1.0f;
    return {c, outer ? cMinusOne : t};
}

// Cosine of a phase in turns, any real value.
[[gnu::always_inline]] inline CosPair fastCos(float phase)
{
    const float w = phase - fastFloor(phase + 0.5f);
    return fastCosOfAngle(w * physics::radiansPerTurn<float>);
}
