#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/parts/HalfBand.h"
#include "dsp/parts/TubeDrive.h"
#include "tests/support/Measure.h"
#include "tests/support/Noise.h"

namespace {

constexpr double kRate = 48000.0;

std::vector<float> run(TubeDrive& stage, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, in.size() - at);
        stage.render(in.data() + at, out.data() + at, n);
    }
    return out;
}

std::vector<float> noise(std::size_t length, uint32_t seed)
{
    Noise source(seed);
    std::vector<float> x(length);
    for (float& v : x)
        v = 0.5f * source.bipolar();
    return x;
}

// The amplitude of harmonic k of `hz` over x[from, end), a whole number of
// the tone's periods.
double harmonic(const std::vector<float>& x, double hz, int k, std::size_t from)
{
    const double w = 2.0 * M_PI * k * hz / kRate;
    double s = 0.0, c = 0.0;
    for (std::size_t n = from; n < x.size(); ++n) {
        s += x[n] * std::sin(w * static_cast<double>(n));
        c += x[n] * std::cos(w * static_cast<double>(n));
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(x.size() - from);
}

// The amplitude of the component at `f` (a fraction of the rate) under a
// Hann window, whose sidelobes leave nothing of a tone far away.
double windowedAmplitude(const std::vector<float>& x, double f)
{
    double s = 0.0, c = 0.0, sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(x.size()));
        s += w * x[n] * std::sin(2.0 * M_PI * f * static_cast<double>(n));
        c += w * x[n] * std::cos(2.0 * M_PI * f * static_cast<double>(n));
        sum += w;
    }
    return 2.0 * std::hypot(s, c) / sum;
}

// The gain of a half-band stage for a sine at `f` (a fraction of the higher
// rate), through the decimator: its output over its input amplitude.
template <class Stage>
double decimatorGainDb(double f)
{
    typename TubeDrive::Decimator<Stage> down;
    const std::size_t length = 1 << 15;
    std::vector<float> in(2 * length), out(length);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(std::sin(2.0 * M_PI * f * static_cast<double>(n)));
    down.render(in.data(), out.data(), length);
    // The folded tone at the lower rate: 2 f, or its image below half that rate.
    double folded = 2.0 * f;
    if (folded > 0.5)
        folded = 1.0 - folded;
    const std::vector<float> tail(out.begin() + 1024, out.end());
    return 20.0 * std::log10(windowedAmplitude(tail, folded) + 1e-12);
}

// The image an upsampler leaves of a sine at `f` (a fraction of the lower
// rate): the component at 1 - f of the lower rate at the doubled one, over
// the tone.
template <class Stage>
double upsamplerImageDb(double f)
{
    typename TubeDrive::Upsampler<Stage> up;
    const std::size_t length = 1 << 14;
    std::vector<float> in(length), out(2 * length);
    for (std::size_t n = 0; n < length; ++n)
        in[n] = static_cast<float>(std::sin(2.0 * M_PI * f * static_cast<double>(n)));
    up.render(in.data(), out.data(), length);
    const std::vector<float> tail(out.begin() + 2048, out.end());
    return 20.0 * std::log10(windowedAmplitude(tail, (1.0 - f) / 2.0) / windowedAmplitude(tail, f / 2.0));
}

struct StageFigures {
    double passbandDb;  // the largest departure from 0 dB below the passband edge
    double stopbandDb;  // the decimator's worst gain in the stopband
    double imageDb;     // the upsampler's worst image of the passband
};

template <class Stage>
StageFigures figuresOf()
{
    const double edge = 0.25 - Stage::kTransition / 2.0, stop = 0.25 + Stage::kTransition / 2.0;
    StageFigures s{0.0, -400.0, -400.0};
    for (int i = 0; i <= 20; ++i) {
        const double pass = 0.01 + (edge - 0.01) * i / 20.0;
        s.passbandDb = std::max(s.passbandDb, std::fabs(decimatorGainDb<Stage>(pass)));
        s.stopbandDb = std::max(s.stopbandDb, decimatorGainDb<Stage>(stop + (0.499 - stop) * i / 20.0));
        s.imageDb = std::max(s.imageDb, upsamplerImageDb<Stage>(2.0 * pass));
    }
    return s;
}

}  // namespace

