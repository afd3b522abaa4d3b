// The acoustic figures of the studio plug-in, measured on audio rendered
// through each plug-in's LV2 descriptor at 0.5 amplitude: the studio
// plug-in reaches every figure and the classic one misses it, which shows
// that each measurement sees the artefact it is about.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/core/Physics.h"
#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/DopplerRead.h"
#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Measure.h"
#include "tests/support/QuietSettings.h"

namespace {


constexpr double kAmplitude = 0.5;


// Output 1 of an instance with `settings` applied on activation, in host
// blocks of `block` frames; `beforeBlock(at, harness)` may change controls
// before the block that starts at frame `at`. Each sample's horn and drum
// phase (turns) is recorded too, for steady rotation: the phase after a
// block is its last sample's.
struct Rendered {
    std::vector<double> out, hornPhase, drumPhase;
};

template <class Kind>
Rendered render(double rate, const Settings& settings, const std::vector<float>& input, uint32_t block,
                const std::function<void(std::size_t, Lv2HarnessOf<Kind>&)>& beforeBlock = {})
{
    Lv2HarnessOf<Kind> h(rate, block);
    h.apply(settings);
    h.activate();
    Rendered r;
    h.play(input, block, [&](std::size_t at) {
        if (beforeBlock)
            beforeBlock(at, h);
    }, [&](std::size_t, uint32_t n) {
        r.out.insert(r.out.end(), h.out1.begin(), h.out1.begin() + n);
        const auto record = [&](const Rotor& rotor, std::vector<double>& phase) {
            for (uint32_t i = 0; i < n; ++i) {
                const double p = rotor.phase() - (n - 1 - i) * rotor.currentSpeed() / rate;
                phase.push_back(p - std::floor(p));
            }
        };
        record(h.engine().hornRotor, r.hornPhase);
        record(h.engine().drumRotor, r.drumPhase);
    });
    return r;
}

// The output split by what the cabinet plays it through: the horn band
// alone (the same render with the drum muted) and the drum band (the
// difference).
struct Bands {
    Rendered whole;
    std::vector<double> horn, drum;
};

template <class Kind>
Bands renderBands(double rate, const Settings& settings, const std::vector<float>& input, uint32_t block,
                  const std::function<void(std::size_t, Lv2HarnessOf<Kind>&)>& beforeBlock = {})
{
    Settings muted = settings;
    muted.push_back({"drumLevel", -60.0f});
    Bands b{render<Kind>(rate, settings, input, block, beforeBlock),
            render<Kind>(rate, muted, input, block, beforeBlock).out, {}};
    for (std::size_t n = 0; n < b.horn.size(); ++n)
        b.drum.push_back(b.whole.out[n] - b.horn[n]);
    return b;
}

// --- The crossover moving ---------------------------------------------------

constexpr double kCrossoverRate = 48000.0;
constexpr uint32_t kHostBlock = 64;

// A jump of the crossover from 2000 to 200 Hz on a steady 1 kHz tone: the
// largest overshoot, in dB, of the output and of either band over the larger
// of its steady peaks before and after.
template <class Kind>
double jumpOvershootDb()
{
    const std::size_t jump = 9600;
    const std::vector<float> in = sine(1000.0, kCrossoverRate, jump + 14400, kAmplitude);
    const Bands b = renderBands<Kind>(kCrossoverRate, quietFullDrum({{"crossover", 2000.0f}}), in, kHostBlock,
                                      [&](std::size_t at, Lv2HarnessOf<Kind>& h) {
                                          if (at == jump)
                                              h.control("crossover") = 200.0f;
                                      });
    double worst = -100.0;
    for (const std::vector<double>* y : {&b.whole.out, &b.horn, &b.drum})
        worst = std::max(worst, overshootDb(*y, jump, 4800, 4800));
    return worst;
}

// A sweep from 500 to 1500 Hz over a second, the control changed on every
// 64-frame block, on a 1 kHz tone: the largest sideband at the 750 Hz step
// rate (1 kHz +- 750, 1500, 2250 Hz) in the output or either band, relative
// to that signal's tone.
template <class Kind>
double sweepSidebandDbc()
{
    const std::size_t start = 4800, from = start + 4800, length = 16384;
    const std::vector<float> in = sine(1000.0, kCrossoverRate, from + length, kAmplitude);
    const Bands b = renderBands<Kind>(kCrossoverRate, quietFullDrum({{"crossover", 500.0f}}), in, kHostBlock,
                                      [&](std::size_t at, Lv2HarnessOf<Kind>& h) {
                                          if (at >= start)
                                              h.control("crossover") =
                                                  500.0f + 1000.0f * static_cast<float>(at - start) / 48000.0f;
                                      });
    double worst = -300.0;
    for (const std::vector<double>* y : {&b.whole.out, &b.horn, &b.drum}) {
        const std::vector<double> power =
            powerSpectrum(std::vector<double>(y->begin() + from, y->begin() + from + length), Window::Nuttall);
        worst = std::max(worst, worstSidebandDbc(power, kCrossoverRate, 1000.0, 750.0, 3));
    }
    return worst;
}

// --- Transfer functions of a parked cabinet ----------------------------------

template <class Kind>
std::vector<double> impulseResponse(double rate, const Settings& settings, double seconds)
{
    std::vector<float> impulse(static_cast<std::size_t>(rate * seconds), 0.0f);
    impulse[0] = 1.0f;
    const Rendered r = render<Kind>(rate, settings, impulse, 1024);
    return r.out;
}

// How much a horn feature changes the sound at each of 1 to 16 kHz, in dB:
// the horn alone (drum muted), parked side-on, with `feature` on over the
// same without it. Side-on the angle filter is halfway to its darkest; the
// reflections are heard with the direct sound, so their comb shows their
// timing as well as their filter.
template <class Kind>
std::vector<double> featureColourDb(double rate, const char* feature, const std::vector<double>& hz)
{
    const Settings off = quietFullDrum({{"drumLevel", -60.0f}, {"crossover", 200.0f}});
    Settings on = off;
    on.push_back({feature, 1.0f});
    const std::vector<double> with = impulseResponse<Kind>(rate, on, 0.025);
    const std::vector<double> without = impulseResponse<Kind>(rate, off, 0.025);
    std::vector<double> db;
    for (double f : hz)
        db.push_back(20.0 * std::log10(std::abs(responseAt(with, f, rate)) / std::abs(responseAt(without, f, rate))));
    return db;
}

// The widest spread, at any frequency of 1 to 16 kHz, of what the feature
// does at 44.1, 48, 96 and 192 kHz.
template <class Kind>
double featureSpreadDb(const char* feature)
{
    return spreadOverRatesDb(
        [&](double rate, const std::vector<double>& hz) { return featureColourDb<Kind>(rate, feature, hz); });
}

// --- Doppler ----------------------------------------------------------------


// The first stretch of each render, left out of the spectra: the crossover's
// response to the tone's onset.
constexpr std::size_t kOnset = 2048;
constexpr std::size_t kSpectrumLength = 16384;  // under 3 Hz per bin

std::vector<double> afterOnset(const std::vector<double>& x)
{
    return std::vector<double>(x.begin() + kOnset, x.end());
}

// The horn in Fast from activation, every other control at its default.
template <class Kind>
double hornSpurDbc(const HornDopplerCase& c)
{
    const std::vector<float> in = sine(c.toneHz, c.rate, kOnset + kSpectrumLength, kAmplitude);
    const Rendered r =
        render<Kind>(c.rate, {{"speed", 2.0f}, {"radius", c.radius}, {"hornFast", c.hornFast}}, in, 256);
    return dopplerSpurDbc(afterOnset(r.out), afterOnset(r.hornPhase), c.rate, c.toneHz,
                          c.rate * static_cast<double>(c.radius) / physics::speedOfSound<double>, 90.0);
}

struct DrumCase {
    double rate, toneHz;
    float drumFast;
    double limitDbc;
};

// The drum band alone in Fast at the drum's full Doppler swing, 0.75 ms, the
// crossover at its highest.
template <class Kind>
double drumSpurDbc(const DrumCase& c)
{
    const std::vector<float> in = sine(c.toneHz, c.rate, kOnset + kSpectrumLength, kAmplitude);
    const Bands b = renderBands<Kind>(
        c.rate, {{"speed", 2.0f}, {"doppler", 0.75f}, {"crossover", 2000.0f}, {"drumFast", c.drumFast}}, in, 256);
    return dopplerSpurDbc(afterOnset(b.drum), afterOnset(b.whole.drumPhase), c.rate, c.toneHz, c.rate * 0.00075, 90.0);
}

// --- Checking ---------------------------------------------------------------

// The studio plug-in reaches the figure (at most `limit`), the classic one
// misses it.
template <class Kind>
void expectFigure(const std::string& what, double value, double limit)
{
    std::printf("[%s] %s: %.2f (limit %.1f)\n", Kind::name, what.c_str(), value, limit);
    if (std::is_same_v<Kind, StudioKind>)
        EXPECT_LE(value, limit) << what;
    else
        EXPECT_GT(value, limit) << what;
}

std::string describe(const HornDopplerCase& c)
{
    char s[120];
    std::snprintf(s, sizeof s, "horn, %.1f kHz, radius %.2f m, %.1f Hz, tone %.0f Hz: worst spur, dBc",
                  c.rate / 1000.0, static_cast<double>(c.radius), static_cast<double>(c.hornFast), c.toneHz);
    return s;
}

std::string describe(const DrumCase& c)
{
    char s[120];
    std::snprintf(s, sizeof s, "drum, %.1f kHz, %.1f Hz, tone %.0f Hz: worst spur, dBc", c.rate / 1000.0,
                  static_cast<double>(c.drumFast), c.toneHz);
    return s;
}

}  // namespace

