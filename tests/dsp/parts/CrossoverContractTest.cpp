#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/parts/BiquadCrossover.h"
#include "dsp/parts/TptCrossover.h"
#include "tests/support/Measure.h"

// What the engine asks of any crossover, whatever its technique: the drum
// takes the low band and the horn the high band, and the two together must
// pass the whole input (an all-pass), so a listener hears the cabinet's
// motion, not the split.

namespace {

struct Bands {
    std::vector<float> low, high, sum;
};

// The crossover as the engine drives it: its render over spans of at most
// 128 samples.
template <class X>
Bands render(X& x, const std::vector<float>& in, std::size_t span = 128)
{
    Bands b{std::vector<float>(in.size()), std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (std::size_t at = 0; at < in.size(); at += span) {
        const std::size_t n = std::min(span, in.size() - at);
        x.render(in.data() + at, b.low.data() + at, b.high.data() + at, n);
    }
    for (std::size_t i = 0; i < in.size(); ++i)
        b.sum[i] = b.low[i] + b.high[i];
    return b;
}

// A crossover set up as the plug-in does it, the rate first and then the
// control, with any glide toward the control over: 0.6 s of silence is 30
// time constants of a 20 ms glide, twice the 10 to 15 it takes to come to
// rest.
template <class X>
X settled(float rate, float corner)
{
    X x;
    x.setSampleRate(rate);
    x.setFrequency(corner);
    render(x, std::vector<float>(static_cast<std::size_t>(rate * 0.6f) + 1, 0.0f));
    if constexpr (requires { x.corner().atRest(); }) {
        EXPECT_TRUE(x.corner().atRest()) << rate << " Hz, corner " << corner;
    }
    return x;
}

double db(double amplitude) { return 20.0 * std::log10(amplitude); }

// The rates and corners every crossover is measured at: the common rates,
// and corners from a low split to a bright one.
struct Setting {
    float rate, corner;
};

std::vector<Setting> commonSettings()
{
    std::vector<Setting> s;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float corner : {200.0f, 800.0f, 2000.0f})
            s.push_back({rate, corner});
    return s;
}

// A tone of amplitude 1 through a settled crossover: the amplitudes of the
// low band, the high band and their sum, measured after 1/8 s.
struct Response {
    double low, high, sum;
};

template <class X>
Response toneResponse(const Setting& s, double hz)
{
    X x = settled<X>(s.rate, s.corner);
    const Bands b = render(x, sine(hz, s.rate, static_cast<std::size_t>(s.rate / 2)));
    const std::size_t settle = static_cast<std::size_t>(s.rate / 8);
    return {amplitudeAt(b.low, hz, s.rate, settle), amplitudeAt(b.high, hz, s.rate, settle),
            amplitudeAt(b.sum, hz, s.rate, settle)};
}

bool allFinite(const Bands& b)
{
    for (std::size_t i = 0; i < b.low.size(); ++i)
        if (!std::isfinite(b.low[i]) || !std::isfinite(b.high[i]))
            return false;
    return true;
}

template <class X>
class CrossoverContract : public ::testing::Test {};

// Every crossover a design names: the classic's and the studio's.
using Crossovers = ::testing::Types<BiquadCrossover, TptCrossover>;

struct CrossoverName {
    template <class X>
    static std::string GetName(int i)
    {
        if constexpr (std::is_same_v<X, BiquadCrossover>)
            return "BiquadCrossover";
        else if constexpr (std::is_same_v<X, TptCrossover>)
            return "TptCrossover";
        else
            return "Crossover" + std::to_string(i);
    }
};

}  // namespace

TYPED_TEST_SUITE(CrossoverContract, Crossovers, CrossoverName);

