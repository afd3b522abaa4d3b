// The studio amplifier's figures, measured on audio rendered through the
// studio plug-in's LV2 descriptor at 48 kHz, the cabinet quiet and the drum
// at the horn's level (the bands then sum to an all-pass, so what the
// microphone hears is the amplifier's output with a flat magnitude): clean
// and linear at 0, harmonics that grow with the drive, second and third the
// strongest, no aliases, the level and the timing of the tone kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"
#include "tests/support/Noise.h"
#include "tests/support/QuietSettings.h"

namespace {

using Harness = Lv2HarnessOf<StudioKind>;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr float kFullDrive = kStudioPorts[kStudioPorts.index("drive")].maximum;

// Output 1 for `input` at `drive`, quiet, from activation.
std::vector<float> render(float drive, const std::vector<float>& input)
{
    Harness h(kRate, kBlock);
    h.apply(quietFullDrum({{"drive", drive}}));
    h.activate();
    std::vector<float> left, right;
    h.render(input, left, right, kBlock);
    return left;
}

// Harmonic k of the tone (1 is the fundamental) over the output's last half.
struct Harmonics {
    std::vector<double> amplitude;  // index k
    double thd() const
    {
        double s = 0.0;
        for (std::size_t k = 2; k < amplitude.size(); ++k)
            s += amplitude[k] * amplitude[k];
        return std::sqrt(s) / amplitude[1];
    }
    // The harmonics from the second on, strongest first.
    std::vector<std::size_t> ranked() const
    {
        std::vector<std::size_t> k;
        for (std::size_t i = 2; i < amplitude.size(); ++i)
            k.push_back(i);
        std::sort(k.begin(), k.end(), [&](std::size_t a, std::size_t b) { return amplitude[a] > amplitude[b]; });
        return k;
    }
};

// Over the second after the first half second, a whole number of the
// tone's periods (220 Hz: 220 of them), so that no harmonic leaks into
// another.
Harmonics harmonicsOf(float drive, double hz, double amplitude)
{
    const std::size_t from = static_cast<std::size_t>(0.5 * kRate), length = from + static_cast<std::size_t>(kRate);
    const std::vector<float> y = render(drive, sine(hz, kRate, length, amplitude));
    Harmonics h{std::vector<double>(1, 0.0)};
    for (int k = 1; k * hz < 0.45 * kRate; ++k) {
        const double w = 2.0 * M_PI * k * hz / kRate;
        double s = 0.0, c = 0.0;
        for (std::size_t n = from; n < length; ++n) {
            s += y[n] * std::sin(w * static_cast<double>(n));
            c += y[n] * std::cos(w * static_cast<double>(n));
        }
        h.amplitude.push_back(2.0 * std::hypot(s, c) / static_cast<double>(length - from));
    }
    return h;
}

// The loudest component of the output, 10 Hz wide, that is neither a
// harmonic of the tone (20 Hz either side) nor below 20 Hz, in dBc, over
// [0, topHz] and above it.
struct Aliases {
    double inBandDbc, aboveDbc;
};

Aliases aliasesOf(float drive, double hz, double topHz)
{
    constexpr std::size_t kLength = 1 << 16;
    const std::size_t settle = static_cast<std::size_t>(0.25 * kRate);
    const std::vector<float> y = render(drive, sine(hz, kRate, settle + kLength, 0.5));
    const std::vector<double> tail(y.begin() + settle, y.end());
    const std::vector<double> power = powerSpectrum(tail, Window::Nuttall);
    const double binHz = kRate / static_cast<double>(kLength);
    const double tone = std::pow(10.0, bandDb(power, kRate, hz, 40.0, 1.0) / 10.0);
    const std::size_t width = static_cast<std::size_t>(std::lround(10.0 / binHz));
    Aliases a{-400.0, -400.0};
    for (std::size_t k = 0; k + width < power.size(); k += width / 2) {
        const double lo = static_cast<double>(k) * binHz, hi = static_cast<double>(k + width) * binHz;
        if (lo < 20.0)
            continue;
        const double nearest = std::round(0.5 * (lo + hi) / hz) * hz;
        if (nearest > 0.0 && lo < nearest + 20.0 && hi > nearest - 20.0)
            continue;
        double s = 0.0;
        for (std::size_t j = k; j < k + width; ++j)
            s += power[j];
        double& worst = hi <= topHz ? a.inBandDbc : a.aboveDbc;
        worst = std::max(worst, 10.0 * std::log10(std::max(s, 1e-300) / tone));
    }
    return a;
}

// The level of a 1 kHz tone at -12 dBFS in the output's last half, dB, and
// its phase there as a delay in samples against the input (both through the
// same quiet cabinet, so the cabinet's own delay cancels in a difference).
struct Tone {
    double levelDb, delaySamples;
};

Tone toneOf(float drive)
{
    const double hz = 1000.0;
    const std::size_t length = static_cast<std::size_t>(0.5 * kRate);
    const std::vector<float> y = render(drive, sine(hz, kRate, length, 0.25));
    const std::size_t from = length / 2, to = wholeCycles(y, hz, kRate, from);
    double s = 0.0, c = 0.0;
    const double w = 2.0 * M_PI * hz / kRate;
    for (std::size_t n = from; n < to; ++n) {
        s += y[n] * std::sin(w * static_cast<double>(n));
        c += y[n] * std::cos(w * static_cast<double>(n));
    }
    const double count = static_cast<double>(to - from);
    const double amplitude = 2.0 * std::sqrt(s * s + c * c) / count;
    // y = A sin(w (n - d)) = A (sin(wn) cos(wd) - cos(wn) sin(wd)).
    const double delay = std::atan2(-c, s) / w;
    return {20.0 * std::log10(amplitude / 0.25), delay};
}

}  // namespace

