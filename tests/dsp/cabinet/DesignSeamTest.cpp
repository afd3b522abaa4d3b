// A design that swaps one part, the horn's interpolator, for a linear one:
// the horn voice and the whole engine build on it, and the swapped part is
// what the shipped path hears.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/cabinet/Design.h"
#include "dsp/designs/ClassicDesign.h"
#include "dsp/designs/StudioDesign.h"
#include "tests/support/Measure.h"
#include "tests/support/VoiceRender.h"

namespace {

struct LinearInterpolator {
    static constexpr int kNewer = 0;
    static constexpr int kOlder = 1;
    static constexpr int kTaps = kNewer + 1 + kOlder;
    static constexpr bool kInPlace = true;
    void setSampleRate(float) {}
    using Phase = float;
    float phase(float t) const { return t; }
    float interpolate(const float* x, std::ptrdiff_t stride, float t) const { return x[0] + t * (x[stride] - x[0]); }
};

struct LinearHornDesign : ClassicDesign {
    using Interpolator = LinearInterpolator;
};
static_assert(CabinetDesign<LinearHornDesign>);

// Designs the cabinet must refuse: a slot missing, or a part whose shape
// the voices or the engine's recovery would misuse.
struct WithoutReflectionFilter {
    using Crossover = BiquadCrossover;
    using Interpolator = CubicInterpolator;
    using DrumInterpolator = CubicInterpolator;
    using AngleFilter = OnePoleAngleFilter;
};
struct MiscountedInterpolator : CubicInterpolator {
    static constexpr int kTaps = 3;  // the line would copy one tap short
};
struct WithMiscountedInterpolator : ClassicDesign {
    using DrumInterpolator = MiscountedInterpolator;
};
struct AngleFilterWithoutPass {
    struct Coefficients {
        float alpha;
    };
    void setSampleRate(float) {}
    void reset() {}
    void clearSignal() {}
    bool isFinite() const { return true; }
    Coefficients coefficients(float) const { return {1.0f}; }
    float process(float x, Coefficients) { return x; }
};
struct WithAngleFilterWithoutPass : ClassicDesign {
    using AngleFilter = AngleFilterWithoutPass;
};
struct CrossoverWithoutFiniteCheck {
    void setSampleRate(float) {}
    void setFrequency(float) {}
    void reset() {}
    void clearSignal() {}
    void render(const float*, float*, float*, std::size_t) {}
};
struct WithCrossoverWithoutFiniteCheck : ClassicDesign {
    using Crossover = CrossoverWithoutFiniteCheck;
};
struct WithInterpolatorAsReflectionFilter : ClassicDesign {
    using ReflectionFilter = CubicInterpolator;
};
static_assert(!CabinetDesign<WithoutReflectionFilter>);
static_assert(!CabinetDesign<WithMiscountedInterpolator>);
static_assert(!CabinetDesign<WithAngleFilterWithoutPass>);
static_assert(!CabinetDesign<WithCrossoverWithoutFiniteCheck>);
static_assert(!CabinetDesign<WithInterpolatorAsReflectionFilter>);
// Each refused part is refused for its one fault: mended, it fills its slot.
struct AngleFilterMended : AngleFilterWithoutPass {
    float pass(float x) { return x; }
};
struct CrossoverMended : CrossoverWithoutFiniteCheck {
    bool isFinite() const { return true; }
};
static_assert(AngleFilterSlot<AngleFilterMended> && CrossoverSlot<CrossoverMended> &&
              InterpolatorSlot<CubicInterpolator> && ReflectionFilterSlot<OnePoleReflectionFilter>);

// A stage before the crossover with a memory of its own: the input one
// sample late, inverted. Failing, its numerics break on one input value: the
// sample 0.25 leaves NaN in its memory, as an overflowing part would.
template <bool Failing>
struct LateInvertedInputOf {
    float rate = 0.0f;  // as last set up
    float memory = 0.0f;
    void setSampleRate(float r) { rate = r; }
    void reset() { memory = 0.0f; }
    void clearSignal() { memory = 0.0f; }
    bool isFinite() const { return std::isfinite(memory); }
    void render(const float* in, float* out, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = -memory;
            memory = Failing && in[i] == 0.25f ? NAN : in[i];
        }
    }
};
using LateInvertedInput = LateInvertedInputOf<false>;
using FailingLateInvertedInput = LateInvertedInputOf<true>;

