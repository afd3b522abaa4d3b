#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

#include "dsp/parts/OnePoleHornFilters.h"
#include "dsp/parts/MatchedAngleFilter.h"
#include "dsp/parts/MatchedOnePole.h"
#include "tests/support/FrequencyAnalysis.h"

namespace {

// Magnitude in dB at `hz` of the impulse response of a filter run at `rate`
// (long enough for the response to die away).
std::vector<double> magnitudesDb(const std::function<float(float)>& filter, double rate,
                                 const std::vector<double>& hz)
{
    std::vector<float> h(1024);  // the slowest pole, at 192 kHz, has died away by then
    for (std::size_t n = 0; n < h.size(); ++n)
        h[n] = filter(n == 0 ? 1.0f : 0.0f);
    std::vector<double> db;
    for (double f : hz)
        db.push_back(20.0 * std::log10(std::abs(responseAt(h, f, rate))));
    return db;
}

// The widest spread of the magnitude between the four rates at any
// frequency of 1 to 16 kHz; `make` builds the filter for a rate.
double spreadDb(const std::function<std::function<float(float)>(double)>& make)
{
    return spreadOverRatesDb(
        [&](double rate, const std::vector<double>& hz) { return magnitudesDb(make(rate), rate, hz); });
}

// The classic design's filters, as its horn runs them.
std::function<float(float)> classicAngleFilter(double rate, double u)
{
    OnePoleAngleFilter f;
    f.setSampleRate(static_cast<float>(rate));
    const OnePoleAngleFilter::Coefficients c = f.coefficients(static_cast<float>(u));
    return [f, c](float x) mutable { return f.process(x, c); };
}

std::function<float(float)> classicReflectionFilter(double rate)
{
    OnePoleReflectionFilter f;
    f.setSampleRate(static_cast<float>(rate));
    return [f](float x) mutable { return f.process(x); };
}

}  // namespace

TEST(MatchedFilters, SideOnDarkeningAndReflectionsMeanTheSameAtEveryRate)
{
    const struct {
        const char* name;
        std::function<std::function<float(float)>(double)> studio, classic;
    } cases[] = {
        {"angle filter side-on",
         [](double rate) {
             MatchedAngleFilter f;
             f.setSampleRate(static_cast<float>(rate));
             const FirstOrderCoefficients c = f.coefficients(1.0f);
             return std::function<float(float)>([f, c](float x) mutable { return f.process(x, c); });
         },
         [](double rate) { return classicAngleFilter(rate, 1.0); }},
        {"reflections 4 kHz",
         [](double rate) {
             MatchedReflectionFilter f(4000.0f);
             f.setSampleRate(static_cast<float>(rate));
             return std::function<float(float)>([f](float x) mutable { return f.process(x); });
         },
         [](double rate) { return classicReflectionFilter(rate); }},
    };
    for (const auto& c : cases) {
        const double studio = spreadDb(c.studio);
        const double classic = spreadDb(c.classic);
        std::printf("%s: magnitudes 1-16 kHz at 44.1-192 kHz within %.3f dB (classic one-pole %.2f dB)\n", c.name,
                    studio, classic);
        EXPECT_LE(studio, 0.5) << c.name;
        EXPECT_GT(classic, 0.4) << c.name;  // the classic design's spread is what this test sees
    }
}

TEST(MatchedFilters, ReadItsLeadLaterTheReflectionFilterKeepsTheAnalogTiming)
{
    // Against 1 / (1 + j f / fc): once the lead is taken back, the phase is
    // the prototype's to within 1.1 us from 1 to 16 kHz; without it the
    // section is early by 2 (at 192 kHz) to 8 us (at 44.1 kHz).
    const std::vector<double> hz = trebleBandHz();
    for (double rate : kCommonRates) {
        MatchedReflectionFilter f(4000.0f);
        f.setSampleRate(static_cast<float>(rate));
        std::vector<float> h(1024);
        for (std::size_t n = 0; n < h.size(); ++n)
            h[n] = f.process(n == 0 ? 1.0f : 0.0f);
        double late = 0.0, early = 1.0;
        for (double f0 : hz) {
            const std::complex<double> response = responseAt(h, f0, rate);
            const double lead = std::arg(response / std::complex<double>(1.0, -f0 / 4000.0)) / (2.0 * M_PI * f0);
            late = std::max(late, std::fabs(lead - f.lead() / rate));
            early = std::min(early, lead);
        }
        std::printf("%.0f Hz: lead %.4f samples, %.3f us left; without it early by %.2f us or more\n", rate,
                    static_cast<double>(f.lead()), late * 1e6, early * 1e6);
        EXPECT_LT(late, 1.1e-6) << rate;
        EXPECT_GT(early, 1.5e-6) << rate;
        EXPECT_GT(f.lead(), 0.3f) << rate;
        EXPECT_LT(f.lead(), 0.45f) << rate;
    }
}