TYPED_TEST(CrossoverContract, TonesFarFromTheCornerGoToTheirOwnBand)
{
    // Fourth order: a Linkwitz-Riley band r times the corner away is down by
    // 1 + r^4, about 48 dB two octaves away and 62 dB at six times, while the
    // tone's own band is within 0.04 dB; the bilinear map only steepens the
    // low-pass toward Nyquist.
    for (const Setting& s : commonSettings()) {
        const struct {
            double hz;
            bool low;
            double otherBelowDb;
        } tones[] = {{s.corner / 4.0, true, -45.0},
                     {s.corner * 4.0, false, -45.0},
                     {s.corner * 6.0, false, -54.0},
                     {0.4 * s.rate, false, -54.0}};
        for (const auto& t : tones) {
            const Response r = toneResponse<TypeParam>(s, t.hz);
            const double own = t.low ? r.low : r.high;
            const double other = t.low ? r.high : r.low;
            EXPECT_NEAR(db(own), 0.0, 0.1) << s.rate << " Hz, corner " << s.corner << ", tone " << t.hz;
            EXPECT_LT(db(other), t.otherBelowDb) << s.rate << " Hz, corner " << s.corner << ", tone " << t.hz;
        }
        // Constant input: all of it in the low band, within 0.002 dB (single-
        // precision direct-form coefficients leave a biquad's DC gain about
        // 1e-4 off at a corner of 200 Hz), and none in the high band.
        TypeParam x = settled<TypeParam>(s.rate, s.corner);
        const Bands b = render(x, std::vector<float>(static_cast<std::size_t>(s.rate / 4), 0.75f));
        EXPECT_NEAR(b.low.back(), 0.75f, 0.75f * 2e-4f) << s.rate << " Hz, corner " << s.corner;
        EXPECT_NEAR(b.high.back(), 0.0f, 1e-5f) << s.rate << " Hz, corner " << s.corner;
    }
}

TYPED_TEST(CrossoverContract, LowPlusHighHasUnitMagnitudeAcrossTheBand)
{
    // |low + high| = 1 within 0.01 dB from three octaves below the corner to
    // 0.4 times the rate, through the corner and the octaves either side,
    // where the two bands' phases differ most.
    for (const Setting& s : commonSettings())
        for (double hz : {s.corner / 8.0, s.corner / 2.0, static_cast<double>(s.corner), s.corner * 2.0,
                          s.corner * 6.0, 0.4 * s.rate}) {
            const Response r = toneResponse<TypeParam>(s, hz);
            EXPECT_NEAR(db(r.sum), 0.0, 0.01) << s.rate << " Hz, corner " << s.corner << ", tone " << hz;
        }
}

TYPED_TEST(CrossoverContract, EachBandIsSixDecibelsDownAtTheCorner)
{
    // Linkwitz-Riley: each band is a squared Butterworth, |H|^2 = 1/2 at the
    // corner, so |H| = 1/2 (-6.02 dB), and the two are in phase there.
    for (const Setting& s : commonSettings()) {
        const Response r = toneResponse<TypeParam>(s, s.corner);
        EXPECT_NEAR(db(r.low), -6.02, 0.02) << s.rate << " Hz, corner " << s.corner;
        EXPECT_NEAR(db(r.high), -6.02, 0.02) << s.rate << " Hz, corner " << s.corner;
    }
}

TYPED_TEST(CrossoverContract, SpanLengthDoesNotChangeTheBits)
{
    // Both techniques pipeline their sections across lanes, one sample
    // behind; a span boundary, mid-glide or at rest, must hand that pipeline
    // on without a trace, or the host's block length would change the sound.
    // From 800 Hz to 2000 Hz: a glide, if the part glides, that comes to
    // rest after about 10 time constants (some 9400 samples), so the render
    // crosses from gliding to rest.
    const std::vector<float> in = sine(1234.5, 48000.0, 24000);
    auto start = [] {
        TypeParam x;
        x.setFrequency(2000.0f);
        return x;
    };
    TypeParam reference = start();
    const Bands whole = render(reference, in, in.size());
    for (std::size_t span : {1u, 2u, 3u, 31u, 64u, 128u}) {
        TypeParam x = start();
        const Bands b = render(x, in, span);
        EXPECT_EQ(std::memcmp(b.low.data(), whole.low.data(), in.size() * sizeof(float)), 0) << span;
        EXPECT_EQ(std::memcmp(b.high.data(), whole.high.data(), in.size() * sizeof(float)), 0) << span;
    }
}

TYPED_TEST(CrossoverContract, CornersAndRatesAtAndBeyondTheLimitsStillSplitIntoAnAllPass)
{
    // A corner below 10 Hz, above 0.45 times the rate, or not a frequency at
    // all is held at the nearest limit, from low rates to 192 kHz; what comes
    // out is still a stable split whose bands add up to an all-pass.
    for (float rate : {1000.0f, 8000.0f, 22050.0f, 44100.0f, 192000.0f})
        for (float corner : {-100.0f, 0.0f, 5.0f, 10.0f, 0.45f * rate, 0.5f * rate, 1e6f, INFINITY}) {
            for (double hz : {rate / 50.0, rate / 5.0}) {
                TypeParam x = settled<TypeParam>(rate, corner);
                const Bands b = render(x, sine(hz, rate, static_cast<std::size_t>(rate)));
                ASSERT_TRUE(allFinite(b)) << rate << " Hz, corner " << corner;
                EXPECT_TRUE(x.isFinite()) << rate << " Hz, corner " << corner;
                EXPECT_NEAR(db(amplitudeAt(b.sum, hz, rate, static_cast<std::size_t>(rate / 2))), 0.0, 0.05)
                    << rate << " Hz, corner " << corner << ", tone " << hz;
            }
        }
}

