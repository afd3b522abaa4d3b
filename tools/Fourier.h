#pragma once

// Spectra of sampled signals: a radix-2 FFT, the analysis windows, and the
// power per bin under one. The tests measure rendered audio with them and the
// demo's sonogram draws with them.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// In-place FFT; the length must be a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Hann: sidelobes from -31 dB, falling 18 dB per octave. Nuttall's
// four-term window with a continuous first derivative: sidelobes below
// -93 dB, also falling 18 dB per octave, for spurs far below a tone; its main
// lobe is twice as wide.
enum class Window { Hann, Nuttall };

inline double windowAt(Window window, std::size_t i, std::size_t n)
{
    const double x = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    if (window == Window::Hann)
        return 0.5 - 0.5 * std::cos(x);
    return 0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2.0 * x) - 0.012604 * std::cos(3.0 * x);
}

// Power per FFT bin (0 to Nyquist) of x under a window, scaled so that the
// bins around a sine of amplitude A add up to A^2 / 2.
inline std::vector<double> powerSpectrum(const std::vector<double>& x, Window window = Window::Hann)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    double windowPower = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = windowAt(window, i, n);
        a[i] = w * x[i];
        windowPower += w * w;
    }
    fft(a);
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        p[k] = (k == 0 || k == n / 2 ? 1.0 : 2.0) * std::norm(a[k]) / (static_cast<double>(n) * windowPower);
    return p;
}
