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

#include "tests/support/FrequencyAnalysis.h"

// The horn in Fast that must stay clean around bright tones: the default
// horn (0.15 m, 6.7 Hz) and the widest, fastest one, at 48 and 44.1 kHz,
// with the worst spur each may leave.
struct HornDopplerCase {
    double rate, toneHz;
    float radius, hornFast;
    double limitDbc;
};

inline constexpr HornDopplerCase kHornDopplerCases[] = {
    {48000, 10000, 0.15f, 6.7f, -90}, {48000, 15000, 0.15f, 6.7f, -80}, {48000, 10000, 0.3f, 16.0f, -90},
    {48000, 15000, 0.3f, 16.0f, -80}, {44100, 10000, 0.15f, 6.7f, -90}, {44100, 15000, 0.15f, 6.7f, -80},
    {44100, 10000, 0.3f, 16.0f, -90}, {44100, 15000, 0.3f, 16.0f, -80},
};

struct SweptDelay {
    double rate;
    double toneHz;
    double swing;    // samples
    double rotorHz;
};

// Worst 10 Hz band of the error more than 600 Hz from the tone, in dBc.
template <class Interpolator>
double sweptReadSpurDbc(const Interpolator& interpolator, const SweptDelay& c)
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
    // The read's gain and phase at the tone, fitted by the exact tone and
    // its quadrature.
    double carrier = 0.0;
    const std::vector<double> error = residualAfterFit(read, {exact, quadrature}, carrier);
    return worstBandDb(powerSpectrum(error), c.rate, c.toneHz, 600.0, 10.0, carrier);
}

// A rotor voice heard by two microphones half `micDegrees` either side of
// its rest direction: at rotor phase p each one hears the tone along a path
// that is `swing` samples * cos(2 pi (p +- half the angle)) shorter than at
// the centre, at a level that is linear in the same cosine (the tremolo).
// Fitted by those eight signals (two microphones, sine and cosine, with and
// without the cosine's gain) with any gains, the legitimate Doppler shift and
// tremolo, the crosstalk and the fixed response of the bands and the reads
// are taken out; what remains is what the voice adds. Returns the worst
// 10 Hz band of that more than 600 Hz from the tone, in dBc.
inline double dopplerSpurDbc(const std::vector<double>& y, const std::vector<double>& phase, double rate, double toneHz,
                      double swing, double micDegrees)
{
    const double w = 2.0 * M_PI * toneHz / rate;
    const double half = micDegrees / 720.0;
    std::vector<std::vector<double>> basis(8, std::vector<double>(y.size()));
    for (std::size_t n = 0; n < y.size(); ++n)
        for (int mic = 0; mic < 2; ++mic) {
            const double facing = std::cos(2.0 * M_PI * (phase[n] + (mic == 0 ? half : -half)));
            const double at = w * static_cast<double>(n) + w * swing * facing;
            const double parts[4] = {std::sin(at), std::cos(at), facing * std::sin(at), facing * std::cos(at)};
            for (int k = 0; k < 4; ++k)
                basis[4 * mic + k][n] = parts[k];
        }
    double carrier = 0.0;
    const std::vector<double> rest = residualAfterFit(y, basis, carrier);
    return worstBandDb(powerSpectrum(rest, Window::Nuttall), rate, toneHz, 600.0, 10.0, carrier);
}