// A stage after the mix that puts the dry input on both microphones.
struct DryOutput {
    float rate = 0.0f;
    void setSampleRate(float r) { rate = r; }
    void reset() {}
    void clearSignal() {}
    bool isFinite() const { return true; }
    void render(const float* dry, float* out1, float* out2, std::size_t n)
    {
        std::copy(dry, dry + n, out1);
        std::copy(dry, dry + n, out2);
    }
};

struct WithInputStage : ClassicDesign {
    using InputStage = LateInvertedInput;
};
struct WithFailingInputStage : ClassicDesign {
    using InputStage = FailingLateInvertedInput;
};
struct WithBothStages : ClassicDesign {
    using InputStage = LateInvertedInput;
    using OutputStage = DryOutput;
};
struct WithMonoOutputStage : ClassicDesign {
    using OutputStage = LateInvertedInput;  // renders one signal, not the microphone pair
};
static_assert(CabinetDesign<WithInputStage> && CabinetDesign<WithBothStages>);
static_assert(!CabinetDesign<WithMonoOutputStage>);
static_assert(!ClassicEngine::kHasInputStage && !ClassicEngine::kHasOutputStage);
static_assert(CabinetEngine<WithBothStages>::kHasInputStage && CabinetEngine<WithBothStages>::kHasOutputStage);

// Magnitude at w radians per sample of a read at fraction t between the
// taps (weights[j] on the sample at delay k - newer + j).
double response(const std::vector<double>& weights, int newer, double t, double w)
{
    double re = 0.0, im = 0.0;
    for (std::size_t j = 0; j < weights.size(); ++j) {
        const double d = static_cast<double>(static_cast<int>(j) - newer) - t;
        re += weights[j] * std::cos(w * d);
        im -= weights[j] * std::sin(w * d);
    }
    return std::sqrt(re * re + im * im);
}

// The horn at a standing phase reads one fixed fractional delay; returns
// microphone 1's gain at `hz` and the fraction of that delay.
template <class Design>
double standingGain(double hz, double& fraction)
{
    HornVoice<Design> v;
    v.setMicAngle(0.0f);
    v.setCrosstalk(0.0f);
    v.setHornDepth(0.0f);
    v.setRadius(0.075f);
    v.reset();
    const Stereo s = renderVoice(v, sine(hz, 48000.0, 24000), 0.0f);
    const float excursion = 48000.0f * 0.002915452f * 0.075f;
    const float delay = v.baseDelay() - excursion;  // cos 0 = 1
    fraction = delay - std::floor(delay);
    return amplitudeAt(s.out1, hz, 48000.0, 1000);
}

// The weights an interpolator gives its taps at fraction t, read back
// through interpolate itself with one unit sample at a time.
template <class Interpolator>
std::vector<double> weightsOf(float t)
{
    Interpolator read;
    read.setSampleRate(48000.0f);
    std::vector<double> weights;
    for (int j = 0; j < Interpolator::kTaps; ++j) {
        std::vector<float> x(Interpolator::kTaps, 0.0f);
        x[j] = 1.0f;
        weights.push_back(read.interpolate(x.data(), 1, t));
    }
    return weights;
}

template <class Design>
class EachDesign : public ::testing::Test {};
using Designs = ::testing::Types<ClassicDesign, LinearHornDesign, StudioDesign>;
struct DesignNames {
    template <class Design>
    static std::string GetName(int)
    {
        return std::is_same_v<Design, ClassicDesign> ? "classic" : std::is_same_v<Design, StudioDesign> ? "studio" : "linear";
    }
};
TYPED_TEST_SUITE(EachDesign, Designs, DesignNames);

}  // namespace

