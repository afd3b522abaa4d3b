// A NaN, an infinity or a sample so large that the filters overflow must not
// silence the instance for the rest of the performance: from the block after
// it, the plug-in sounds exactly as an instance that had heard silence
// instead, with glides and rotors where they would be anyway. Finite input,
// however loud, is left to the formulas.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/Lv2Harness.h"
#include "tests/Measure.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int kBlocksBefore = 4;  // of tone, then the block with the bad sample
constexpr int kBlocksAfter = 16;

struct Setting {
    const char* name;
    float value;
};

void applyAll(Lv2Harness& h, const std::vector<Setting>& settings)
{
    for (const Setting& s : settings)
        h.control(s.name) = s.value;
}

// Runs one block of `signal` starting at `at` through the harness.
void runBlock(Lv2Harness& h, const std::vector<float>& signal, std::size_t at)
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
// hears silence up to the end of that block and the same tone after it.
void expectRecovery(const Case& c)
{
    SCOPED_TRACE(::testing::Message() << c.value << " at " << c.position << " with " << c.settings->size()
                                      << " settings");
    const std::size_t length = (kBlocksBefore + 1 + kBlocksAfter) * kBlock;
    const std::vector<float> tone = sine(1500.0, 48000.0, length, 0.5);
    std::vector<float> poisoned = tone;
    poisoned[kBlocksBefore * kBlock + c.position] = c.value;
    std::vector<float> silenceThenTone = tone;
    std::fill(silenceThenTone.begin(), silenceThenTone.begin() + (kBlocksBefore + 1) * kBlock, 0.0f);

    Lv2Harness hit;
    Lv2Harness quiet;
    for (Lv2Harness* h : {&hit, &quiet}) {
        applyAll(*h, *c.settings);
        h->activate();
    }
    for (int b = 0; b < kBlocksBefore; ++b) {
        runBlock(hit, poisoned, b * kBlock);
        runBlock(quiet, silenceThenTone, b * kBlock);
    }
    // Controls move just before the bad block, so rotors brake and glides run
    // through it.
    for (Lv2Harness* h : {&hit, &quiet}) {
        h->control("speed") = 0.0f;
        h->control("micAngle") = 30.0f;
        h->control("drumLevel") = 6.0f;
    }
    runBlock(hit, poisoned, kBlocksBefore * kBlock);
    runBlock(quiet, silenceThenTone, kBlocksBefore * kBlock);

    double energy = 0.0;
    for (int b = kBlocksBefore + 1; b < kBlocksBefore + 1 + kBlocksAfter; ++b) {
        runBlock(hit, poisoned, b * kBlock);
        runBlock(quiet, silenceThenTone, b * kBlock);
        ASSERT_EQ(std::memcmp(hit.out1.data(), quiet.out1.data(), kBlock * sizeof(float)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(hit.out2.data(), quiet.out2.data(), kBlock * sizeof(float)), 0) << "block " << b;
        for (uint32_t n = 0; n < kBlock; ++n) {
            ASSERT_TRUE(std::isfinite(hit.out1[n]) && std::isfinite(hit.out2[n])) << b << " " << n;
            energy += hit.out1[n] * hit.out1[n];
        }
    }
    EXPECT_GT(energy, 1.0);  // the tone is heard again, not silence
    EXPECT_EQ(hit.engine().hornRotor.phase, quiet.engine().hornRotor.phase);
    EXPECT_EQ(hit.engine().drumRotor.currentSpeed, quiet.engine().drumRotor.currentSpeed);
    EXPECT_EQ(hit.engine().drumLevel.current, quiet.engine().drumLevel.current);
}

}  // namespace

TEST(NonFiniteInput, NextBlockSoundsAsAfterSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The second set turns on the horn's filters, whose memories hold poison
    // of their own, and gives the drum a moving delay.
    const std::vector<Setting> plain = {{"speed", 2.0f}};
    const std::vector<Setting> everything = {
        {"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}, {"doppler", 0.75f}, {"level", 12.0f}};

    std::vector<Case> cases;
    for (const std::vector<Setting>* settings : {&plain, &everything})
        for (float value : {nan, -nan, inf, -inf, 3e38f, -3e38f})  // 3e38 overflows the crossover
            for (uint32_t position : {0u, kBlock / 2, kBlock - 1})
                cases.push_back({value, settings, position});
    // 1.5e38 passes the crossover but overflows the sum of the reflection
    // taps, which then stays NaN in the reflection filter. All taps read it
    // within the block when it comes first.
    cases.push_back({1.5e38f, &everything, 0});
    cases.push_back({-1.5e38f, &everything, 0});
    for (const Case& c : cases)
        expectRecovery(c);
}

TEST(NonFiniteInput, LoudFiniteInputFollowsTheFormulas)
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

    Lv2Harness reference;
    applyAll(reference, settings);
    reference.activate();
    std::vector<float> want1, want2;
    reference.render(signal, want1, want2, kBlock);

    for (int exponent : {20, 100, 120}) {
        const float scale = std::ldexp(1.0f, exponent);
        std::vector<float> loud = signal;
        for (float& v : loud)
            v *= scale;
        Lv2Harness h;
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
