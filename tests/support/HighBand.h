#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// What a click is made of: the band far above the tones a test plays, and
// its energy frame by frame.

inline double meanSquare(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t n = from; n < to; ++n)
        s += x[n] * x[n];
    return s / static_cast<double>(to - from);
}

// A 12th-order Butterworth high-pass at 6 kHz in double precision, six
// bilinear sections: 168 dB down at 1.2 kHz, so what passes is what the
// cabinet adds far above its tones.
inline std::vector<double> highPass6k(const std::vector<double>& x, double rate)
{
    constexpr int kOrder = 12;
    const double k = std::tan(M_PI * 6000.0 / rate);
    std::vector<double> y = x;
    for (int s = 0; s < kOrder / 2; ++s) {
        const double q = 1.0 / (2.0 * std::sin(M_PI * (2.0 * s + 1.0) / (2.0 * kOrder)));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : y) {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

// The mean square of each whole frame of `frame` samples of x[from, to).
inline std::vector<double> frameEnergies(const std::vector<double>& x, std::size_t from, std::size_t to,
                                         std::size_t frame)
{
    std::vector<double> e;
    for (std::size_t at = from; at + frame <= to; at += frame)
        e.push_back(meanSquare(x, at, at + frame));
    return e;
}
