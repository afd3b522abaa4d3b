#pragma once

// A sonogram: the level of every frequency of a signal over its time, as a
// grid of cells, and the colours that draw it.
//
// Each column is a Hann-windowed spectrum centred on the column's instant
// (the signal taken as silent outside its ends); each row is a frequency band
// from 0 Hz at the bottom to the top frequency, and holds the loudest bin in
// it, so that a partial narrower than a row is drawn at its full level. Levels
// are dB against a full-scale sine: a sine of amplitude A centred on a bin
// reads 20 log10 A.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tools/Fourier.h"

struct SonogramShape {
    double rate = 48000.0;     // Hz
    double topHz = 5000.0;     // the top row's frequency
    double windowSeconds = 0.085;
    std::size_t columns = 1500;
    std::size_t rows = 513;
};

// Levels in dB, column by column: cell (column c, row r) is at
// c * rows + r, row 0 being 0 Hz. Silence reads kSonogramFloorDb.
constexpr double kSonogramFloorDb = -300.0;

inline std::vector<float> sonogramDb(const std::vector<float>& x, const SonogramShape& shape)
{
    if (shape.rate <= 0.0 || shape.topHz <= 0.0 || shape.topHz > shape.rate / 2.0 || shape.columns == 0 ||
        shape.rows < 2 || shape.windowSeconds <= 0.0)
        throw std::invalid_argument("the sonogram's shape is out of range (top frequency above half the rate?)");
    const auto window = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(shape.windowSeconds * shape.rate)));
    std::size_t n = 1;
    while (n < window)
        n <<= 1;
    // Hann's sum is window / 2: the bin at a sine's frequency then holds
    // amplitude * window / 4, which the scale takes back to the amplitude.
    std::vector<double> taper(window);
    double taperSum = 0.0;
    for (std::size_t i = 0; i < window; ++i)
        taperSum += taper[i] = windowAt(Window::Hann, i, window);
    const double scale = 2.0 / taperSum;
    const double binHz = shape.rate / static_cast<double>(n);
    const double rowHz = shape.topHz / static_cast<double>(shape.rows - 1);

    // Each row's bins: those within half a row of its frequency, at least
    // the nearest one.
    std::vector<std::size_t> firstBin(shape.rows), lastBin(shape.rows);
    for (std::size_t r = 0; r < shape.rows; ++r) {
        const double hz = rowHz * static_cast<double>(r);
        const auto nearest = static_cast<std::size_t>(std::lround(hz / binHz));
        const double lo = std::max(0.0, std::ceil((hz - rowHz / 2.0) / binHz));
        const double hi = std::floor((hz + rowHz / 2.0) / binHz);
        firstBin[r] = std::min(nearest, static_cast<std::size_t>(lo));
        lastBin[r] = std::min(std::max(nearest, static_cast<std::size_t>(std::max(hi, 0.0))), n / 2);
    }

    std::vector<float> cells(shape.columns * shape.rows);
    std::vector<std::complex<double>> a(n);
    std::vector<double> magnitude(n / 2 + 1);
    const double length = static_cast<double>(x.size());
    for (std::size_t c = 0; c < shape.columns; ++c) {
        const double centre = (static_cast<double>(c) + 0.5) * length / static_cast<double>(shape.columns);
        const auto start = static_cast<long>(std::lround(centre)) - static_cast<long>(window / 2);
        std::fill(a.begin(), a.end(), std::complex<double>{});
        for (std::size_t i = 0; i < window; ++i) {
            const long at = start + static_cast<long>(i);
            if (at >= 0 && at < static_cast<long>(x.size()))
                a[i] = taper[i] * static_cast<double>(x[static_cast<std::size_t>(at)]);
        }
        fft(a);
        for (std::size_t k = 0; k <= n / 2; ++k)
            magnitude[k] = std::abs(a[k]) * scale;
        for (std::size_t r = 0; r < shape.rows; ++r) {
            const double loudest =
                *std::max_element(magnitude.begin() + static_cast<long>(firstBin[r]),
                                  magnitude.begin() + static_cast<long>(lastBin[r]) + 1);
            cells[c * shape.rows + r] = static_cast<float>(
                loudest > 0.0 ? std::max(20.0 * std::log10(loudest), kSonogramFloorDb) : kSonogramFloorDb);
        }
    }
    return cells;
}

struct Rgb {
    double r, g, b;
};

// The colour of a level `db` over a range of `rangeDb` below full scale:
// black at the bottom through violet, red and yellow to white at 0 dB, each
// step brighter than the one below, so that louder never draws darker.
inline Rgb sonogramColour(double db, double rangeDb)
{
    struct Stop {
        double at;
        Rgb colour;
    };
    static constexpr Stop kStops[] = {
        {0.00, {0.00, 0.00, 0.00}}, {0.22, {0.18, 0.00, 0.38}}, {0.45, {0.55, 0.00, 0.55}},
        {0.65, {0.92, 0.08, 0.22}}, {0.82, {1.00, 0.55, 0.00}}, {0.93, {1.00, 0.92, 0.25}},
        {1.00, {1.00, 1.00, 1.00}},
    };
    const double t = std::clamp(1.0 + db / rangeDb, 0.0, 1.0);
    std::size_t k = 1;
    while (k + 1 < std::size(kStops) && kStops[k].at < t)
        ++k;
    const Stop& lo = kStops[k - 1];
    const Stop& hi = kStops[k];
    const double u = (t - lo.at) / (hi.at - lo.at);
    return {lo.colour.r + u * (hi.colour.r - lo.colour.r), lo.colour.g + u * (hi.colour.g - lo.colour.g),
            lo.colour.b + u * (hi.colour.b - lo.colour.b)};
}
