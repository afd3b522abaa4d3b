// The studio horn's read, measured on audio rendered through the studio
// plug-in's LV2 descriptor: a flat top octave that does not depend on the
// rate, and no spurs from the moving read up to 0.4 of the rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/Physics.h"
#include "tests/support/DopplerRead.h"
#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"
#include "tests/support/QuietSettings.h"

namespace {


constexpr double kAmplitude = 0.5;


// Both outputs and the horn rotor's phase at every sample (turns).
struct Rendered {
    std::vector<double> out[2];
    std::vector<double> hornPhase;
};

template <class Kind>
Rendered render(double rate, const Settings& settings, const std::vector<float>& input, uint32_t block = 256)
{
    Lv2HarnessOf<Kind> h(rate, block);
    h.apply(settings);
    h.activate();
    Rendered r;
    h.play(input, block, [](std::size_t) {}, [&](std::size_t, uint32_t n) {
        r.out[0].insert(r.out[0].end(), h.out1.begin(), h.out1.begin() + n);
        r.out[1].insert(r.out[1].end(), h.out2.begin(), h.out2.begin() + n);
        const Rotor& rotor = h.engine().hornRotor;
        for (uint32_t i = 0; i < n; ++i) {
            const double p = rotor.phase() - (n - 1 - i) * rotor.currentSpeed() / rate;
            r.hornPhase.push_back(p - std::floor(p));
        }
    });
    return r;
}

template <class Kind>
Rendered impulseResponse(double rate, const Settings& settings, double seconds = 0.1)
{
    std::vector<float> impulse(static_cast<std::size_t>(rate * seconds), 0.0f);
    impulse[0] = 1.0f;
    return render<Kind>(rate, settings, impulse, 1024);
}

double magnitudeDb(const std::vector<double>& h, double hz, double rate)
{
    return 20.0 * std::log10(std::abs(responseAt(h, hz, rate)));
}

void report(const std::string& what, double value, double limit)
{
    std::printf("%s: %.3f (limit %.2f)\n", what.c_str(), value, limit);
    EXPECT_LE(value, limit) << what;
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char s[200];
    std::snprintf(s, sizeof s, pattern, a, b, c, d);
    return s;
}

// --- 1. The top octave -------------------------------------------------------

// The largest departure over 1 to 18 kHz from the 1 kHz value, in dB.
double topOctaveDepartureDb(double rate, float parkDegrees)
{
    const Rendered r = impulseResponse<StudioKind>(
        rate, quietFullDrum({{"crossover", 200.0f}, {"hornStopAngle", parkDegrees}}));
    const double reference = magnitudeDb(r.out[0], 1000.0, rate);
    double worst = 0.0;
    for (double f = 1000.0; f <= 18000.0; f += 250.0)
        worst = std::max(worst, std::fabs(magnitudeDb(r.out[0], f, rate) - reference));
    return worst;
}

// --- 2. Spurs from the moving read ----------------------------------------------


constexpr std::size_t kOnset = 2048;           // the crossover's response to the onset, left out
constexpr std::size_t kSpectrumLength = 16384;  // under 3 Hz per bin

// The widest, fastest horn in Fast from activation, every other control at
// its default.
double fastHornSpurDbc(double rate, double toneHz)
{
    const float radius = 0.3f;
    const std::vector<float> in = sine(toneHz, rate, kOnset + kSpectrumLength, kAmplitude);
    const Rendered r =
        render<StudioKind>(rate, {{"speed", 2.0f}, {"radius", radius}, {"hornFast", 16.0f}}, in);
    const std::vector<double> y(r.out[0].begin() + kOnset, r.out[0].end());
    const std::vector<double> phase(r.hornPhase.begin() + kOnset, r.hornPhase.end());
    return dopplerSpurDbc(y, phase, rate, toneHz, rate * radius / physics::speedOfSound<double>, 90.0);
}

}  // namespace

TEST(StudioHornFigures, TheTopOctaveIsFlatAtEveryParkingAngle)
{
    for (double rate : {44100.0, 48000.0})
        for (float park : {0.0f, 45.0f, 90.0f})
            report(format("%.1f kHz, parked at %.0f deg: largest departure over 1-18 kHz from 1 kHz, dB",
                          rate / 1000.0, park),
                   topOctaveDepartureDb(rate, park), 0.5);
}

// The microphones together, with and without the angle filter, and 90
// degrees apart, where the crosstalk mixes two paths of different length
// into a comb. (With the microphones apart and the angle filter on, that
// comb also mixes the two filters' phases, which their design does not keep
// the same at every rate.)
TEST(StudioHornFigures, TheWholePathSoundsTheSameAtEveryRate)
{
    const struct {
        float micAngle, angleFilter;
    } cases[] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {90.0f, 0.0f}};
    for (const auto& c : cases)
        for (float crosstalk : {0.0f, 0.3f, 1.0f})
            for (int mic = 0; mic < 2; ++mic) {
                const Settings s = quietFullDrum({{"crossover", 200.0f},
                                          {"micAngle", c.micAngle},
                                          {"angleFilter", c.angleFilter},
                                          {"crosstalk", crosstalk}});
                const double spread = spreadOverRatesDb([&](double rate, const std::vector<double>& hz) {
                    const Rendered r = impulseResponse<StudioKind>(rate, s);
                    std::vector<double> db;
                    for (double f : hz)
                        db.push_back(magnitudeDb(r.out[mic], f, rate));
                    return db;
                });
                report(format("microphones %.0f deg apart, angle filter %.0f, crosstalk %.1f, microphone %.0f: "
                              "spread over 44.1-192 kHz at 1-16 kHz, dB",
                              c.micAngle, c.angleFilter, crosstalk, mic + 1.0),
                       spread, 0.1);
            }
}

TEST(StudioHornFigures, TheFastHornAddsNoSpursUpTo40PercentOfTheRate)
{
    const struct {
        double rate;
        std::vector<double> tonesHz;
    } cases[] = {
        {44100.0, {10000.0, 12000.0, 14000.0, 15000.0, 16000.0, 16500.0, 17000.0, 17640.0}},
        {48000.0, {10000.0, 12000.0, 14000.0, 16000.0, 17000.0, 18000.0, 18500.0, 19200.0}},
    };
    for (const auto& c : cases)
        for (double tone : c.tonesHz)
            report(format("%.1f kHz, radius 0.3 m, 16 Hz, tone %.0f Hz: worst spur, dBc", c.rate / 1000.0, tone),
                   fastHornSpurDbc(c.rate, tone), -110.0);
}
