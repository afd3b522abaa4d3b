// What a host sends is not always audio: a NaN, an infinity, or a finite
// sample so large that a filter would overflow. Such a sample plays as
// silence where it enters the cabinet, and nothing else changes: the
// instance sounds, bit for bit, as one that heard 0 in its place, glides and
// rotors where they would be anyway, whatever the host's block length, and
// no sample that reaches the host is other than a finite number, whatever
// the controls. Finite input up to the bound, however loud, is left to the
// formulas. Both plug-ins.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"

namespace {

constexpr uint32_t kBlock = 256;

struct Setting {
    const char* name;
    float value;
};

template <class Harness>
void applyAll(Harness& h, const std::vector<Setting>& settings)
{
    for (const Setting& s : settings)
        h.control(s.name) = s.value;
}

// Renders `signal` through a fresh instance with `settings` in blocks of
// `block` frames; both outputs, one after the other.
template <class Harness>
std::vector<float> renderBoth(const std::vector<Setting>& settings, const std::vector<float>& signal,
                              uint32_t block)
{
    Harness h(48000.0, block);
    applyAll(h, settings);
    h.activate();
    std::vector<float> out1, out2;
    h.render(signal, out1, out2, block);
    out1.insert(out1.end(), out2.begin(), out2.end());
    return out1;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kMax = std::numeric_limits<float>::max();

// Every feature on, both levels at their loudest, the microphones mixed.
const std::vector<Setting> kEverything = {{"speed", 2.0f},     {"reflections", 1.0f}, {"angleFilter", 1.0f},
                                          {"doppler", 0.75f},  {"level", 12.0f},      {"drumLevel", 12.0f},
                                          {"crosstalk", 1.0f}, {"radius", 0.3f},      {"hornFast", 16.0f}};

template <class Kind>
class NonFiniteInput : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(NonFiniteInput, EveryPlugin, PluginNames);

}  // namespace

TYPED_TEST(NonFiniteInput, ABadSamplePlaysAsSilenceAndChangesNothingElse)
{
    using Harness = typename TestFixture::Harness;
    const std::vector<Setting> plain = {{"speed", 2.0f}};
    const float bad[] = {kNaN, -kNaN, kInf, -kInf, kMax, -kMax, 3e38f, -3e38f, 1.5e38f, -1.5e38f, 0x1p122f};
    const std::vector<float> tone = sine(1500.0, 48000.0, 24 * kBlock, 0.5);
    for (const std::vector<Setting>* settings : {&plain, &kEverything})
        for (float value : bad)
            for (std::size_t position : {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{4 * kBlock + 255}}) {
                SCOPED_TRACE(::testing::Message() << value << " at " << position << " with "
                                                  << settings->size() << " settings");
                std::vector<float> hit = tone, silent = tone;
                hit[position] = value;
                silent[position] = 0.0f;
                const std::vector<float> a = renderBoth<Harness>(*settings, hit, kBlock);
                const std::vector<float> b = renderBoth<Harness>(*settings, silent, kBlock);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
            }
}

TYPED_TEST(NonFiniteInput, NoSampleReachingTheHostIsOtherThanAFiniteNumber)
{
    // Runs of the worst values between stretches of tone, at the host block
    // sizes that split the internal chunks every way, every feature on and
    // both levels at their loudest; also the loudest input admitted, 2^121,
    // which must pass every part without overflow.
    using Harness = typename TestFixture::Harness;
    const float worst[] = {1.5e38f, -1.5e38f, 3e38f, -3e38f, kMax, -kMax, kNaN, kInf, -kInf, 0x1p121f, -0x1p121f};
    std::vector<float> signal = sine(3000.0, 48000.0, 48000, 0.5);
    std::size_t at = 300;
    for (float value : worst)
        for (std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
            for (std::size_t n = 0; n < run && at < signal.size(); ++n)
                signal[at++] = (n % 2 == 0) ? value : -value;
            at += 1000;
        }
    ASSERT_LT(at, signal.size());
    for (uint32_t block : {1u, 64u, 128u, 129u, 4096u}) {
        SCOPED_TRACE(block);
        const std::vector<float> out = renderBoth<Harness>(kEverything, signal, block);
        double loudest = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out[n])) << "sample " << n % signal.size();
            loudest = std::max(loudest, std::fabs(static_cast<double>(out[n])));
        }
        EXPECT_GT(loudest, 1e36);  // the loudest admitted input was played, not silenced
    }
}

TYPED_TEST(NonFiniteInput, LoudFiniteInputFollowsTheFormulas)
{
    // The engine is linear in its signal, and scaling by a power of two is
    // exact in floating point, so as long as nothing overflows an input 2^k
    // times louder must give outputs exactly 2^k times louder. Spikes near the
    // top of the float range that the filters still carry must not be taken
    // for poison.
    std::vector<float> signal = sine(900.0, 48000.0, 16 * kBlock, 0.5);
    for (std::size_t n = 200; n < signal.size(); n += 611)
        signal[n] = n % 2 == 0 ? 1.0f : -1.0f;
    const std::vector<Setting> settings = {
        {"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}, {"doppler", 0.75f}};

    typename TestFixture::Harness reference;
    applyAll(reference, settings);
    reference.activate();
    std::vector<float> want1, want2;
    reference.render(signal, want1, want2, kBlock);

    for (int exponent : {20, 100, 120}) {
        const float scale = std::ldexp(1.0f, exponent);
        std::vector<float> loud = signal;
        for (float& v : loud)
            v *= scale;
        typename TestFixture::Harness h;
        applyAll(h, settings);
        h.activate();
        std::vector<float> got1, got2;
        h.render(loud, got1, got2, kBlock);
        for (std::size_t n = 0; n < signal.size(); ++n) {
            ASSERT_EQ(got1[n], want1[n] * scale) << exponent << " " << n;
            ASSERT_EQ(got2[n], want2[n] * scale) << exponent << " " << n;
        }
    }
}

TYPED_TEST(NonFiniteInput, OneNaNInAHugeBlockCostsOneSample)
{
    // One NaN early in a 65536-frame block costs that one sample: the whole
    // block sounds as if it had been 0.
    using Harness = typename TestFixture::Harness;
    constexpr uint32_t kFrames = 65536;
    constexpr uint32_t kBad = 1000;
    const std::vector<float> tone = sine(1500.0, 48000.0, kFrames, 0.5);
    const std::vector<Setting> settings = {{"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}};
    std::vector<float> hit = tone, silent = tone;
    hit[kBad] = kNaN;
    silent[kBad] = 0.0f;
    const std::vector<float> a = renderBoth<Harness>(settings, hit, kFrames);
    const std::vector<float> b = renderBoth<Harness>(settings, silent, kFrames);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    double energy = 0.0;
    for (std::size_t n = kBad; n < kBad + 1024; ++n)
        energy += a[n] * a[n];
    EXPECT_GT(energy, 10.0);  // sound on through the bad sample, not a dropout
}
