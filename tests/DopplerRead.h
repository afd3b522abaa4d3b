#pragma once

// A tone read back from a ring buffer through a delay that swings like a
// rotor's: d(n) = D0 - swing * cos(2 pi rotorHz n / rate). The read is
// compared with the exact Doppler-shifted tone at the same delays; the
// legitimate frequency modulation is in both and cancels, so what remains is
// the interpolator's own error. Its gain and phase at the tone (a fixed
// filter, no artefact) are fitted out first; what is left is the noise that
// moves with the fractional delay, heard as inharmonic spurs around a bright
// tone.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/FrequencyAnalysis.h"

struct DopplerCase {
    double rate;
    double toneHz;
    double swing;    // samples
    double rotorHz;
};

// Worst 10 Hz band of the error more than 600 Hz from the tone, in dBc.
template <class Interpolator>
double dopplerSpurDbc(const Interpolator& interpolator, const DopplerCase& c)
{
    constexpr std::size_t kLength = 1 << 16;
    constexpr std::size_t kRing = 1024;  // power of two, longer than any delay read here
    const double amplitude = 0.5;
    const double centre = std::ceil(c.swing) + Interpolator::kNewer + 1;
    std::vector<float> ring(kRing, 0.0f);
    std::vector<double> read(kLength), exact(kLength), quadrature(kLength);
    const double w = 2.0 * M_PI * c.toneHz / c.rate;
    const std::size_t warmUp = kRing;
    float taps[Interpolator::kTaps];
    for (std::size_t n = 0; n < warmUp + kLength; ++n) {
        ring[n & (kRing - 1)] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(n)));
        if (n < warmUp)
            continue;
        const std::size_t i = n - warmUp;
        const float delay = static_cast<float>(
            centre - c.swing * std::cos(2.0 * M_PI * c.rotorHz * static_cast<double>(i) / c.rate));
        const int32_t k = static_cast<int32_t>(delay);
        const float t = delay - static_cast<float>(k);
        for (int j = 0; j < Interpolator::kTaps; ++j)
            taps[j] = ring[(n - static_cast<std::size_t>(k - Interpolator::kNewer + j)) & (kRing - 1)];
        read[i] = interpolator.interpolate(taps, 1, t);
        const double phase = w * (static_cast<double>(n) - (static_cast<double>(k) + static_cast<double>(t)));
        exact[i] = amplitude * std::sin(phase);
        quadrature[i] = amplitude * std::cos(phase);
    }
    // Least-squares gain and phase at the tone: read ~ a exact + b quadrature.
    double ee = 0, eq = 0, qq = 0, re = 0, rq = 0;
    for (std::size_t i = 0; i < kLength; ++i) {
        ee += exact[i] * exact[i];
        eq += exact[i] * quadrature[i];
        qq += quadrature[i] * quadrature[i];
        re += read[i] * exact[i];
        rq += read[i] * quadrature[i];
    }
    const double det = ee * qq - eq * eq;
    const double a = (re * qq - rq * eq) / det;
    const double b = (rq * ee - re * eq) / det;
    std::vector<double> error(kLength);
    for (std::size_t i = 0; i < kLength; ++i)
        error[i] = read[i] - a * exact[i] - b * quadrature[i];
    const double carrier = (a * a + b * b) * amplitude * amplitude / 2.0;
    return worstBandDb(powerSpectrum(error), c.rate, c.toneHz, 600.0, 10.0, carrier);
}