TEST(StudioDriveFigures, CleanAtZeroIsLinearAndDrivenIsNot)
{
    // Tone and noise, and the same at half the level: at drive 0 the output
    // halves to the bit (the amplifier is out of the path; every other part
    // is linear and scaling by two is exact in floating point).
    const std::size_t length = static_cast<std::size_t>(0.5 * kRate);
    std::vector<float> in = sine(220.0, kRate, length, 0.4), half(length);
    Noise noise(7u);
    for (std::size_t n = 0; n < length; ++n) {
        in[n] += 0.1f * noise.bipolar();
        half[n] = 0.5f * in[n];
    }
    const struct {
        float drive;
        bool linear;
    } cases[] = {{0.0f, true}, {0.5f, false}, {kFullDrive, false}};
    for (const auto& c : cases) {
        const std::vector<float> a = render(c.drive, in), b = render(c.drive, half);
        double worst = 0.0;
        for (std::size_t n = 0; n < length; ++n)
            worst = std::max(worst, std::fabs(0.5 * a[n] - b[n]));
        std::printf("[studio] drive %.1f: largest departure from halving, %g of full scale\n", c.drive, worst);
        if (c.linear)
            EXPECT_EQ(worst, 0.0) << c.drive;
        else
            EXPECT_GT(worst, 1e-4) << c.drive;
    }
}

TEST(StudioDriveFigures, HarmonicsGrowWithTheDriveSecondAndThirdStrongest)
{
    const struct {
        float drive;
        double minThd, maxThd;
        bool lowOrdersLead;
    } cases[] = {
        {0.0f, 0.0, 1e-5, false},
        {0.5f * kFullDrive, 0.01, 0.30, false},
        {kFullDrive, 0.10, 1.0, true},
    };
    for (const auto& c : cases) {
        const Harmonics h = harmonicsOf(c.drive, 220.0, 0.5);
        const std::vector<std::size_t> order = h.ranked();
        auto dbc = [&](std::size_t k) { return 20.0 * std::log10(h.amplitude[k] / h.amplitude[1]); };
        std::printf("[studio] drive %.1f, 220 Hz at 0.5: THD %.3f %%, strongest H%zu %.1f, H%zu %.1f, H%zu %.1f dBc\n",
                    c.drive, 100.0 * h.thd(), order[0], dbc(order[0]), order[1], dbc(order[1]), order[2],
                    dbc(order[2]));
        EXPECT_GE(h.thd(), c.minThd) << c.drive;
        EXPECT_LE(h.thd(), c.maxThd) << c.drive;
        if (c.lowOrdersLead) {
            EXPECT_TRUE((order[0] == 2 && order[1] == 3) || (order[0] == 3 && order[1] == 2))
                << c.drive << ": strongest H" << order[0] << ", H" << order[1];
        }
    }
}

