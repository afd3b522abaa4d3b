/*
 * Typed tests, compiled once for each engine in the EveryEngine list, check behaviour that must
 * not depend on the design. The level, microphone and crosstalk setters move the targets of
 * glides, so a test reads target() straight after a setter, calls reset() to settle the glides
 * before rendering, or renders without a reset to watch a glide at work. Sound goes through
 * renderEngine, except where a test calls process itself to choose the buffers or the frame count.
 * Silence and in-place output are compared exactly, measured tones against bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "tests/support/EveryPlugin.h"
#include "tests/support/Measure.h"
#include "tests/support/VoiceRender.h"

// What the engine does whatever its design: both designs of the bundle.

namespace {

// The parameter that arrives here is a whole engine: the tests construct TypeParam and call its
// setters directly.
template <class Design>
class Engine : public ::testing::Test {};
TYPED_TEST_SUITE(Engine, EveryEngine, EngineNames);

}  // namespace

TYPED_TEST(Engine, ConstructionStateIsTheDefaults)
{
    TypeParam e;
    EXPECT_EQ(e.level().target(), 1.0f);
    EXPECT_EQ(e.level().current(), 1.0f);
    EXPECT_FLOAT_EQ(e.drumLevel().current(), 0.39810717f);
    // 20 ms at 48 kHz: the one-pole's time constant, or the cascade's two
    // stages at half of it each.
    using Glide = std::remove_cvref_t<decltype(e.level())>;
    // One pole over 20 ms is exp(-1 / 960) = 0.99896, since 0.020 * 48000 = 960 samples; a stage
    // of 10 ms is exp(-1 / 480) = 0.99792.
    const float stage = std::is_same_v<Glide, CascadeGlide> ? 0.99791884f : 0.9989589f;
    EXPECT_NEAR(e.level().coefficient(), stage, 1e-7f);
    for (const Glide* s : {&e.hornVoice.glide(decltype(e.hornVoice)::kMicAngle), &e.drumVoice.glide(decltype(e.drumVoice)::kMicAngle)})
        EXPECT_EQ(s->current(), 0.25f);
    for (const Glide* s : {&e.hornVoice.glide(decltype(e.hornVoice)::kCrosstalk), &e.drumVoice.glide(decltype(e.drumVoice)::kCrosstalk)})
        EXPECT_EQ(s->current(), 0.3f);
    EXPECT_EQ(e.crossover.frequency(), 800.0f);
    EXPECT_EQ(e.hornVoice.delayLine().length(), 512u);
    EXPECT_EQ(e.drumVoice.delayLine().length(), 128u);
}

TYPED_TEST(Engine, LevelSettersMapDecibelsToGain)
{
    // The gain is 10^(dB / 20), so 12 dB gives 3.98, but from -60 dB down it is exactly 0. The row
    // at -59.9 dB pins the edge of that step: it still gives 0.00101.
    const struct {
        float db, gain;
    } cases[] = {{0.0f, 1.0f},   {-8.0f, 0.39810717f}, {12.0f, 3.9810717f}, {-60.0f, 0.0f},
                 {-61.0f, 0.0f}, {-59.9f, 0.0010115795f}, {-20.0f, 0.1f},   {6.0f, 1.9952623f}};
    for (const auto& c : cases) {
        TypeParam e;
        e.setLevel(c.db);
        e.setDrumLevel(c.db);
        EXPECT_FLOAT_EQ(e.level().target(), c.gain) << c.db;
        EXPECT_FLOAT_EQ(e.drumLevel().target(), c.gain) << c.db;
    }
    TypeParam e;
    e.setLevel(0.0f);
    EXPECT_EQ(e.level().target(), 1.0f);  // exactly
}

TYPED_TEST(Engine, MicAngleAndCrosstalkReachBothVoices)
{
    // The voices take the angle in turns, degrees / 360: 45 degrees become 0.125.
    const struct {
        float degrees, turns;
    } angles[] = {{90.0f, 0.25f}, {0.0f, 0.0f}, {180.0f, 0.5f}, {45.0f, 0.125f}};
    for (const auto& a : angles) {
        TypeParam e;
        e.setMicAngle(a.degrees);
        EXPECT_FLOAT_EQ(e.hornVoice.glide(decltype(e.hornVoice)::kMicAngle).target(), a.turns) << a.degrees;
        EXPECT_FLOAT_EQ(e.drumVoice.glide(decltype(e.drumVoice)::kMicAngle).target(), a.turns) << a.degrees;
    }
    const struct {
        float value, crosstalk;
    } mixes[] = {{1.0f, 1.0f}, {-1.0f, 0.0f}, {0.6f, 0.6f}};  // below 0, 1 / (1 + x) could divide by 0
    for (const auto& m : mixes) {
        TypeParam e;
        e.setCrosstalk(m.value);
        EXPECT_EQ(e.hornVoice.glide(decltype(e.hornVoice)::kCrosstalk).target(), m.crosstalk);
        EXPECT_EQ(e.drumVoice.glide(decltype(e.drumVoice)::kCrosstalk).target(), m.crosstalk);
    }
}

TYPED_TEST(Engine, SilenceGivesExactZeroAndZeroFramesChangeNothing)
{
    TypeParam e;
    e.setSpeed(2.0f);
    e.setDoppler(0.5f);
    e.setReflections(1.0f);
    e.setAngleFilter(1.0f);
    // Settles the settings above, so that the Doppler, reflection and angle filter paths are at
    // work from the first sample and must each keep zeros exactly zero.
    e.reset();
    const Stereo r = renderEngine(e, std::vector<float>(48000, 0.0f));
    for (std::size_t n = 0; n < r.out1.size(); ++n) {
        ASSERT_EQ(r.out1[n], 0.0f);
        ASSERT_EQ(r.out2[n], 0.0f);
    }
    TypeParam before = e;
    float untouched = 7.0f;
    float* out[2] = {&untouched, &untouched};
    // With no frames to render, process has no business reading the input, so a null channel
    // pointer must do.
    const float* in[1] = {nullptr};
    e.process(in, out, 0);
    EXPECT_EQ(untouched, 7.0f);
    EXPECT_EQ(e.hornRotor.phase(), before.hornRotor.phase());
    EXPECT_EQ(e.level().current(), before.level().current());
}

TYPED_TEST(Engine, LevelsGlideAndMute)
{
    const std::vector<float> input = sine(440.0, 48000.0, 48000);
    TypeParam e;
    // Fills the delay lines first, so that there is sound at the output when the level starts to
    // fall.
    renderEngine(e, std::vector<float>(input.begin(), input.begin() + 1000));
    e.setLevel(-60.0f);
    std::vector<float> rest(input.begin() + 1000, input.end());
    const Stereo r = renderEngine(e, rest);
    // The first sample of the block is one glide step, not the new gain.
    EXPECT_FLOAT_EQ(e.level().target(), 0.0f);
    EXPECT_NE(r.out1[0], 0.0f);
    // The glide has to land on 0, not just approach it: after 47000 samples, about 49 time
    // constants, a bare 20 ms one-pole would still hold a tiny non-zero gain.
    EXPECT_EQ(e.level().current(), 0.0f);
    EXPECT_EQ(r.out1.back(), 0.0f);
    EXPECT_EQ(r.out2.back(), 0.0f);

    // Without the drum only the horn remains: a bass tone vanishes.
    TypeParam noDrum;
    noDrum.setDrumLevel(-60.0f);
    // Without the reset the drum would fade out from its default level and be heard at the start
    // of the render.
    noDrum.reset();
    const Stereo bass = renderEngine(noDrum, sine(60.0, 48000.0, 24000));
    EXPECT_LT(amplitudeAt(bass.out1, 60.0, 48000.0, 4800), 1e-3);
    TypeParam withDrum;
    const Stereo full = renderEngine(withDrum, sine(60.0, 48000.0, 24000));
    EXPECT_GT(amplitudeAt(full.out1, 60.0, 48000.0, 4800), 0.2);
}

TYPED_TEST(Engine, LoudSettingsAreNotLimited)
{
    TypeParam e;
    // A 100 Hz tone lies far below the 800 Hz crossover and passes both gains, 3.98 * 3.98 = 15.8,
    // so a clamp at full scale would show in the peak.
    e.setLevel(12.0f);
    e.setDrumLevel(12.0f);
    e.reset();
    const Stereo r = renderEngine(e, sine(100.0, 48000.0, 9600));
    float peak = 0.0f;
    for (float v : r.out1)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 2.0f);
}

TYPED_TEST(Engine, InPlaceProcessingMatchesSeparateBuffers)
{
    std::vector<float> input = sine(1234.0, 48000.0, 4096);
    // Clicks on top of the tone make a misplaced or overwritten sample easy to tell from its
    // neighbours.
    for (std::size_t n = 0; n < input.size(); n += 97)
        input[n] += 0.5f;
    for (int which = 0; which < 2; ++which) {
        TypeParam a;
        TypeParam b;
        a.setSpeed(2.0f);
        b.setSpeed(2.0f);
        const Stereo separate = renderEngine(a, input);
        std::vector<float> shared = input;
        std::vector<float> other(input.size());
        const float* in[1] = {shared.data()};
        // Either output may share the input's buffer, so each takes its turn; writing one channel
        // must not spoil input that is still to be read.
        float* out[2] = {which == 0 ? shared.data() : other.data(), which == 0 ? other.data() : shared.data()};
        b.process(in, out, shared.size());
        const std::vector<float>& got1 = which == 0 ? shared : other;
        const std::vector<float>& got2 = which == 0 ? other : shared;
        // Compares bits, 4 bytes per float, so even a zero of the other sign would fail.
        EXPECT_EQ(std::memcmp(got1.data(), separate.out1.data(), 4 * input.size()), 0) << which;
        EXPECT_EQ(std::memcmp(got2.data(), separate.out2.data(), 4 * input.size()), 0) << which;
    }
}

TYPED_TEST(Engine, ResetClearsSignalStateButKeepsSettings)
{
    TypeParam e;
    e.setCrossover(1200.0f);
    e.setSpeed(2.0f);
    renderEngine(e, sine(300.0, 48000.0, 5000));
    e.reset();
    EXPECT_EQ(e.crossover.frequency(), 1200.0f);
    EXPECT_EQ(e.hornRotor.appliedMode(), RotorMode::Fast);
    // Reset puts the rotor straight at the speed of its mode instead of letting it run up again.
    EXPECT_EQ(e.hornRotor.currentSpeed(), e.hornRotor.fastSpeed());
    // 256 samples outlast the 44-sample base delay, so any tone left in a delay line would come
    // out here.
    const Stereo r = renderEngine(e, std::vector<float>(256, 0.0f));
    for (float v : r.out1)
        ASSERT_EQ(v, 0.0f);
}
