#pragma once

// Power in bands of rendered signals' spectra, relative to a carrier.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "tools/Fourier.h"

// The largest power in any band `width` Hz wide lying wholly more than
// `clearance` Hz away from `centre`, in dB relative to `reference` (a power).
inline double worstBandDb(const std::vector<double>& power, double rate, double centre, double clearance,
                          double width, double reference)
{
    const double binHz = rate / (2.0 * static_cast<double>(power.size() - 1));
    const std::size_t bins = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(width / binHz)));
    double worst = 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        sum += power[k];
        if (k >= bins)
            sum -= power[k - bins];
        if (k + 1 < bins)
            continue;
        const double lo = static_cast<double>(k + 1 - bins) * binHz;
        const double hi = static_cast<double>(k) * binHz;
        if (hi < centre - clearance || lo > centre + clearance)
            worst = std::max(worst, sum);
    }
    return 10.0 * std::log10(std::max(worst, 1e-30) / reference);
}

// Power in the band `width` Hz wide centred on `hz`, in dB relative to
// `reference`.
inline double bandDb(const std::vector<double>& power, double rate, double hz, double width, double reference)
{
    const double binHz = rate / (2.0 * static_cast<double>(power.size() - 1));
    const auto lo = static_cast<std::size_t>(std::max(0.0, std::floor((hz - width / 2) / binHz)));
    const auto hi = std::min(power.size() - 1, static_cast<std::size_t>(std::ceil((hz + width / 2) / binHz)));
    double sum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k)
        sum += power[k];
    return 10.0 * std::log10(std::max(sum, 1e-30) / reference);
}

// The largest sideband of a tone at toneHz +- k stepHz (k = 1 .. count,
// each 10 Hz wide), in dB relative to the tone (40 Hz wide).
inline double worstSidebandDbc(const std::vector<double>& power, double rate, double toneHz, double stepHz, int count)
{
    const double tone = std::pow(10.0, bandDb(power, rate, toneHz, 40.0, 1.0) / 10.0);
    double worst = -300.0;
    for (int k = 1; k <= count; ++k)
        for (double hz : {toneHz - stepHz * k, toneHz + stepHz * k})
            worst = std::max(worst, bandDb(power, rate, std::fabs(hz), 10.0, tone));
    return worst;
}

// The frequency response at `hz` of an impulse response h that has died
// away: its Fourier transform there.
template <typename T>
std::complex<double> responseAt(const std::vector<T>& h, double hz, double rate)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> sum = 0.0, turn = 1.0;
    for (T v : h) {
        sum += static_cast<double>(v) * turn;
        turn *= step;
    }
    return sum;
}

// What is left of y once its least-squares fit by `basis` is taken out;
// `fittedPower` receives the fit's mean power. Gram-Schmidt, each step
// twice, in double precision.
inline std::vector<double> residualAfterFit(const std::vector<double>& y, std::vector<std::vector<double>> basis,
                                            double& fittedPower)
{
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0.0;
        for (std::size_t n = 0; n < a.size(); ++n)
            s += a[n] * b[n];
        return s;
    };
    auto remove = [&](std::vector<double>& v, const std::vector<double>& u) {
        const double d = dot(v, u);
        for (std::size_t n = 0; n < v.size(); ++n)
            v[n] -= d * u[n];
    };
    std::vector<std::vector<double>> orthonormal;
    for (std::vector<double>& b : basis) {
        const double before = std::sqrt(dot(b, b));
        for (int pass = 0; pass < 2; ++pass)
            for (const std::vector<double>& u : orthonormal)
                remove(b, u);
        const double norm = std::sqrt(dot(b, b));
        if (norm < 1e-9 * before)
            continue;  // already in the span
        for (double& v : b)
            v /= norm;
        orthonormal.push_back(std::move(b));
    }
    std::vector<double> r = y;
    for (int pass = 0; pass < 2; ++pass)
        for (const std::vector<double>& u : orthonormal)
            remove(r, u);
    fittedPower = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n)
        fittedPower += (y[n] - r[n]) * (y[n] - r[n]);
    fittedPower /= static_cast<double>(y.size());
    return r;
}

// The rates a response must not depend on, and the band it is compared over
// (1 to 16 kHz in 250 Hz steps).
inline constexpr double kCommonRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
inline std::vector<double> trebleBandHz()
{
    std::vector<double> hz;
    for (double f = 1000.0; f <= 16000.0; f += 250.0)
        hz.push_back(f);
    return hz;
}

// The widest spread between the common rates, at any frequency of the
// treble band, of responseDb(rate, hz) (one value in dB per frequency).
template <class ResponseDb>
double spreadOverRatesDb(ResponseDb responseDb)
{
    const std::vector<double> hz = trebleBandHz();
    std::vector<double> lo(hz.size(), 1e9), hi(hz.size(), -1e9);
    for (double rate : kCommonRates) {
        const std::vector<double> db = responseDb(rate, hz);
        for (std::size_t k = 0; k < hz.size(); ++k) {
            lo[k] = std::min(lo[k], db[k]);
            hi[k] = std::max(hi[k], db[k]);
        }
    }
    double spread = 0.0;
    for (std::size_t k = 0; k < hz.size(); ++k)
        spread = std::max(spread, hi[k] - lo[k]);
    return spread;
}