TEST(StudioDriveFigures, FullDriveAddsNoAliasesInTheAudibleBand)
{
    const struct {
        double hz, limitDbc;
    } cases[] = {{4999.0, -70.0}, {9973.0, -60.0}};
    for (const auto& c : cases) {
        const Aliases a = aliasesOf(kFullDrive, c.hz, 20000.0);
        std::printf("[studio] full drive, %.0f Hz at 0.5: worst component off the harmonics to 20 kHz %.1f dBc, "
                    "above %.1f dBc (limit %.0f)\n",
                    c.hz, a.inBandDbc, a.aboveDbc, c.limitDbc);
        EXPECT_LE(a.inBandDbc, c.limitDbc) << c.hz;
    }
}

TEST(StudioDriveFigures, LevelAndTimingOfTheToneStayAtEveryDrive)
{
    const Tone clean = toneOf(0.0f);
    for (float drive : {0.1f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f}) {
        const Tone t = toneOf(drive);
        const double level = t.levelDb - clean.levelDb, delay = t.delaySamples - clean.delaySamples;
        std::printf("[studio] drive %.1f, 1 kHz at -12 dBFS: level %+.2f dB, delay %+.2f samples against drive 0\n",
                    drive, level, delay);
        EXPECT_NEAR(level, 0.0, 1.5) << drive;
        // The recursive half-bands delay the band by about 4 samples, which
        // the cabinet takes back from the distance it models: driven, the
        // sound leaves when it does clean (and when the classic's does).
        EXPECT_NEAR(delay, 0.0, 1.0) << drive;
    }
}

// Driven, what the host sends need not be audio either: a NaN or an
// infinity plays as the silence it is taken for, bit for bit, and runs of the
// loudest samples the cabinet admits (2^121) saturate the amplifier, every
// output finite and within its reach, whatever the block length.
TEST(StudioDriveFigures, DrivenTheOutputStaysFiniteAndBounded)
{
    const Settings driven = {{"speed", 2.0f},  {"reflections", 1.0f}, {"angleFilter", 1.0f},
                             {"doppler", 0.75f}, {"drive", kFullDrive}};
    auto renderBoth = [&](const std::vector<float>& input, uint32_t block) {
        Harness h(kRate, block);
        h.apply(driven);
        h.activate();
        std::vector<float> left, right;
        h.render(input, left, right, block);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const std::vector<float> tone = sine(1500.0, kRate, 24 * kBlock, 0.5);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0x1p122f}) {
        std::vector<float> hit = tone, silent = tone;
        hit[300] = bad;
        silent[300] = 0.0f;
        EXPECT_EQ(renderBoth(hit, kBlock), renderBoth(silent, kBlock)) << bad;
    }
    std::vector<float> loud = sine(3000.0, kRate, 24000, 0.5);
    for (std::size_t n = 2000; n < 2200; ++n)
        loud[n] = n % 2 == 0 ? 0x1p121f : -0x1p121f;
    for (std::size_t n = 8000; n < 8007; ++n)
        loud[n] = 0x1p121f;
    for (uint32_t block : {1u, 129u, 4096u}) {
        double loudest = 0.0;
        for (float v : renderBoth(loud, block)) {
            ASSERT_TRUE(std::isfinite(v)) << block;
            loudest = std::max(loudest, std::fabs(static_cast<double>(v)));
        }
        std::printf("[studio] full drive, runs of 2^121, blocks of %u: loudest output %.3g\n", block, loudest);
        EXPECT_LT(loudest, 64.0) << block;
    }
    // However loud, a tone saturates the amplifier as a merely loud one does.
    auto rms = [&](double amplitude) {
        const std::vector<float> y = renderBoth(sine(1000.0, kRate, 12000, amplitude), kBlock);
        double s = 0.0;
        for (std::size_t n = 6000; n < 12000; ++n)
            s += static_cast<double>(y[n]) * y[n];
        return std::sqrt(s / 6000.0);
    };
    const double loudTone = rms(1e3), loudest = rms(0x1p100);
    std::printf("[studio] full drive, 1 kHz at 2^100 against 1000: %.2f dB\n", 20.0 * std::log10(loudest / loudTone));
    EXPECT_NEAR(20.0 * std::log10(loudest / loudTone), 0.0, 1.0);
}
