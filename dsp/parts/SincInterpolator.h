#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Band-limited fractional read of a delay line: a Kaiser-windowed sinc of
// Newer + 1 + Older taps, tabulated at 256 fractional positions between two
// samples and interpolated linearly between adjacent positions. The 4-point
// cubic's gain at high frequencies changes with the fractional delay, so a
// sweeping delay modulates bright tones with noise that follows the
// fraction. A windowed sinc's responses at different fractions differ only
// by the images of the tone about the sampling rate that its stopband lets
// through; its passband droop is the same at every fraction, so even a whole
// delay is this gentle low-pass rather than the bare sample.
//
// Shape gives the cutoff, a fraction of the rate (Shape::kCutoff), and the
// Kaiser window's shape (Shape::kBeta). The kernel is defined in samples, so
// one table serves every rate and every instance: built on the first
// construction, off the audio thread.
template <int Newer, int Older, class Shape>
class WindowedSincInterpolator {
    static constexpr double Cutoff = Shape::kCutoff;
    static constexpr double Beta = Shape::kBeta;

public:
    static constexpr int kNewer = Newer;
    static constexpr int kOlder = Older;
    static constexpr int kTaps = kNewer + 1 + kOlder;
    // A row of taps would cost more to copy than to read in place.
    static constexpr bool kInPlace = true;
    static constexpr int kPhases = 256;
    static_assert(kTaps % 4 == 0, "the taps are read four to a vector");

    WindowedSincInterpolator() : table_(sharedTable().data()) {}

    void setSampleRate(float) {}

    float interpolate(const float* x, std::ptrdiff_t stride, float t) const
    {
        // For t just below 1 the position may round up to kPhases, whose row
        // (the kernel at t = 1, with a zero slope) the table holds too.
        const float position = t * static_cast<float>(kPhases);
        const int32_t p = static_cast<int32_t>(position);
        const float f = position - static_cast<float>(p);
        const float* row = table_ + static_cast<std::size_t>(p) * (2 * kTaps);
        // Four taps to a vector (SSE on x86-64, NEON on AArch64): each group
        // of four coefficients lies next to its four slopes, and the samples
        // at stride 1 load whole.
        Quad sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < kTaps; j += 4) {
            Quad cj, sj;
            std::memcpy(&cj, row + 2 * j, sizeof cj);
            std::memcpy(&sj, row + 2 * j + 4, sizeof sj);
            const Quad xj = {x[j * stride], x[(j + 1) * stride], x[(j + 2) * stride], x[(j + 3) * stride]};
            sum += xj * (cj + f * sj);
        }
        return (sum[0] + sum[2]) + (sum[1] + sum[3]);
    }

private:
    typedef float Quad __attribute__((vector_size(16)));

    // Row p (0 .. kPhases) holds the kernel for t = p / kPhases and the step
    // to row p + 1, four coefficients then their four steps.
    using Table = std::array<float, (kPhases + 1) * 2 * kTaps>;
    const float* table_;

    static const Table& sharedTable()
    {
        alignas(16) static const Table table = design();
        return table;
    }

    static Table design()
    {
        std::vector<double> h((kPhases + 1) * kTaps);
        const double half = kTaps / 2.0;
        for (int p = 0; p <= kPhases; ++p) {
            const double t = static_cast<double>(p) / kPhases;
            double sum = 0.0;
            for (int j = 0; j < kTaps; ++j) {
                // Tap j sits at delay k + (j - kNewer); the read is at k + t.
                const double x = t - (j - kNewer);
                const double r = x / half;
                // The Kaiser window lowered to reach 0 at its ends: a plain
                // one stops at 1 / I0(beta) there, so the outermost taps
                // jump each time the Doppler's fraction wraps and the
                // kernel moves a tap on, a tick at the rotor's pace.
                const double window =
                    r * r < 1.0 ? (besselI0(Beta * std::sqrt(1.0 - r * r)) - 1.0) / (besselI0(Beta) - 1.0) : 0.0;
                const double a = 2.0 * Cutoff * x;
                const double sinc = a == 0.0 ? 1.0 : std::sin(M_PI * a) / (M_PI * a);
                h[p * kTaps + j] = 2.0 * Cutoff * sinc * window;
                sum += h[p * kTaps + j];
            }
            // Unity gain at DC at every fraction.
            for (int j = 0; j < kTaps; ++j)
                h[p * kTaps + j] /= sum;
        }
        Table table{};
        for (int p = 0; p <= kPhases; ++p)
            for (int j = 0; j < kTaps; ++j) {
                const double step = p < kPhases ? h[(p + 1) * kTaps + j] - h[p * kTaps + j] : 0.0;
                float* group = &table[p * 2 * kTaps + 2 * (j - j % 4)];
                group[j % 4] = static_cast<float>(h[p * kTaps + j]);
                group[4 + j % 4] = static_cast<float>(step);
            }
        return table;
    }

    static double besselI0(double x)
    {
        double term = 1.0;
        double sum = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }
};

// The studio horn's direct reads: over 28 taps a cutoff of 0.475 with beta
// 10.25 is 0.25 dB down at 0.408 of the rate (18 kHz at 44.1 kHz) and below
// -103 dB from 0.6 on, so a tone up to 0.4 of the rate leaves no image above
// it at any fraction; a wider window would deepen the stopband only by
// narrowing the passband.
struct HornSincShape {
    static constexpr double kCutoff = 0.475;
    static constexpr double kBeta = 10.25;
};
using SincInterpolator = WindowedSincInterpolator<13, 14, HornSincShape>;

// The wall reflections' reads: heard through the reflection low-pass (a
// first order at 4 kHz, 12 dB down at 16 kHz), they need no flat top and keep the
// shorter kernel: 16 taps, 0.15 dB down at a third of the rate, images below
// -100 dB from 0.66 on.
struct ReflectionSincShape {
    static constexpr double kCutoff = 0.46;
    static constexpr double kBeta = 10.0;
};
using ShortSincInterpolator = WindowedSincInterpolator<7, 8, ReflectionSincShape>;
