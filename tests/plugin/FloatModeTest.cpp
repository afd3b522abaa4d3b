#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"

// The caller's floating-point mode must survive every call, and run must
// flush subnormals for its own duration only, for each plug-in.

namespace {

// Subnormal input, loud enough settings that it would reach the outputs.
const float kTiny = std::numeric_limits<float>::denorm_min() * 1000.0f;

template <class Harness>
Harness& loud(Harness& h)
{
    h.control("level") = 12.0f;
    h.control("drumLevel") = 12.0f;
    h.activate();
    std::fill(h.input.begin(), h.input.begin() + 256, kTiny);
    return h;
}

bool anyNonzero(const std::vector<float>& v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != 0.0f)
            return true;
    return false;
}

// The same samples straight through the engine, in the caller's mode.
template <class Engine>
bool subnormalsSurviveOutsideRun()
{
    Engine e;
    e.setLevel(12.0f);
    e.setDrumLevel(12.0f);
    e.reset();
    std::vector<float> in(256, kTiny), o1(256), o2(256);
    const float* ins[1] = {in.data()};
    float* outs[2] = {o1.data(), o2.data()};
    e.process(ins, outs, 256);
    return anyNonzero(o1, 256);
}

template <class Kind>
class FloatMode : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(FloatMode, EveryPlugin, PluginNames);

}  // namespace

#if defined(__aarch64__)

namespace {

uint64_t readFpcr()
{
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
}

void writeFpcr(uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }

constexpr uint64_t kFz = uint64_t{1} << 24;
constexpr uint64_t kRoundingMask = uint64_t{3} << 22;
constexpr uint64_t kRoundTowardMinus = uint64_t{2} << 22;
constexpr uint64_t kDefaultNaN = uint64_t{1} << 25;

}  // namespace

TYPED_TEST(FloatMode, CallerFpcrIsRestoredExactly)
{
    typename TestFixture::Harness h;
    h.activate();
    const uint64_t original = readFpcr();
    const uint64_t modes[] = {
        original & ~kFz,
        original | kFz,
        (original & ~(kRoundingMask | kFz)) | kRoundTowardMinus,
        (original & ~kRoundingMask) | kRoundTowardMinus | kFz | kDefaultNaN,
    };
    for (uint64_t mode : modes) {
        writeFpcr(mode);
        const uint64_t before = readFpcr();
        h.run(256);
        const uint64_t after = readFpcr();
        writeFpcr(original);
        EXPECT_EQ(after, before) << std::hex << mode;
    }
}

TYPED_TEST(FloatMode, SubnormalsFlushInsideRunOnly)
{
    const uint64_t original = readFpcr();
    writeFpcr(original & ~kFz);
    typename TestFixture::Harness h;
    loud(h).run(256);
    const bool flushed = !anyNonzero(h.out1, 256) && !anyNonzero(h.out2, 256);
    const bool survive = subnormalsSurviveOutsideRun<typename TestFixture::Harness::Engine>();
    writeFpcr(original);
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(survive);
}

TYPED_TEST(FloatMode, ActivateLeavesFpcrAlone)
{
    typename TestFixture::Harness h;
    const uint64_t original = readFpcr();
    writeFpcr(original & ~kFz);
    const uint64_t before = readFpcr();
    h.activate();
    const uint64_t after = readFpcr();
    writeFpcr(original);
    EXPECT_EQ(after, before);
}

#elif defined(__x86_64__)
#include <xmmintrin.h>

TYPED_TEST(FloatMode, CallerMxcsrIsRestoredExactly)
{
    typename TestFixture::Harness h;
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

TYPED_TEST(FloatMode, SubnormalsFlushInsideRunOnly)
{
    const unsigned int original = _mm_getcsr();
    _mm_setcsr(original & ~0x8040u);
    typename TestFixture::Harness h;
    loud(h).run(256);
    const bool flushed = !anyNonzero(h.out1, 256) && !anyNonzero(h.out2, 256);
    const bool survive = subnormalsSurviveOutsideRun<typename TestFixture::Harness::Engine>();
    _mm_setcsr(original);
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(survive);
}

TYPED_TEST(FloatMode, ActivateLeavesTheModeAlone)
{
    typename TestFixture::Harness h;
    const unsigned int original = _mm_getcsr();
    _mm_setcsr(original & ~0x8040u);
    h.activate();
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, (original & ~0x8040u) & ~0x3Fu);
    _mm_setcsr(original);
}
#endif

// A host, or a library it loaded, may leave a directed rounding mode set.
// Every call of the plug-in rounds to nearest for its own work and hands the
// caller's mode back, so instantiate, activate and run under any mode give
// the bits they give under round to nearest: the recursive filters, the
// rotor phases and the set-up's coefficient designs would otherwise drift.
TYPED_TEST(FloatMode, TheCallersRoundingModeChangesNoSample)
{
    std::vector<float> input(4096);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = 0.4f * std::sin(0.0731f * static_cast<float>(n)) + 0.2f * std::sin(0.51f * static_cast<float>(n));
    const auto render = [&](int mode) {
        std::vector<float> left, right;
        EXPECT_EQ(std::fesetround(mode), 0);
        {
            typename TestFixture::Harness h(44100.0, 256);
            h.control("speed") = 2.0f;
            h.control("reflections") = 1.0f;
            h.control("angleFilter") = 0.6f;
            h.control("doppler") = 0.5f;
            h.control("level") = -3.0f;
            h.activate();
            h.render(input, left, right);
            EXPECT_EQ(std::fegetround(), mode) << "the caller's mode was not handed back";
        }
        std::fesetround(FE_TONEAREST);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const std::vector<float> nearest = render(FE_TONEAREST);
    const struct {
        int mode;
        const char* name;
    } modes[] = {{FE_DOWNWARD, "downward"}, {FE_UPWARD, "upward"}, {FE_TOWARDZERO, "toward zero"}};
    for (const auto& m : modes) {
        const std::vector<float> out = render(m.mode);
        ASSERT_EQ(out.size(), nearest.size());
        EXPECT_EQ(std::memcmp(out.data(), nearest.data(), out.size() * sizeof(float)), 0) << m.name;
    }
}