// Whatever the design, a standing horn (its filters off) is its own
// interpolator at the fraction of its delay: its gain at a high tone is that
// interpolator's response there, from 3 kHz up to where they part most.
TYPED_TEST(EachDesign, StandingHornIsItsInterpolator)
{
    using Interpolator = typename TypeParam::Interpolator;
    for (double hz : {3000.0, 12000.0, 16000.0}) {
        double t = 0.0;
        const double gain = standingGain<TypeParam>(hz, t);
        ASSERT_NEAR(t, 0.5, 0.3) << "a fraction at which the reads differ";
        const std::vector<double> weights = weightsOf<Interpolator>(static_cast<float>(t));
        EXPECT_NEAR(gain, response(weights, Interpolator::kNewer, t, 2 * M_PI * hz / 48000.0), 2e-3) << hz;
    }
}

TEST(DesignSeam, SwappedInterpolatorIsWhatTheHornPlays)
{
    // At a half-sample delay linear interpolation is a two-tap average,
    // -3 dB at a quarter of the rate, while Catmull-Rom stays much nearer 1.
    const double hz = 12000.0, w = 2 * M_PI * hz / 48000.0;
    double tLinear = 0.0, tCubic = 0.0;
    const double linear = standingGain<LinearHornDesign>(hz, tLinear);
    const double cubic = standingGain<ClassicDesign>(hz, tCubic);
    ASSERT_EQ(tLinear, tCubic);
    ASSERT_NEAR(tLinear, 0.5, 0.01);
    const double t = tLinear;
    EXPECT_NEAR(linear, response({1 - t, t}, 0, t, w), 2e-3);
    const std::vector<double> catmullRom = {
        -0.5 * t + t * t - 0.5 * t * t * t, 1 - 2.5 * t * t + 1.5 * t * t * t,
        0.5 * t + 2 * t * t - 1.5 * t * t * t, -0.5 * t * t + 0.5 * t * t * t};
    EXPECT_NEAR(cubic, response(catmullRom, 1, t, w), 2e-3);
    EXPECT_LT(linear, 0.75);
    EXPECT_GT(cubic, 0.85);
}

TEST(DesignSeam, EngineOnAnotherDesignDullsOnlyTheTreble)
{
    // The whole engine on the swapped design, the rotors turning: a bass
    // tone, where both reads of a smooth signal agree, sounds the same; a
    // high tone comes out duller through the linear reads.
    const struct {
        double hz;
        double lowest, highest;  // bounds of the swapped / classic amplitude ratio
    } cases[] = {{60.0, 0.999, 1.001}, {9000.0, 0.6, 0.95}};
    for (const auto& c : cases) {
        const std::vector<float> input = sine(c.hz, 48000.0, 48000);
        CabinetEngine<LinearHornDesign> swapped;
        ClassicEngine classic;
        const Stereo a = renderEngine(swapped, input);
        const Stereo b = renderEngine(classic, input);
        const double ratio = amplitudeAt(a.out1, c.hz, 48000.0, 4800) / amplitudeAt(b.out1, c.hz, 48000.0, 4800);
        EXPECT_GT(ratio, c.lowest) << c.hz;
        EXPECT_LT(ratio, c.highest) << c.hz;
    }
}

TEST(DesignSeam, InputStageFeedsTheCrossover)
{
    // The cabinet is linear in its signal and negation is exact in floating
    // point: behind the late, inverted input stage the engine plays exactly
    // the negated classic engine on the input one sample late.
    const std::vector<float> input = sine(1500.0, 48000.0, 4000);
    std::vector<float> late(input.size(), 0.0f);
    std::copy(input.begin(), input.end() - 1, late.begin() + 1);
    CabinetEngine<WithInputStage> staged;
    ClassicEngine classic;
    staged.setSpeed(2.0f);
    classic.setSpeed(2.0f);
    const Stereo a = renderEngine(staged, input);
    const Stereo b = renderEngine(classic, late);
    for (std::size_t n = 0; n < input.size(); ++n) {
        ASSERT_EQ(a.out1[n], -b.out1[n]) << n;
        ASSERT_EQ(a.out2[n], -b.out2[n]) << n;
    }
    EXPECT_GT(amplitudeAt(a.out1, 1500.0, 48000.0, 2000), 0.1);
}

