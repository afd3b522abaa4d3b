#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "dsp/parts/SincInterpolator.h"
#include "tests/support/DopplerRead.h"

TEST(SincInterpolator, HornDopplerStaysCleanAroundBrightTones)
{
    // The horn in Fast: swing = samples per metre (rate / 343 m/s) times the
    // radius.
    const SincInterpolator sinc;
    for (const HornDopplerCase& c : kHornDopplerCases) {
        const SweptDelay d{c.rate, c.toneHz, c.rate * 0.002915452 * c.radius, c.hornFast};
        const double spur = sweptReadSpurDbc(sinc, d);
        std::printf("%.0f Hz, radius %.2f m, %.1f Hz, tone %.0f Hz: worst spur %.1f dBc\n", c.rate, c.radius,
                    c.hornFast, c.toneHz, spur);
        EXPECT_LE(spur, c.limitDbc) << c.rate << " " << c.radius << " " << c.toneHz;
    }
}

TEST(SincInterpolator, EveryFractionDelaysAToneAlike)
{
    // A tone read at k + t, taps gathered with a stride as a voice lays them
    // out: relative to the tone at that very delay (not at k - t), the
    // response is the same at every fraction to -80 dB (the window's ripple
    // is near -95 dB; the cubic read varies by tens of dB) and its droop is
    // small.
    constexpr std::ptrdiff_t kStride = 5;
    constexpr int kLength = 480;  // whole periods of each tone
    const SincInterpolator sinc;
    for (double hz : {1000.0, 10000.0, 15000.0}) {
        const double w = 2.0 * M_PI * hz / 48000.0;
        std::complex<double> first;
        double worst = 0.0;
        for (int p = 0; p <= 40; ++p) {
            const float t = p == 40 ? 0.99999994f : static_cast<float>(p) / 40.0f;
            std::complex<double> response = 0.0;
            for (int n = 0; n < kLength; ++n) {
                float x[SincInterpolator::kTaps * kStride];
                const int k = 20;
                for (int j = 0; j < SincInterpolator::kTaps; ++j)
                    x[j * kStride] = static_cast<float>(std::sin(w * (n - (k - SincInterpolator::kNewer + j))));
                const double phase = w * (n - (k + static_cast<double>(t)));
                response += 2.0 / kLength * sinc.interpolate(x, kStride, t) * std::complex<double>(std::sin(phase), std::cos(phase));
            }
            if (p == 0)
                first = response;
            worst = std::max(worst, std::abs(response - first));
        }
        EXPECT_NEAR(20.0 * std::log10(std::abs(first)), 0.0, 0.1) << hz;
        EXPECT_LT(20.0 * std::log10(worst + 1e-12), -80.0) << hz;
    }
}