TEST(MatchedFilters, ResponsesFollowTheAnalogOnePole)
{
    // Between table entries as well as on them, at every rate.
    const std::vector<double> hz = trebleBandHz();
    for (double rate : kCommonRates) {
        MatchedAngleFilter angle;
        angle.setSampleRate(static_cast<float>(rate));
        for (double u : {2.0, 1.0, 0.6180339, 0.1}) {
            const FirstOrderCoefficients c = angle.coefficients(static_cast<float>(u));
            MatchedAngleFilter f = angle;
            const std::vector<double> m = magnitudesDb([&](float x) { return f.process(x, c); }, rate, hz);
            const double fc = MatchedAngleFilter::cutoffHz(u);
            for (std::size_t k = 0; k < hz.size(); ++k)
                ASSERT_NEAR(m[k], -10.0 * std::log10(1.0 + (hz[k] / fc) * (hz[k] / fc)), 0.2)
                    << rate << " u " << u << " " << hz[k];
        }
    }
}

TEST(MatchedFilters, AtFortyEightKilohertzTheDarkeningIsTheClassicOne)
{
    const std::vector<double> hz = trebleBandHz();
    MatchedAngleFilter angle;
    for (double u : {2.0, 1.0, 0.5}) {
        const FirstOrderCoefficients c = angle.coefficients(static_cast<float>(u));
        MatchedAngleFilter f = angle;
        const std::vector<double> studio = magnitudesDb([&](float x) { return f.process(x, c); }, 48000.0, hz);
        const std::vector<double> classic = magnitudesDb(classicAngleFilter(48000.0, u), 48000.0, hz);
        for (std::size_t k = 0; k < hz.size(); ++k)
            EXPECT_NEAR(studio[k], classic[k], 0.8) << "u " << u << " " << hz[k];
    }
}

TEST(MatchedFilters, OpenFacingTheMicrophoneAndUnityAtDc)
{
    MatchedAngleFilter angle;
    angle.setSampleRate(44100.0f);
    const FirstOrderCoefficients open = angle.coefficients(0.0f);
    for (float x : {0.3f, -1.0f, 1e-30f, 0.7f})
        EXPECT_EQ(angle.process(x, open), x);
    for (float u : {0.01f, 0.5f, 1.0f, 1.37f, 2.0f}) {
        const FirstOrderCoefficients c = angle.coefficients(u);
        EXPECT_NEAR((c.b0 + c.b1) / (1.0f + c.a1), 1.0f, 1e-5f) << u;
        EXPECT_LT(std::fabs(c.a1), 1.0f) << u;
    }
}

TEST(MatchedFilters, ClearSignalRecoversFromNonFiniteInput)
{
    MatchedAngleFilter angle;
    MatchedReflectionFilter reflections;
    const FirstOrderCoefficients c = angle.coefficients(1.5f);
    angle.process(NAN, c);
    reflections.process(INFINITY);
    EXPECT_FALSE(angle.isFinite());
    EXPECT_FALSE(reflections.isFinite());
    angle.clearSignal();
    reflections.clearSignal();
    EXPECT_TRUE(angle.isFinite());
    EXPECT_TRUE(reflections.isFinite());
    EXPECT_EQ(angle.process(0.0f, c), 0.0f);
    EXPECT_EQ(reflections.process(0.0f), 0.0f);
}

TEST(MatchedFilters, AngleFiltersAtOneRateShareTheTableTheirRateDesigns)
{
    // Every filter reads the coefficients of its own rate, however many
    // rates were asked for (past the shared ones a filter designs its own),
    // and filters at 48 kHz, the first rate of every filter, read one
    // table.
    std::vector<MatchedAngleFilter> filters(40);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const float rate = 40000.0f + 1000.0f * static_cast<float>(i % 20);
        filters[i].setSampleRate(rate);
        const MatchedAngleFilter::Table designed = MatchedAngleFilter::design(rate);
        for (int e = 0; e <= MatchedAngleFilter::kSegments; ++e) {
            const FirstOrderCoefficients& c = filters[i].table()[e];
            ASSERT_EQ(c.b0, designed[e].b0) << rate << " entry " << e;
            ASSERT_EQ(c.b1, designed[e].b1) << rate << " entry " << e;
            ASSERT_EQ(c.a1, designed[e].a1) << rate << " entry " << e;
        }
    }
    EXPECT_EQ(&filters[8].table(), &filters[28].table());
    EXPECT_NE(&filters[0].table(), &filters[8].table());
    // Back at a rate already set up, a filter reads that rate's table again.
    MatchedAngleFilter fresh, moved;
    moved.setSampleRate(44100.0f);
    moved.setSampleRate(48000.0f);
    EXPECT_EQ(&moved.table(), &fresh.table());
    EXPECT_EQ(&fresh.table(), &filters[8].table());
}