TYPED_TEST(CrossoverContract, RatesSoLowThatTheLimitsCrossStayStable)
{
    // A host may run a plug-in at any rate from 1 Hz. Below about 22 Hz the
    // 10 Hz floor of the corner lies above 0.45 times the rate: the corner
    // must still end below it, or the sections grow without bound.
    for (float rate : {1.0f, 2.0f, 16.0f, 22.0f})
        for (float corner : {0.0f, 5.0f, 10.0f, 800.0f}) {
            TypeParam x = settled<TypeParam>(rate, corner);
            const Bands b = render(x, sine(rate / 5.0, rate, 4096));
            EXPECT_TRUE(allFinite(b)) << rate << " Hz, corner " << corner;
            EXPECT_TRUE(x.isFinite()) << rate << " Hz, corner " << corner;
        }
}

TYPED_TEST(CrossoverContract, HugeAndSubnormalInputStaysFiniteAndInScale)
{
    // Single precision spans 1e-45 to 3e38. A tone at 1e30 must come out at
    // 1e30 (the split is linear; nothing squares the signal on the way), and
    // a tone in the subnormal range must stay finite and within the input's
    // scale; its level holds as far as its few significant bits allow (at
    // 1e-44 a sample is one of seven steps, so only the bound is checked).
    // The plug-in flushes subnormals to zero while it runs; a part must not
    // rely on it.
    const struct {
        double amplitude, levelToleranceDb;
    } cases[] = {{1e30, 0.01}, {-1e30, 0.01}, {1e-38, 0.01}, {1e-42, 1.0}, {1e-44, INFINITY}};
    for (const auto& c : cases) {
        TypeParam x = settled<TypeParam>(48000.0f, 800.0f);
        const Bands b = render(x, sine(1000.0, 48000.0, 24000, c.amplitude));
        ASSERT_TRUE(allFinite(b)) << c.amplitude;
        EXPECT_TRUE(x.isFinite()) << c.amplitude;
        if (std::isfinite(c.levelToleranceDb)) {
            EXPECT_NEAR(db(amplitudeAt(b.sum, 1000.0, 48000.0, 6000) / std::fabs(c.amplitude)), 0.0,
                        c.levelToleranceDb)
                << c.amplitude;
        }
        EXPECT_LE(peak(b.low, 0, b.low.size()), 2.0 * std::fabs(c.amplitude)) << c.amplitude;
        EXPECT_LE(peak(b.high, 0, b.high.size()), 2.0 * std::fabs(c.amplitude)) << c.amplitude;
    }
}

TYPED_TEST(CrossoverContract, NonFiniteInputIsSeenAndClearedAway)
{
    // The engine checks isFinite() after every chunk and clears the signal
    // when it fails. So whatever one sample does, at the start, inside or at
    // the very end of a span: a NaN or an infinity must show in isFinite();
    // so must any non-finite output a huge finite sample causes through an
    // overflow (inf - inf is NaN in the next step); and after clearSignal()
    // the part is finite and silence renders silence.
    const float spikes[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -3e38f, 1e30f};
    for (float spike : spikes)
        for (std::size_t at : {0u, 57u, 127u}) {
            TypeParam x = settled<TypeParam>(48000.0f, 800.0f);
            std::vector<float> in = sine(500.0, 48000.0, 128);
            in[at] = spike;
            const Bands b = render(x, in);
            if (!std::isfinite(spike)) {
                EXPECT_FALSE(x.isFinite()) << spike << " at " << at;
            }
            if (!allFinite(b)) {
                EXPECT_FALSE(x.isFinite()) << "non-finite output from " << spike << " at " << at;
            }
            if (spike == 1e30f) {
                EXPECT_TRUE(allFinite(b)) << spike << " at " << at;
                EXPECT_TRUE(x.isFinite()) << spike << " at " << at;
            }
            x.clearSignal();
            EXPECT_TRUE(x.isFinite()) << spike << " at " << at;
            const Bands silent = render(x, std::vector<float>(256, 0.0f));
            EXPECT_EQ(peak(silent.low, 0, 256), 0.0) << spike << " at " << at;
            EXPECT_EQ(peak(silent.high, 0, 256), 0.0) << spike << " at " << at;
        }
}
