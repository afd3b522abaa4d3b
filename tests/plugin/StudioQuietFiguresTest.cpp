// The studio plug-in's quiet figures, measured on audio rendered through its
// LV2 descriptor: no DC and the drum enclosure's bass, silence that ends in
// exact zeros, controls that glide without a click, and a clean floor while
// the rotors turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HighBand.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"
#include "tests/support/QuietSettings.h"
#include "tests/support/Noise.h"

namespace {

using Harness = Lv2HarnessOf<StudioKind>;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr std::size_t kMs = 48;  // samples per millisecond


// Every horn and drum feature on, the rotors in Fast.
Settings everyFeature()
{
    return {{"speed", 2.0f}, {"reflections", 1.0f}, {"angleFilter", 1.0f}, {"doppler", 0.75f}};
}

struct Stereo {
    std::vector<double> out1, out2;
};

// Both outputs of an instance with `settings` applied on activation;
// `beforeBlock(at, h)` may change controls before the block at frame `at`.
Stereo render(const Settings& settings, const std::vector<float>& input,
              const std::function<void(std::size_t, Harness&)>& beforeBlock = {})
{
    Harness h(kRate, kBlock);
    h.apply(settings);
    h.activate();
    Stereo r;
    h.play(input, kBlock, [&](std::size_t at) {
        if (beforeBlock)
            beforeBlock(at, h);
    }, [&](std::size_t, uint32_t n) {
        r.out1.insert(r.out1.end(), h.out1.begin(), h.out1.begin() + n);
        r.out2.insert(r.out2.end(), h.out2.begin(), h.out2.begin() + n);
    });
    return r;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// --- No DC, and the enclosure's bass ----------------------------------------

// The output's mean square over its last second, against the input's: the
// offset itself and any throb it becomes at the rotors' rates.
double dcLeftDb(const Settings& settings, float offset)
{
    const std::size_t length = static_cast<std::size_t>(4.0 * kRate);
    const Stereo r = render(settings, std::vector<float>(length, offset));
    const std::size_t from = length - static_cast<std::size_t>(kRate);
    const double out = std::max(meanSquare(r.out1, from, length), meanSquare(r.out2, from, length));
    return 10.0 * std::log10(out / (static_cast<double>(offset) * offset) + 1e-300);
}

double toneLevelDb(double hz)
{
    const std::size_t length = static_cast<std::size_t>(2.0 * kRate);
    const Stereo r = render(quiet(), sine(hz, kRate, length, 0.5));
    const std::vector<float> tail(r.out1.begin() + length / 2, r.out1.end());
    return db(amplitudeAt(tail, hz, kRate) / 0.5);
}

// --- Silence ------------------------------------------------------------------

// Full-scale noise for a second, then zeros: how many samples of either
// output from 2 s after the input stopped are not exactly 0, and the largest.
struct Tail {
    std::size_t nonZero;
    double largest;
};

Tail tailAfterNoise(const Settings& settings)
{
    const std::size_t loud = static_cast<std::size_t>(kRate), length = static_cast<std::size_t>(5.0 * kRate);
    std::vector<float> in(length, 0.0f);
    Noise noise(12345u);
    for (std::size_t n = 0; n < loud; ++n)
        in[n] = noise.bipolar();
    const Stereo r = render(settings, in);
    Tail t{0, 0.0};
    for (const std::vector<double>* y : {&r.out1, &r.out2})
        for (std::size_t n = loud + static_cast<std::size_t>(2.0 * kRate); n < length; ++n)
            if ((*y)[n] != 0.0) {
                ++t.nonZero;
                t.largest = std::max(t.largest, std::fabs((*y)[n]));
            }
    return t;
}

// --- Controls moving ----------------------------------------------------------

// A 1 kHz tone at 0.5 in Slow, a control jumping from `from` to `to` at
// 0.5 s and back at `back` s: the loudest 1 ms frame of either output
// high-passed at 6 kHz, from 0.25 s on, in dB against the larger of the
// output's tone before and after the first jump.
double worstBurstDbc(const Settings& settings, const char* symbol, float from, float to, double back,
                     double seconds, double amplitude = 0.5)
{
    const std::size_t length = static_cast<std::size_t>(seconds * kRate);
    const std::size_t jump = static_cast<std::size_t>(0.5 * kRate), ret = static_cast<std::size_t>(back * kRate);
    Settings s = settings;
    s.push_back({symbol, from});
    const Stereo r = render(s, sine(1000.0, kRate, length, amplitude), [&](std::size_t at, Harness& h) {
        // Each change lands on the block that holds its frame.
        if (at / kBlock == jump / kBlock)
            h.control(symbol) = to;
        if (at / kBlock == ret / kBlock)
            h.control(symbol) = from;
    });
    double worst = 0.0, tone = 0.0;
    for (const std::vector<double>* y : {&r.out1, &r.out2}) {
        tone = std::max({tone, meanSquare(*y, jump - 9600, jump), meanSquare(*y, ret - 9600, ret)});
        const std::vector<double> e = frameEnergies(highPass6k(*y, kRate), 12000, length, kMs);
        worst = std::max(worst, *std::max_element(e.begin(), e.end()));
    }
    return 10.0 * std::log10(worst / tone);
}

// --- The floor while the rotors turn -----------------------------------------

// 300 Hz and 1.2 kHz at 0.25 each in Fast from activation, every other
// control at `settings`: the loudest 1 % of 1 ms frames above 6 kHz against
// the output's power, over 2 s after the first 0.5 s.
double movingFloorDbc(const Settings& settings)
{
    const std::size_t length = static_cast<std::size_t>(2.5 * kRate), from = static_cast<std::size_t>(0.5 * kRate);
    std::vector<float> in = sine(300.0, kRate, length, 0.25);
    const std::vector<float> high = sine(1200.0, kRate, length, 0.25);
    for (std::size_t n = 0; n < length; ++n)
        in[n] += high[n];
    Settings s = settings;
    s.push_back({"speed", 2.0f});
    const Stereo r = render(s, in);
    double worst = -400.0;
    for (const std::vector<double>* y : {&r.out1, &r.out2}) {
        std::vector<double> e = frameEnergies(highPass6k(*y, kRate), from, length, kMs);
        std::sort(e.begin(), e.end());
        const double loudest = e[e.size() - 1 - e.size() / 100];
        worst = std::max(worst, 10.0 * std::log10(loudest / meanSquare(*y, from, length)));
    }
    return worst;
}

void report(const std::string& what, double value, double limit)
{
    std::printf("[studio] %s: %.2f (limit %.1f)\n", what.c_str(), value, limit);
}

}  // namespace

TEST(StudioQuietFigures, ConstantInputLeavesNoDcAndTheBassStays)
{
    const struct {
        const char* what;
        Settings settings;
        float offset;
    } cases[] = {
        {"quiet, +0.5", quiet(), 0.5f},
        {"quiet, -0.01", quiet(), -0.01f},
        {"defaults, +0.5", {}, 0.5f},
        {"every feature in Fast, +0.5", everyFeature(), 0.5f},
    };
    for (const auto& c : cases) {
        const double left = dcLeftDb(c.settings, c.offset);
        report(std::string("DC ") + c.what + ": output over input in the last second, dB", left, -100.0);
        EXPECT_LE(left, -100.0) << c.what;
    }
    const double bass = toneLevelDb(40.0) - toneLevelDb(200.0);
    report("quiet: 40 Hz against 200 Hz, dB", bass, -3.0);
    EXPECT_GE(bass, -3.0);
    EXPECT_LE(bass, 3.0);
}

TEST(StudioQuietFigures, SilenceAfterLoudInputEndsInExactZeros)
{
    const struct {
        const char* what;
        Settings settings;
    } cases[] = {
        {"defaults", {}},
        {"every feature in Fast", everyFeature()},
        {"every feature at Slow", {{"reflections", 1.0f}, {"angleFilter", 1.0f}, {"doppler", 0.75f}}},
        {"quiet", quiet()},
        {"full drive", {{"drive", kStudioPorts[kStudioPorts.index("drive")].maximum}}},
    };
    for (const auto& c : cases) {
        const Tail t = tailAfterNoise(c.settings);
        std::printf("[studio] tail, %s: %zu samples not 0 from 2 s on, largest %g\n", c.what, t.nonZero, t.largest);
        EXPECT_EQ(t.nonZero, 0u) << c.what << ", largest " << t.largest;
    }
}

TEST(StudioQuietFigures, EveryControlGlidesWithoutAClick)
{
    const struct {
        const char* symbol;
        float from, to;
    } cases[] = {
        {"radius", 0.05f, 0.3f},      {"crosstalk", 0.0f, 1.0f},  {"micAngle", 0.0f, 180.0f},
        {"level", -60.0f, 12.0f},     {"crossover", 200.0f, 2000.0f}, {"drumLevel", -60.0f, 12.0f},
        {"hornDepth", 0.0f, 1.0f},    {"drumDepth", 0.0f, 1.0f},  {"doppler", 0.0f, 0.75f},
        {"reflections", 0.0f, 1.0f},  {"angleFilter", 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const double burst = worstBurstDbc({}, c.symbol, c.from, c.to, 1.0, 1.5);
        report(std::string(c.symbol) + " min <-> max at Slow on 1 kHz: worst 1 ms above 6 kHz, dBc", burst, -90.0);
        EXPECT_LE(burst, -90.0) << c.symbol;
    }
    // The drive, on a tone soft enough that its own harmonics stay far
    // below 6 kHz's floor at every drive: the amplifier entering the path,
    // the drive gliding across its range and the amplifier leaving it.
    const float top = kStudioPorts[kStudioPorts.index("drive")].maximum;
    const struct {
        float from, to;
    } drives[] = {{0.0f, top}, {0.5f * top, top}, {0.0f, 0.1f * top}};
    for (const auto& c : drives) {
        const double burst = worstBurstDbc({}, "drive", c.from, c.to, 1.0, 1.5, 0.02);
        std::printf("[studio] drive %.0f <-> %.0f at Slow on 1 kHz at 0.02: worst 1 ms above 6 kHz, dBc: %.2f "
                    "(limit -90.0)\n", c.from, c.to, burst);
        EXPECT_LE(burst, -90.0) << c.from << " <-> " << c.to;
    }
    // The rotors spin up and down: the horn takes 1.2 s to Fast and 1.8 s
    // back, the drum 6 and 7 s.
    const struct {
        const char* what;
        Settings settings;
        float from, to;
    } speeds[] = {
        {"Stop -> Fast -> Stop", {}, 0.0f, 2.0f},
        {"Fast -> Stop -> Fast", {}, 2.0f, 0.0f},
        {"Fast -> parked -> Fast", {{"stopMode", 1.0f}, {"hornStopAngle", 45.0f}}, 2.0f, 0.0f},
    };
    for (const auto& c : speeds) {
        const double burst = worstBurstDbc(c.settings, "speed", c.from, c.to, 4.0, 7.0);
        report(std::string("speed ") + c.what + " on 1 kHz: worst 1 ms above 6 kHz, dBc", burst, -100.0);
        EXPECT_LE(burst, -100.0) << c.what;
    }
}

TEST(StudioQuietFigures, TheFloorStaysCleanWhileTheRotorsTurn)
{
    const struct {
        const char* what;
        Settings settings;
    } cases[] = {{"defaults", {}}, {"every feature", everyFeature()}};
    for (const auto& c : cases) {
        const double floor = movingFloorDbc(c.settings);
        report(std::string("Fast, 300 Hz + 1.2 kHz, ") + c.what + ": loudest 1 % of 1 ms frames above 6 kHz, dBc",
               floor, -125.0);
        EXPECT_LE(floor, -125.0) << c.what;
    }
}
