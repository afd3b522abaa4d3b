#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/Lv2Harness.h"

#if defined(__x86_64__)
#include <xmmintrin.h>

TEST(FloatMode, CallerMxcsrIsRestoredExactly)
{
    Lv2Harness h;
    h.activate();
    const unsigned int original = _mm_getcsr();
    const unsigned int modes[] = {
        original & ~0x8040u,                       // flush-to-zero off
        original | 0x8040u,                        // already on
        (original & ~0x6000u) | 0x2000u,           // round toward minus infinity
        (original & ~0x6000u) | 0x6000u | 0x8000u, // toward zero, FTZ without DAZ
    };
    for (unsigned int mode : modes) {
        _mm_setcsr(mode);
        h.run(256);
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(original);
        // Exception flags (bits 0-5) may be raised by the arithmetic; the
        // control bits must be the caller's.
        EXPECT_EQ(after & ~0x3Fu, mode & ~0x3Fu);
    }
}

TEST(FloatMode, SubnormalsFlushInsideRunOnly)
{
    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    Lv2Harness h;
    h.control("level") = 12.0f;
    h.control("drumLevel") = 12.0f;
    h.activate();
    std::fill(h.input.begin(), h.input.begin() + 256, tiny);
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
    h.run(256);
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(h.out1[n], 0.0f) << n;
        ASSERT_EQ(h.out2[n], 0.0f) << n;
    }
    // The same samples straight through the engine, outside run, do not flush.
    RotaryEngine e;
    e.setLevel(12.0f);
    e.setDrumLevel(12.0f);
    e.reset();
    std::vector<float> o1(256), o2(256);
    const float* in[1] = {h.input.data()};
    float* out[2] = {o1.data(), o2.data()};
    e.process(in, out, 256);
    bool nonzero = false;
    for (float v : o1)
        nonzero = nonzero || v != 0.0f;
    EXPECT_TRUE(nonzero);
}

TEST(FloatMode, ActivateLeavesTheModeAlone)
{
    Lv2Harness h;
    const unsigned int original = _mm_getcsr();
    _mm_setcsr(original & ~0x8040u);
    h.activate();
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, (original & ~0x8040u) & ~0x3Fu);
    _mm_setcsr(original);
}
#endif