TEST(DesignSeam, OutputStageHearsTheDryInputInPlace)
{
    // The input buffer is output 1: the mix overwrites it, and the output
    // stage must still hear the input.
    const std::vector<float> input = sine(440.0, 48000.0, 1000);
    CabinetEngine<WithBothStages> e;
    std::vector<float> shared = input, other(input.size());
    const float* in[1] = {shared.data()};
    float* out[2] = {shared.data(), other.data()};
    e.process(in, out, shared.size());
    EXPECT_EQ(shared, input);
    EXPECT_EQ(other, input);
}

TEST(DesignSeam, StagesAreSetUpResetAndRecoveredWithTheCabinet)
{
    CabinetEngine<WithBothStages> both;
    both.setSampleRate(44100.0f);
    EXPECT_EQ(both.inputStage.rate, 44100.0f);
    EXPECT_EQ(both.outputStage.rate, 44100.0f);
    renderEngine(both, std::vector<float>(10, 0.5f));
    EXPECT_EQ(both.inputStage.memory, 0.5f);
    both.reset();
    EXPECT_EQ(both.inputStage.memory, 0.0f);

    // Input is admitted finite, so only a part's own numerics can leave a
    // memory non-finite: here the stage's, on the last sample of the first
    // chunk, where nothing else sees it within that chunk. Recovery must
    // find it there and clear it: from the next chunk on, silence in is
    // exact silence out.
    std::vector<float> input = sine(700.0, 48000.0, 1024, 0.2);
    input[ClassicEngine::kChunk - 1] = 0.25f;
    std::fill(input.begin() + ClassicEngine::kChunk, input.end(), 0.0f);
    CabinetEngine<WithFailingInputStage> e;
    const Stereo s = renderEngine(e, input);
    EXPECT_TRUE(e.inputStage.isFinite());
    for (std::size_t n = ClassicEngine::kChunk; n < input.size(); ++n) {
        ASSERT_EQ(s.out1[n], 0.0f) << n;
        ASSERT_EQ(s.out2[n], 0.0f) << n;
    }
}

// In host blocks shorter than a chunk the memories are looked at once a
// chunk's worth of samples has passed, so a fault is cleared within two
// chunks of it, however the blocks fall.
TEST(DesignSeam, RecoveryComesWithinTwoChunksAtAnyBlockLength)
{
    constexpr std::size_t chunk = ClassicEngine::kChunk;
    std::vector<float> input = sine(700.0, 48000.0, 8 * chunk, 0.2);
    input[chunk + 5] = 0.25f;
    std::fill(input.begin() + chunk + 6, input.end(), 0.0f);
    for (std::size_t block : {std::size_t{1}, std::size_t{16}, std::size_t{100}, chunk + 1}) {
        CabinetEngine<WithFailingInputStage> e;
        Stereo s{std::vector<float>(input.size()), std::vector<float>(input.size())};
        for (std::size_t at = 0; at < input.size(); at += block) {
            const std::size_t n = std::min(block, input.size() - at);
            const float* in[1] = {input.data() + at};
            float* out[2] = {s.out1.data() + at, s.out2.data() + at};
            e.process(in, out, n);
        }
        EXPECT_TRUE(e.crossover.isFinite()) << block;
        for (std::size_t n = 3 * chunk + 6; n < input.size(); ++n) {
            ASSERT_EQ(s.out1[n], 0.0f) << block << " " << n;
            ASSERT_EQ(s.out2[n], 0.0f) << block << " " << n;
        }
    }
}
