// A NaN, an infinity or a sample so large that the filters overflow must not
// silence the instance for the rest of the performance: from the internal
// chunk after it, the plug-in sounds exactly as an instance that had heard
// silence instead, with glides and rotors where they would be anyway,
// whatever the host's block length. Finite input, however loud, is left to
// the formulas. Both plug-ins: each design's filters keep poison in memories
// of their own.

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
constexpr int kBlocksBefore = 4;  // of tone, then the block with the bad sample
constexpr int kBlocksAfter = 16;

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

// Runs one block of `signal` starting at `at` through the harness.
template <class Harness>
void runBlock(Harness& h, const std::vector<float>& signal, std::size_t at)
{
    std::copy(signal.begin() + at, signal.begin() + at + kBlock, h.input.begin());
    h.run(kBlock);
}

struct Case {
    float value;
    const std::vector<Setting>* settings;
    uint32_t position;  // within the block
};

// Runs a tone with `c.value` in block kBlocksBefore next to an instance that
// hears silence up to the end of the internal chunk that holds it and the
// same tone after it; from there on both must give the same bits.
template <class Harness>
void expectRecovery(const Case& c)
{
    SCOPED_TRACE(::testing::Message() << c.value << " at " << c.position << " with " << c.settings->size()
                                      << " settings");
    const std::size_t length = (kBlocksBefore + 1 + kBlocksAfter) * kBlock;
    const std::size_t bad = kBlocksBefore * kBlock + c.position;
    const std::size_t chunk = Harness::Engine::kChunk;
    const std::size_t recovered = (bad / chunk + 1) * chunk;
    const std::vector<float> tone = sine(1500.0, 48000.0, length, 0.5);
    std::vector<float> poisoned = tone;
    poisoned[bad] = c.value;
    std::vector<float> silenceThenTone = tone;
    std::fill(silenceThenTone.begin(), silenceThenTone.begin() + recovered, 0.0f);

    Harness hit;
    Harness quiet;
    for (Harness* h : {&hit, &quiet}) {
        applyAll(*h, *c.settings);
        h->activate();
    }
    std::vector<float> hit1, hit2, quiet1, quiet2;
    for (int b = 0; b < kBlocksBefore + 1 + kBlocksAfter; ++b) {
        // Controls move just before the bad block, so rotors brake and
        // glides run through it.
        if (b == kBlocksBefore)
            for (Harness* h : {&hit, &quiet}) {
                h->control("speed") = 0.0f;
                h->control("micAngle") = 30.0f;
                h->control("drumLevel") = 6.0f;
            }
        runBlock(hit, poisoned, b * kBlock);
        runBlock(quiet, silenceThenTone, b * kBlock);
        hit1.insert(hit1.end(), hit.out1.begin(), hit.out1.begin() + kBlock);
        hit2.insert(hit2.end(), hit.out2.begin(), hit.out2.begin() + kBlock);
        quiet1.insert(quiet1.end(), quiet.out1.begin(), quiet.out1.begin() + kBlock);
        quiet2.insert(quiet2.end(), quiet.out2.begin(), quiet.out2.begin() + kBlock);
    }
    const std::size_t rest = (length - recovered) * sizeof(float);
    ASSERT_EQ(std::memcmp(hit1.data() + recovered, quiet1.data() + recovered, rest), 0);
    ASSERT_EQ(std::memcmp(hit2.data() + recovered, quiet2.data() + recovered, rest), 0);
    double energy = 0.0;
    for (std::size_t n = recovered; n < length; ++n) {
        ASSERT_TRUE(std::isfinite(hit1[n]) && std::isfinite(hit2[n])) << n;
        energy += hit1[n] * hit1[n];
    }
    EXPECT_GT(energy, 1.0);  // the tone is heard again, not silence
    EXPECT_EQ(hit.engine().hornRotor.phase(), quiet.engine().hornRotor.phase());
    EXPECT_EQ(hit.engine().drumRotor.currentSpeed(), quiet.engine().drumRotor.currentSpeed());
    EXPECT_EQ(hit.engine().drumLevel().current(), quiet.engine().drumLevel().current());
}

template <class Kind>
class NonFiniteInput : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(NonFiniteInput, EveryPlugin, PluginNames);

}  // namespace

TYPED_TEST(NonFiniteInput, NextChunkSoundsAsAfterSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The second set turns on the horn's filters, whose memories hold poison
    // of their own, and gives the drum a moving delay.
    const std::vector<Setting> plain = {{"speed", 2.0f}};
    const std::vector<Setting> everything = {
        {"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}, {"doppler", 0.75f}, {"level", 12.0f}};

    // Finite samples poison a memory only where they overflow it, which
    // depends on the design. The classic crossover's biquads overflow at
    // 3e38; 1.5e38 passes them but overflows the sum of the reflection taps,
    // which then stays NaN in the reflection filter (at the start of a chunk
    // the taps read it within that chunk). The studio's crossover and
    // filters carry even the largest float with finite memories, so for it
    // such a sample is loud input, left to the formulas.
    std::vector<float> poison = {nan, -nan, inf, -inf};
    constexpr bool classic = std::is_same_v<TypeParam, ClassicKind>;
    if (classic)
        poison.insert(poison.end(), {3e38f, -3e38f});
    std::vector<Case> cases;
    for (const std::vector<Setting>* settings : {&plain, &everything})
        for (float value : poison)
            for (uint32_t position : {0u, 127u, 128u, kBlock - 1})
                cases.push_back({value, settings, position});
    if (classic) {
        cases.push_back({1.5e38f, &everything, 0});
        cases.push_back({-1.5e38f, &everything, 0});
    }
    for (const Case& c : cases)
        expectRecovery<typename TestFixture::Harness>(c);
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

TYPED_TEST(NonFiniteInput, OneNaNInAHugeBlockCostsAtMostAChunk)
{
    // One NaN early in a 65536-frame block: the chunk that holds it and the
    // delays of the cabinet fall silent (or invalid), then the tone is back
    // for the remaining 64000 frames, as after silence.
    constexpr uint32_t kFrames = 65536;
    constexpr uint32_t kBad = 1000;
    const std::vector<float> tone = sine(1500.0, 48000.0, kFrames, 0.5);
    const std::vector<Setting> settings = {{"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}};
    typename TestFixture::Harness h(48000.0, kFrames);
    constexpr std::size_t kChunk = TestFixture::Harness::Engine::kChunk;
    applyAll(h, settings);
    h.activate();
    std::copy(tone.begin(), tone.end(), h.input.begin());
    h.input[kBad] = std::numeric_limits<float>::quiet_NaN();
    h.run(kFrames);

    std::size_t lastDead = 0;
    for (std::size_t n = 0; n < kFrames; ++n)
        if (!std::isfinite(h.out1[n]) || !std::isfinite(h.out2[n]) || (h.out1[n] == 0.0f && h.out2[n] == 0.0f))
            lastDead = n;
    EXPECT_GE(lastDead, kBad);
    EXPECT_LT(lastDead, kBad + 2 * kChunk);
    // Sound in every later stretch of 1024 frames, not just a blip.
    for (std::size_t at = kBad + 2 * kChunk; at + 1024 <= kFrames; at += 1024) {
        double energy = 0.0;
        for (std::size_t n = at; n < at + 1024; ++n)
            energy += h.out1[n] * h.out1[n] + h.out2[n] * h.out2[n];
        ASSERT_GT(energy, 10.0) << at;
    }
}