template <class Kind>
class StudioFigures : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(StudioFigures, EveryPlugin, PluginNames);

TYPED_TEST(StudioFigures, TheCrossoverMovesWithoutClickOrZipper)
{
    const struct {
        const char* what;
        double (*measure)();
        double limit;
    } cases[] = {
        {"2000 -> 200 Hz jump on 1 kHz: overshoot, dB", &jumpOvershootDb<TypeParam>, 0.5},
        {"500 -> 1500 Hz in 64-frame steps on 1 kHz: step-rate sidebands, dBc", &sweepSidebandDbc<TypeParam>, -90.0},
    };
    for (const auto& c : cases)
        expectFigure<TypeParam>(c.what, c.measure(), c.limit);
}

// The response at `hz` of the design's input stage alone (1 without one),
// over the same length as the cabinet's impulse responses.
template <class Kind>
std::complex<double> inputStageAt(double rate, double seconds, double hz)
{
    using Engine = typename Kind::Engine;
    if constexpr (!Engine::kHasInputStage)
        return 1.0;
    else {
        typename Engine::InputStage stage;
        stage.setSampleRate(static_cast<float>(rate));
        std::vector<float> x(static_cast<std::size_t>(rate * seconds), 0.0f), y(x.size());
        x[0] = 1.0f;
        stage.render(x.data(), y.data(), x.size());
        return responseAt(y, hz, rate);
    }
}

