#pragma once

// What a listener hears of the horn in a rendered tone: its loudness over
// time (the envelope), the rate and depth of the tremolo, and the times of
// its loudness peaks, one per rotation.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct Envelope {
    double rate;  // envelope values per second
    std::vector<double> values;

    std::size_t index(double seconds) const
    {
        return std::min(values.size(), static_cast<std::size_t>(std::max(0.0, seconds * rate)));
    }
};

// RMS level of a tone, every `hop` samples. The square passes two boxcars
// (5 ms and 10 ms) whose product of sinc responses removes the ripple at twice
// the tone's frequency, which would otherwise show up as false peaks.
inline Envelope envelopeOf(const std::vector<float>& x, double sampleRate, std::size_t hop = 48)
{
    auto boxcar = [](const std::vector<double>& in, std::size_t width) {
        std::vector<double> out(in.size(), 0.0);
        double sum = 0.0;
        for (std::size_t n = 0; n < in.size(); ++n) {
            sum += in[n];
            if (n >= width)
                sum -= in[n - width];
            out[n] = sum / static_cast<double>(std::min(n + 1, width));
        }
        return out;
    };
    std::vector<double> square(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        square[n] = static_cast<double>(x[n]) * x[n];
    const std::size_t a = static_cast<std::size_t>(0.005 * sampleRate);
    const std::size_t b = static_cast<std::size_t>(0.010 * sampleRate);
    const std::vector<double> smooth = boxcar(boxcar(square, a), b);
    // The two boxcars delay the envelope by half their lengths together.
    const std::size_t delay = (a + b) / 2;
    Envelope e{sampleRate / static_cast<double>(hop), {}};
    for (std::size_t n = delay; n < smooth.size(); n += hop)
        e.values.push_back(std::sqrt(smooth[n]));
    return e;
}

// Amplitude of the envelope's component at `hz` over [from, to) seconds,
// relative to the envelope's mean there: 0 for a steady level.
inline double modulationDepth(const Envelope& e, double hz, double from, double to)
{
    const std::size_t begin = e.index(from);
    const std::size_t end = e.index(to);
    if (end <= begin)
        return 0.0;
    double mean = 0.0;
    for (std::size_t k = begin; k < end; ++k)
        mean += e.values[k];
    mean /= static_cast<double>(end - begin);
    double s = 0.0;
    double c = 0.0;
    // A Hann window keeps the leakage of the mean and of other partials small.
    const double count = static_cast<double>(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k - begin) / count);
        const double t = static_cast<double>(k) / e.rate;
        s += w * (e.values[k] - mean) * std::sin(2.0 * M_PI * hz * t);
        c += w * (e.values[k] - mean) * std::cos(2.0 * M_PI * hz * t);
    }
    return 4.0 * std::sqrt(s * s + c * c) / count / mean;
}

// The modulation rate in [lo, hi] Hz with the largest depth over the span.
inline double dominantModulation(const Envelope& e, double from, double to, double lo, double hi)
{
    double best = lo;
    double bestDepth = -1.0;
    for (double hz = lo; hz <= hi; hz += 0.005) {
        const double d = modulationDepth(e, hz, from, to);
        if (d > bestDepth) {
            bestDepth = d;
            best = hz;
        }
    }
    return best;
}

// Times of the envelope's maxima, each the largest value within ±window
// seconds, refined by a parabola through its neighbours.
inline std::vector<double> peakTimes(const Envelope& e, double window)
{
    const std::size_t w = std::max<std::size_t>(1, static_cast<std::size_t>(window * e.rate));
    std::vector<double> times;
    for (std::size_t k = w; k + w < e.values.size(); ++k) {
        const double v = e.values[k];
        bool isPeak = true;
        for (std::size_t j = k - w; j <= k + w && isPeak; ++j)
            if (j != k && (e.values[j] > v || (e.values[j] == v && j < k)))
                isPeak = false;
        if (!isPeak)
            continue;
        const double l = e.values[k - 1];
        const double r = e.values[k + 1];
        const double curvature = l - 2.0 * v + r;
        const double offset = curvature < 0.0 ? 0.5 * (l - r) / curvature : 0.0;
        times.push_back((static_cast<double>(k) + offset) / e.rate);
    }
    return times;
}
