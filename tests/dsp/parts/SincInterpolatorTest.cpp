#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "dsp/parts/SincInterpolator.h"
#include "tests/support/DopplerRead.h"

namespace {

// The worst spur of a read swept as a horn in Fast sweeps it: swing =
// samples per metre (rate / 343 m/s) times the radius.
template <class Interpolator>
double hornSpurDbc(const HornDopplerCase& c)
{
    const Interpolator sinc;
    const SweptDelay d{c.rate, c.toneHz, c.rate * 0.002915452 * c.radius, c.hornFast};
    const double spur = sweptReadSpurDbc(sinc, d);
    std::printf("%.0f Hz, %d taps, radius %.2f m, %.1f Hz, tone %.0f Hz: worst spur %.1f dBc\n", c.rate,
                Interpolator::kTaps, c.radius, c.hornFast, c.toneHz, spur);
    return spur;
}

// A tone read at k + t, taps gathered with a stride as a voice lays them
// out, relative to the tone at that very delay (not at k - t): the largest
// difference between the responses at 41 fractions, and the response at
// t = 0, both as amplitudes. The tone has whole periods in kLength samples.
template <class Interpolator>
void fractionResponse(double cyclesPerSample, double& spread, double& gain)
{
    constexpr std::ptrdiff_t kStride = 5;
    constexpr int kLength = 480;
    const Interpolator sinc;
    const double w = 2.0 * M_PI * cyclesPerSample;
    std::complex<double> first;
    spread = 0.0;
    for (int p = 0; p <= 40; ++p) {
        const float t = p == 40 ? 0.99999994f : static_cast<float>(p) / 40.0f;
        std::complex<double> response = 0.0;
        for (int n = 0; n < kLength; ++n) {
            float x[Interpolator::kTaps * kStride];
            const int k = 20;
            for (int j = 0; j < Interpolator::kTaps; ++j)
                x[j * kStride] = static_cast<float>(std::sin(w * (n - (k - Interpolator::kNewer + j))));
            const double phase = w * (n - (k + static_cast<double>(t)));
            response += 2.0 / kLength * sinc.interpolate(x, kStride, t) *
                        std::complex<double>(std::sin(phase), std::cos(phase));
        }
        if (p == 0)
            first = response;
        spread = std::max(spread, std::abs(response - first));
    }
    gain = std::abs(first);
}

}  // namespace

// The direct reads: the widest, fastest horn up to 0.4 of the rate (17.6 kHz
// at 44.1 kHz, 19.2 kHz at 48 kHz). The reflections' shorter read: the
// default and the widest horn up to 15 kHz.
TEST(SincInterpolator, HornDopplerStaysCleanAroundBrightTones)
{
    for (double rate : {44100.0, 48000.0})
        for (double tone : {10000.0, 14000.0, 16000.0, 0.38 * rate, 0.40 * rate})
            EXPECT_LE(hornSpurDbc<SincInterpolator>({rate, tone, 0.3f, 16.0f, -110.0}), -110.0) << rate << " " << tone;
    for (const HornDopplerCase& c : kHornDopplerCases)
        EXPECT_LE(hornSpurDbc<ShortSincInterpolator>(c), c.limitDbc) << c.rate << " " << c.radius << " " << c.toneHz;
}

// The response is the same at every fraction far below the 4-point cubic's
// tens of dB (only the images left by the stopband differ), and its droop,
// the same at every fraction, is small up to the top of each read's band.
TEST(SincInterpolator, EveryFractionDelaysAToneAlike)
{
    const struct {
        const char* read;
        void (*measure)(double, double&, double&);
        double cyclesPerSample, spreadDb, droopDb;
    } cases[] = {
        {"direct", &fractionResponse<SincInterpolator>, 10.0 / 480.0, -90.0, 0.01},
        {"direct", &fractionResponse<SincInterpolator>, 174.0 / 480.0, -90.0, 0.02},  // 16 kHz at 44.1 kHz
        {"direct", &fractionResponse<SincInterpolator>, 192.0 / 480.0, -85.0, 0.2},
        {"direct", &fractionResponse<SincInterpolator>, 196.0 / 480.0, -80.0, 0.3},  // 18 kHz at 44.1 kHz
        {"reflections", &fractionResponse<ShortSincInterpolator>, 10.0 / 480.0, -80.0, 0.01},
        {"reflections", &fractionResponse<ShortSincInterpolator>, 150.0 / 480.0, -80.0, 0.1},  // 15 kHz at 48 kHz
    };
    for (const auto& c : cases) {
        double spread = 0.0, gain = 0.0;
        c.measure(c.cyclesPerSample, spread, gain);
        std::printf("%s read at %.3f of the rate: spread %.1f dB, gain %.3f dB\n", c.read, c.cyclesPerSample,
                    20.0 * std::log10(spread + 1e-12), 20.0 * std::log10(gain));
        EXPECT_LT(20.0 * std::log10(spread + 1e-12), c.spreadDb) << c.read << " " << c.cyclesPerSample;
        EXPECT_NEAR(20.0 * std::log10(gain), 0.0, c.droopDb) << c.read << " " << c.cyclesPerSample;
    }
}