// The elliptic half-bands as designed: flat passbands, and the stopband
// attenuation each stage is chosen for, in single-precision coefficients.
TEST(TubeDrive, HalfBandStagesHaveTheirStopbands)
{
    const struct {
        const char* what;
        StageFigures figures;
        double stopbandDb;
    } cases[] = {
        {"first", figuresOf<TubeDrive::FirstStage>(), -75.5},
        {"second", figuresOf<TubeDrive::SecondStage>(), -61.5},
        {"third", figuresOf<TubeDrive::ThirdStage>(), -85.0},
    };
    for (const auto& c : cases) {
        std::printf("%s stage: passband within %.4f dB, stopband %.1f dB, images %.1f dB\n", c.what,
                    c.figures.passbandDb, c.figures.stopbandDb, c.figures.imageDb);
        EXPECT_LE(c.figures.passbandDb, 0.001) << c.what;
        EXPECT_LE(c.figures.stopbandDb, c.stopbandDb) << c.what;
        EXPECT_LE(c.figures.imageDb, c.stopbandDb) << c.what;
    }
}

// At 0 the stage is not there: from construction, and again once the drive
// has glided back to 0.
TEST(TubeDrive, PassesItsInputExactlyAtZero)
{
    TubeDrive stage;
    const std::vector<float> in = noise(4800, 3u);
    EXPECT_TRUE(stage.bypassed());
    EXPECT_EQ(run(stage, in), in);

    stage.setDrive(1.0f);
    EXPECT_FALSE(stage.bypassed());
    EXPECT_NE(run(stage, in), in);
    stage.setDrive(0.0f);
    run(stage, noise(9600, 4u));  // 200 ms: the mix glides out
    EXPECT_TRUE(stage.bypassed());
    EXPECT_EQ(run(stage, in), in);
}

// A sine at half scale: more harmonics the harder the stage is driven, at
// full drive odd and even ones with the second and third the strongest; the
// half-waves saturate unequally, yet no DC leaves the blocker; the level of a
// sine at -12 dBFS is the same at every drive.
TEST(TubeDrive, HarmonicsOfASineAndNoDc)
{
    const double hz = 220.0;  // 11 periods in 2400 samples
    const std::size_t length = 48000, from = 24000;
    double lastThd = 0.0;
    for (float amount : {0.25f, 0.5f, 0.75f, 1.0f}) {
        TubeDrive stage;
        stage.setDrive(amount);
        const std::vector<float> y = run(stage, sine(hz, kRate, length, 0.5));
        std::vector<double> h(12);
        double distortion = 0.0;
        for (int k = 1; k < 12; ++k) {
            h[k] = harmonic(y, hz, k, from);
            if (k > 1)
                distortion += h[k] * h[k];
        }
        const double thd = std::sqrt(distortion) / h[1];
        double mean = 0.0, top = 0.0, bottom = 0.0;
        for (std::size_t n = from; n < length; ++n) {
            mean += y[n];
            top = std::max(top, static_cast<double>(y[n]));
            bottom = std::min(bottom, static_cast<double>(y[n]));
        }
        mean /= static_cast<double>(length - from);
        std::printf("drive %.2f: THD %.2f %%, H2 %.1f, H3 %.1f, H4 %.1f, H5 %.1f dBc; peaks %+.3f %+.3f, mean %.2g\n",
                    amount, 100.0 * thd, 20.0 * std::log10(h[2] / h[1]), 20.0 * std::log10(h[3] / h[1]),
                    20.0 * std::log10(h[4] / h[1]), 20.0 * std::log10(h[5] / h[1]), top, bottom, mean);
        EXPECT_GT(thd, lastThd) << amount;
        EXPECT_GT(std::fabs(top + bottom), 0.05 * (top - bottom)) << amount << ": the half-waves differ";
        EXPECT_LT(std::fabs(mean), 1e-4) << amount;
        lastThd = thd;
        if (amount == 1.0f) {
            EXPECT_GE(thd, 0.10);
            EXPECT_GT(h[3], 0.1 * h[2]);
            EXPECT_GT(h[2], 0.1 * h[3]);
            for (int k = 4; k < 12; ++k)
                EXPECT_LT(h[k], std::min(h[2], h[3])) << "H" << k;
        }

        TubeDrive quiet;
        quiet.setDrive(amount);
        const std::vector<float> q = run(quiet, sine(1000.0, kRate, length, TubeDrive::kReference));
        EXPECT_NEAR(20.0 * std::log10(amplitudeAt(q, 1000.0, kRate, from) / TubeDrive::kReference), 0.0, 0.1)
            << amount;
    }
}

// Silence in, once driven, is silence out: the curve's operating point is
// taken off as the same quotient the curve computes, so zeros give zeros.
TEST(TubeDrive, SilenceGivesExactZeros)
{
    TubeDrive stage;
    stage.setDrive(1.0f);
    const std::vector<float> y = run(stage, std::vector<float>(4800, 0.0f));
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
}