// Both plug-ins: the bands of the crossover at rest sum to an all-pass and
// each is 6 dB down at the crossover frequency, heard through the quiet
// cabinet (the horn band alone with the drum muted, the drum band as the
// difference) with the response of an input stage taken out.
TYPED_TEST(StudioFigures, TheCrossoverAtRestSumsToAnAllPassEachBandHalfAtTheCorner)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (float corner : {200.0f, 800.0f, 2000.0f}) {
            const Settings s = quietFullDrum({{"crossover", corner}});
            Settings muted = s;
            muted.push_back({"drumLevel", -60.0f});
            const std::vector<double> sum = impulseResponse<TypeParam>(rate, s, 0.1);
            const std::vector<double> horn = impulseResponse<TypeParam>(rate, muted, 0.1);
            for (double f : {corner / 8.0, corner / 2.0, static_cast<double>(corner), corner * 2.0, corner * 6.0}) {
                const std::complex<double> stage = inputStageAt<TypeParam>(rate, 0.1, f);
                const std::complex<double> all = responseAt(sum, f, rate) / stage,
                                           high = responseAt(horn, f, rate) / stage;
                EXPECT_NEAR(20.0 * std::log10(std::abs(all)), 0.0, 0.02)
                    << rate << " Hz, " << corner << " Hz, at " << f;
                if (f == corner) {
                    EXPECT_NEAR(20.0 * std::log10(std::abs(high)), -6.02, 0.02) << rate << " Hz, " << corner;
                    EXPECT_NEAR(20.0 * std::log10(std::abs(all - high)), -6.02, 0.02) << rate << " Hz, " << corner;
                }
            }
            // Fourth order: 2.6 octaves above the corner the low band is 60 dB down.
            EXPECT_LT(std::abs(responseAt(sum, corner * 6.0, rate) - responseAt(horn, corner * 6.0, rate)), 1e-3)
                << rate << " Hz, " << corner;
        }
    }
}

TYPED_TEST(StudioFigures, TheHornDopplerAddsNoSpursToBrightTones)
{
    for (const HornDopplerCase& c : kHornDopplerCases)
        expectFigure<TypeParam>(describe(c), hornSpurDbc<TypeParam>(c), c.limitDbc);
}

TYPED_TEST(StudioFigures, TheHornFiltersMeanTheSameAtEveryRate)
{
    const struct {
        const char* what;
        const char* feature;
    } cases[] = {
        {"angle filter side-on: spread over 44.1-192 kHz at 1-16 kHz, dB", "angleFilter"},
        {"reflections: spread over 44.1-192 kHz at 1-16 kHz, dB", "reflections"},
    };
    for (const auto& c : cases)
        expectFigure<TypeParam>(c.what, featureSpreadDb<TypeParam>(c.feature), 0.5);
}

// Both plug-ins read the drum's delay line with the cubic: in its band,
// below the highest crossover, the error stays near -90 dBc at the top even
// at the full swing, and far below that an octave down.
TYPED_TEST(StudioFigures, TheDrumDopplerStaysCleanInItsBand)
{
    const DrumCase cases[] = {
        {48000, 1000, 5.7f, -100}, {48000, 2000, 5.7f, -85}, {48000, 2000, 10.0f, -85},
        {44100, 1000, 5.7f, -100}, {44100, 2000, 5.7f, -85}, {44100, 2000, 10.0f, -85},
    };
    for (const DrumCase& c : cases) {
        const double spur = drumSpurDbc<TypeParam>(c);
        std::printf("[%s] %s: %.2f (limit %.1f)\n", TypeParam::name, describe(c).c_str(), spur, c.limitDbc);
        EXPECT_LE(spur, c.limitDbc) << describe(c);
    }
}
