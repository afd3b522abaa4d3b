// The studio plug-in's timing and its Doppler near the top of the band,
// measured on audio rendered through each plug-in's LV2 descriptor: the
// studio sounds at the same instant as the classic (neither reports a
// latency), and a tone that the moving horn pushes past Nyquist does not
// fold back into the band below it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"
#include "tests/support/QuietSettings.h"

namespace {

// Both outputs of an instance with `settings` applied on activation.
template <class Kind>
std::vector<std::vector<double>> renderBoth(double rate, const Settings& settings, const std::vector<float>& input,
                                            uint32_t block = 1024)
{
    Lv2HarnessOf<Kind> h(rate, block);
    h.apply(settings);
    h.activate();
    std::vector<float> left, right;
    h.render(input, left, right, block);
    return {std::vector<double>(left.begin(), left.end()), std::vector<double>(right.begin(), right.end())};
}

// Output 1 alone.
template <class Kind>
std::vector<double> render(double rate, const Settings& settings, const std::vector<float>& input,
                           uint32_t block = 1024)
{
    return renderBoth<Kind>(rate, settings, input, block)[0];
}

// --- The instant of the impulse response ------------------------------------

// Where the impulse response of output 1 peaks, in samples after the
// impulse: the largest magnitude, refined by the parabola through it and its
// neighbours.
template <class Kind>
double impulsePeak(double rate, const Settings& settings)
{
    std::vector<float> impulse(static_cast<std::size_t>(rate * 0.02), 0.0f);
    impulse[0] = 1.0f;
    const std::vector<double> h = render<Kind>(rate, settings, impulse);
    std::size_t k = 1;
    for (std::size_t n = 1; n + 1 < h.size(); ++n)
        if (std::fabs(h[n]) > std::fabs(h[k]))
            k = n;
    const double a = std::fabs(h[k - 1]), b = std::fabs(h[k]), c = std::fabs(h[k + 1]);
    const double curvature = a - 2.0 * b + c;
    return static_cast<double>(k) + (curvature != 0.0 ? 0.5 * (a - c) / curvature : 0.0);
}

// --- A tone pushed past Nyquist -----------------------------------------------

// The widest, fastest horn in Fast from activation, every other control at
// its default, on a 21 kHz sine at 0.5: the power of each output below
// 19 kHz (from 100 Hz, clear of the crossover's response to the onset), in
// dB against the tone's, over the same 1.49 s at every rate (the rotor
// starts at the same angle and turns at 16 Hz, so each render is the same
// cabinet sampled at its own rate). What folds back lies on the Doppler's
// own sidebands and adds to them in a phase that depends on the delay, so
// both microphones count.
std::vector<double> powerBelow19kHzDb(double rate)
{
    constexpr double kTone = 21000.0, kAmplitude = 0.5;
    const std::size_t onset = static_cast<std::size_t>(rate * 0.05);
    const std::size_t length = static_cast<std::size_t>(65536.0 * rate / 44100.0);
    const std::vector<float> in = sine(kTone, rate, onset + length, kAmplitude);
    const std::vector<std::vector<double>> y =
        renderBoth<StudioKind>(rate, {{"speed", 2.0f}, {"radius", 0.3f}, {"hornFast", 16.0f}}, in, 256);
    std::vector<double> db;
    for (const std::vector<double>& out : y) {
        const std::vector<double> power = powerSpectrum(
            std::vector<double>(out.begin() + static_cast<std::ptrdiff_t>(onset), out.end()), Window::Nuttall);
        const double binHz = rate / static_cast<double>(length);
        double below = 0.0;
        for (std::size_t k = static_cast<std::size_t>(100.0 / binHz); static_cast<double>(k) * binHz < 19000.0; ++k)
            below += power[k];
        db.push_back(10.0 * std::log10(below / (kAmplitude * kAmplitude / 2.0)));
    }
    return db;
}

}  // namespace

// Quiet, the horn parked side-on: both plug-ins model the same distance, so
// their responses peak at the same instant (the studio's read centred on
// it), at every common rate.
TEST(StudioTimingFigures, TheStudioSoundsAtTheSameInstantAsTheClassic)
{
    for (const Settings& s : {quiet(), quietFullDrum()})
        for (double rate : kCommonRates) {
            const double classic = impulsePeak<ClassicKind>(rate, s);
            const double studio = impulsePeak<StudioKind>(rate, s);
            std::printf("%.1f kHz, drum at %s: impulse response peaks at %.3f samples (classic), %.3f (studio): "
                        "%.3f apart (limit 0.5)\n",
                        rate / 1000.0, s.size() > quiet().size() ? "0 dB" : "-8 dB", classic, studio,
                        studio - classic);
            EXPECT_NEAR(studio, classic, 0.5) << rate;
        }
}

// A horn wider than the modelled distance leaves its reads room for moves
// the studio's centre later (by up to 12 samples at 0.3 m), the drum's with
// it: quiet, the bands still sum to the same all-pass as at the default
// radius, with no comb where horn and drum overlap.
TEST(StudioTimingFigures, AWideHornMovesHornAndDrumTogether)
{
    for (double rate : kCommonRates) {
        std::vector<float> impulse(static_cast<std::size_t>(rate * 0.1), 0.0f);
        impulse[0] = 1.0f;
        const std::vector<double> narrow = render<StudioKind>(rate, quietFullDrum(), impulse);
        const std::vector<double> wide = render<StudioKind>(rate, quietFullDrum({{"radius", 0.3f}}), impulse);
        double worst = 0.0;
        for (double f = 100.0; f <= 8000.0; f *= std::pow(2.0, 1.0 / 12.0))
            worst = std::max(worst, std::fabs(20.0 * std::log10(std::abs(responseAt(wide, f, rate)) /
                                                                std::abs(responseAt(narrow, f, rate)))));
        const double later = impulsePeak<StudioKind>(rate, quietFullDrum({{"radius", 0.3f}})) -
                             impulsePeak<StudioKind>(rate, quietFullDrum());
        std::printf("%.1f kHz, radius 0.3 m against 0.15 m: %.2f samples later, the bands' sum within %.4f dB at "
                    "0.1-8 kHz (limit 0.01)\n",
                    rate / 1000.0, later, worst);
        EXPECT_LE(worst, 0.01) << rate;
        EXPECT_GE(later, 0.0) << rate;
        EXPECT_LE(later, 12.5) << rate;
    }
}

TEST(StudioTimingFigures, AToneThatTheHornPushesPastNyquistDoesNotFoldBack)
{
    const std::vector<double> base = powerBelow19kHzDb(44100.0);
    const std::vector<double> reference = powerBelow19kHzDb(176400.0);
    for (int mic = 0; mic < 2; ++mic) {
        std::printf("21 kHz at 0.5, radius 0.3 m, 16 Hz, microphone %d: power below 19 kHz at 44.1 kHz %.2f dBc, "
                    "at 176.4 kHz %.2f dBc: %.2f dB more (limit 0.2)\n",
                    mic + 1, base[mic], reference[mic], base[mic] - reference[mic]);
        EXPECT_LE(base[mic] - reference[mic], 0.2) << "microphone " << mic + 1;
    }
}
