/*
 * These tests drive the drum voice by itself, with inputs chosen so that the output reveals its
 * inner state: an impulse shows the delay, a ramp turns a read back into its delay, and a constant
 * shows the gain. The rotor phase is handed to renderVoice as a fixed value or as one value per
 * sample. Tests of fixed settings start from a settled voice, while the later ones change a setter
 * after reset() and check that rendering in blocks follows the moving glides. Most use the classic
 * design; the studio design joins where reads switch between whole samples and interpolation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/cabinet/DrumVoice.h"
#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "tests/support/VoiceRender.h"

namespace {

// Returns a voice whose glides already rest on the given values, because reset() comes after the
// setters; called before them, it would leave the glides still moving. With the default Doppler of
// 0 the delay is a whole number of samples.
DrumVoice<ClassicDesign> settled(float depth, float crosstalk, float micAngleTurns = 0.25f, float dopplerMs = 0.0f)
{
    DrumVoice<ClassicDesign> v;
    v.setDrumDepth(depth);
    v.setCrosstalk(crosstalk);
    v.setMicAngle(micAngleTurns);
    v.setDoppler(dopplerMs);
    v.reset();
    return v;
}

}  // namespace

TEST(DrumVoice, SetUpPerSampleRate)
{
    // The base delays are those HornVoiceTest expects of the horn, so both voices lag alike. Each
    // line length is the smallest power of two that holds the deepest read: at 48000 Hz that is 44
    // + 36 + 3 = 83 samples, hence 128.
    const struct {
        float rate, baseDelay;
        std::size_t line;
    } cases[] = {{22050, 22, 64},  {32000, 30, 64},  {44100, 41, 128},  {48000, 44, 128},
                 {88200, 80, 256}, {96000, 86, 256}, {176400, 157, 512}, {192000, 170, 512}};
    for (const auto& c : cases) {
        DrumVoice<ClassicDesign> v;
        v.setSampleRate(c.rate);
        EXPECT_EQ(v.baseDelay(), c.baseDelay) << c.rate;
        EXPECT_EQ(v.delayLine().length(), c.line) << c.rate;
        // The deepest read is the base delay plus the full 0.75 ms swing, with 3 samples to spare
        // for the interpolator's taps.
        EXPECT_LT(v.baseDelay() + c.rate * 0.00075f + 3, c.line) << c.rate;
    }
}

TEST(DrumVoice, NoDopplerMeansAWholeSampleDelay)
{
    DrumVoice<ClassicDesign> v = settled(0.0f, 0.0f);
    std::vector<float> impulse(100, 0.0f);
    impulse[0] = 1.0f;
    // The rotor turns during the render, yet with depth and Doppler at 0 the phase must leave no
    // trace: the impulse comes out once, at sample 44, with gain exactly 1.
    const Stereo s = renderVoice(v, impulse, turning(impulse.size(), 100));
    for (std::size_t n = 0; n < impulse.size(); ++n) {
        ASSERT_EQ(s.out1[n], n == 44 ? 1.0f : 0.0f) << n;
        ASSERT_EQ(s.out2[n], n == 44 ? 1.0f : 0.0f) << n;
    }
    // Whole delays read one sample: its neighbours, NaN, never reach the
    // output.
    v.reset();
    // The last output, sample 46, reads 46 - 44 = 2, the only 1 among the NaNs. An interpolator
    // would give the neighbours weight 0, but 0 * NaN is still NaN, so the read has to bypass it.
    std::vector<float> poisoned(47, 0.0f);
    poisoned[0] = poisoned[1] = poisoned[3] = NAN;
    poisoned[2] = 1.0f;
    const Stereo p = renderVoice(v, poisoned, 0.3f);
    EXPECT_EQ(p.out1[46], 1.0f);
    EXPECT_EQ(p.out2[46], 1.0f);
}

TEST(DrumVoice, DopplerSwingAtFullDepth)
{
    // At 0.75 ms the delay swings by 36 samples either side of 44: ramp input
    // turns the read back into its delay.
    DrumVoice<ClassicDesign> v = settled(0.0f, 0.0f, 0.5f, 1.0f);  // limited to 0.75 ms
    EXPECT_EQ(v.glide(DrumVoice<ClassicDesign>::kDoppler).target(), 0.75f);
    // The ramp must outlast the longest delay: at sample 119 a read 80 samples back lands on
    // sample 39, well inside it.
    const Stereo s = renderVoice(v, ramp(120, 0.01f), 0.75f);
    const float now = 0.01f * 119.0f;
    // Microphone 1 is faced, so its path is shortest, 44 - 36 = 8 samples; microphone 2 opposite
    // gets 44 + 36 = 80.
    EXPECT_NEAR((now - s.out1.back()) / 0.01f, 8.0f, 0.01f);
    EXPECT_NEAR((now - s.out2.back()) / 0.01f, 80.0f, 0.01f);
}

TEST(DrumVoice, DepthMicAngleAndCrosstalk)
{
    const struct {
        float depth, facedGain, awayGain;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        DrumVoice<ClassicDesign> v = settled(c.depth, 0.0f, 0.5f);
        // The constant input runs for 100 samples, past the 44-sample delay, so the last output is
        // the gain itself.
        const Stereo s = renderVoice(v, std::vector<float>(100, 1.0f), 0.75f);
        EXPECT_EQ(s.out1.back(), c.facedGain);
        EXPECT_EQ(s.out2.back(), c.awayGain);
    }
    std::vector<float> input(3000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(0.05f * static_cast<float>(n));
    const std::vector<float> phase = turning(input.size(), 1000);
    // A swing of 0 takes the whole-sample reads and 0.5 ms the interpolated ones, so the mixing is
    // checked behind both.
    for (float doppler : {0.0f, 0.5f}) {
        // At angle 0 the microphones coincide, so both outputs must be bit-equal whatever the
        // crosstalk.
        DrumVoice<ClassicDesign> mono = settled(0.4f, 0.3f, 0.0f, doppler);
        DrumVoice<ClassicDesign> separate = settled(0.4f, 0.0f, 0.25f, doppler);
        // Crosstalk x mixes as (own + x * other) / (1 + x), so at 1 both outputs are the plain
        // average of the two separate signals.
        DrumVoice<ClassicDesign> mixed = settled(0.4f, 1.0f, 0.25f, doppler);
        const Stereo m = renderVoice(mono, input, phase);
        const Stereo s = renderVoice(separate, input, phase);
        const Stereo k = renderVoice(mixed, input, phase);
        for (std::size_t n = 0; n < input.size(); ++n) {
            ASSERT_EQ(m.out1[n], m.out2[n]) << doppler;
            ASSERT_NEAR(k.out1[n], (s.out1[n] + s.out2[n]) / 2, 1e-6f) << doppler;
            ASSERT_NEAR(k.out2[n], (s.out1[n] + s.out2[n]) / 2, 1e-6f) << doppler;
        }
    }
    // Only what the numerics need is limited: the swing to the line's
    // reach, the crosstalk to a finite mix.
    DrumVoice<ClassicDesign> limits;
    // The limit is on the size of the swing: a negative value keeps its sign and merely reverses
    // the direction.
    limits.setDoppler(-1.0f);
    EXPECT_EQ(limits.glide(DrumVoice<ClassicDesign>::kDoppler).target(), -0.75f);
    limits.setCrosstalk(-0.5f);
    EXPECT_EQ(limits.glide(DrumVoice<ClassicDesign>::kCrosstalk).target(), 0.0f);
    limits.setDrumDepth(2.0f);
    EXPECT_EQ(limits.glide(DrumVoice<ClassicDesign>::kDepth).target(), 2.0f);
}

TEST(DrumVoice, EveryGlideMovesTheBlockPath)
{
    // Each value differs from what settled(0.4f, 0.3f) starts with, so every case sets a glide in
    // motion.
    const struct {
        void (DrumVoice<ClassicDesign>::*setter)(float);
        float value;
    } cases[] = {{&DrumVoice<ClassicDesign>::setDrumDepth, 1.0f},
                 {&DrumVoice<ClassicDesign>::setMicAngle, 0.1f},
                 {&DrumVoice<ClassicDesign>::setCrosstalk, 0.9f},
                 {&DrumVoice<ClassicDesign>::setDoppler, 0.75f}};
    // A glide added to the voice stops the build here until it gets a case of its own.
    static_assert(sizeof(cases) / sizeof(cases[0]) == DrumVoice<ClassicDesign>::kGlideCount, "one case per glide");
    std::vector<float> input(6000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(0.3f * static_cast<float>(n));
    const std::vector<float> phase = turning(input.size(), 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        expectGlideInChunks(settled(0.4f, 0.3f), c.setter, c.value, input, phase, 4000);
    }
}

TEST(DrumVoice, RestingFrameFollowsEveryChange)
{
    const struct {
        void (DrumVoice<ClassicDesign>::*setter)(float);
        float value;
    } cases[] = {{&DrumVoice<ClassicDesign>::setDrumDepth, 1.0f},
                 {&DrumVoice<ClassicDesign>::setMicAngle, 0.1f},
                 {&DrumVoice<ClassicDesign>::setCrosstalk, 0.9f},
                 {&DrumVoice<ClassicDesign>::setDoppler, 0.75f}};
    std::vector<float> input(24000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(0.3f * static_cast<float>(n));
    const std::vector<float> phase = turning(input.size(), 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // 14400 samples are 0.3 s at 48 kHz, time for the glide to come to rest, after which
        // values kept for the resting state must match the new setting.
        expectRestingFrameFollows(settled(0.4f, 0.3f), c.setter, c.value, input, phase, 14400);
    }
}

namespace {

// The Doppler swing glides to 0, ending on it inside a span, while the
// microphone angle keeps moving, and back: a moving span reads whole
// samples after the switch and interpolates before it, as stepping does.
template <class Design>
void expectReadsSwitchingLikeSteps()
{
    std::vector<float> input(24000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(0.3f * static_cast<float>(n));
    const std::vector<float> phase = turning(input.size(), 3000);
    // Each round glides to 0.5 - from: 0.5 ms falls to 0, then 0 rises to 0.5 ms.
    for (float from : {0.5f, 0.0f}) {
        SCOPED_TRACE(from);
        DrumVoice<Design> v;
        v.setDoppler(from);
        // Reset stands between the two setDoppler calls: it settles the start value, and the
        // second call then leaves a glide under way.
        v.reset();
        v.setDoppler(0.5f - from);
        v.setMicAngle(0.4f);
        expectChunkingsRenderTheSteppedBits(v, input, phase);
        DrumVoice<Design> through = v;
        renderVoice(through, input, phase);
        // Proves that the glide arrived within the render; otherwise the comparison above could
        // pass without ever meeting the switch.
        EXPECT_TRUE(through.glide(DrumVoice<Design>::kDoppler).atRest());
    }
}

}  // namespace

TEST(DrumVoice, ReadsSwitchingWhileGlidesMoveRenderTheSteppedBits)
{
    expectReadsSwitchingLikeSteps<ClassicDesign>();
    expectReadsSwitchingLikeSteps<StudioDesign>();
    // The studio's centre moves later for a wide horn: a radius gliding out
    // past the kernel's reach switches the reads from whole samples to
    // interpolated in the middle of a span, and back on the way in.
    std::vector<float> input(24000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(0.3f * static_cast<float>(n));
    const std::vector<float> phase = turning(input.size(), 3000);
    for (float from : {0.05f, 0.3f}) {
        SCOPED_TRACE(from);
        DrumVoice<StudioDesign> v;
        v.setHornRadius(from);
        v.reset();
        // The two radii add up to 0.35, so 0.05 glides out to 0.3 and 0.3 glides back to 0.05.
        v.setHornRadius(0.35f - from);
        expectChunkingsRenderTheSteppedBits(v, input, phase);
    }
}
