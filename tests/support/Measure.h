#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Amplitude of the component at `hz` in a signal, by correlation with a sine
// and a cosine over the whole buffer (choose lengths that hold many cycles).
// The span is trimmed to a whole number of cycles to keep leakage small.
template <typename T>
std::size_t wholeCycles(const std::vector<T>& x, double hz, double rate, std::size_t from)
{
    const double period = rate / hz;
    const double cycles = std::floor(static_cast<double>(x.size() - from) / period);
    return from + static_cast<std::size_t>(std::llround(cycles * period));
}

inline double amplitudeAt(const std::vector<float>& x, double hz, double rate, std::size_t from = 0)
{
    double s = 0.0;
    double c = 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    const std::size_t end = wholeCycles(x, hz, rate, from);
    for (std::size_t n = from; n < end; ++n) {
        s += x[n] * std::sin(w * static_cast<double>(n));
        c += x[n] * std::cos(w * static_cast<double>(n));
    }
    const double count = static_cast<double>(end - from);
    return 2.0 * std::sqrt(s * s + c * c) / count;
}

inline std::vector<float> sine(double hz, double rate, std::size_t length, double amplitude = 1.0)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / rate));
    return x;
}

// The largest magnitude in x[from, to).
template <typename T>
double peak(const std::vector<T>& x, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = from; i < to; ++i)
        m = std::max(m, std::fabs(static_cast<double>(x[i])));
    return m;
}

// How far x[from, end) rises above its steady level, in dB: over the larger
// of its peaks in the `before` samples before `from` and in the last `after`
// samples.
template <typename T>
double overshootDb(const std::vector<T>& x, std::size_t from, std::size_t before, std::size_t after)
{
    const double steady = std::max(peak(x, from - before, from), peak(x, x.size() - after, x.size()));
    return 20.0 * std::log10(peak(x, from, x.size()) / steady);
}
