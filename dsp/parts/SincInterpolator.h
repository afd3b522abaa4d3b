#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Band-limited fractional read of a delay line: a Kaiser-windowed sinc over
// 16 samples, tabulated at 128 fractional positions between two samples and
// interpolated linearly between adjacent positions. The 4-point cubic's gain
// at high frequencies changes with the fractional delay, so a sweeping delay
// modulates bright tones with noise that follows the fraction. The sinc's
// response is the same at every fraction to within -80 dB up to a third of
// the rate; its cutoff just below Nyquist costs a fixed, fraction-independent
// droop at the top (0.05 dB at 0.31 times the rate, 0.15 dB at a third), so
// even a whole delay is this gentle low-pass rather than the bare sample.
class SincInterpolator {
public:
    static constexpr int kNewer = 7;
    static constexpr int kOlder = 8;
    static constexpr int kTaps = kNewer + 1 + kOlder;
    // Sixteen taps would cost more to copy than to read in place.
    static constexpr bool kInPlace = true;
    static constexpr int kPhases = 128;

    SincInterpolator() { design(0.46, 10.0); }

    // The kernel is defined in samples, so one table serves every rate.
    void setSampleRate(float) {}

    float interpolate(const float* x, std::ptrdiff_t stride, float t) const
    {
        const float position = t * static_cast<float>(kPhases);
        int32_t p = static_cast<int32_t>(position);
        p = p < kPhases ? p : kPhases - 1;  // t just below 1 may round up to kPhases
        const float f = position - static_cast<float>(p);
        const float* c = &coefficient[static_cast<std::size_t>(p) * kTaps];
        const float* s = &slope[static_cast<std::size_t>(p) * kTaps];
        // Four taps to a vector (SSE on x86-64, NEON on AArch64): the row's
        // coefficients load whole, and so do the samples at stride 1.
        Quad sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < kTaps; j += 4) {
            Quad cj, sj;
            std::memcpy(&cj, c + j, sizeof cj);
            std::memcpy(&sj, s + j, sizeof sj);
            const Quad xj = {x[j * stride], x[(j + 1) * stride], x[(j + 2) * stride], x[(j + 3) * stride]};
            sum += xj * (cj + f * sj);
        }
        return (sum[0] + sum[2]) + (sum[1] + sum[3]);
    }

private:
    typedef float Quad __attribute__((vector_size(16)));

    // Row p holds the kernel for t = p / kPhases; slope row p the step to row
    // p + 1. Together 16 KiB, which stays in the first-level cache.
    alignas(16) std::array<float, kPhases * kTaps> coefficient{};
    alignas(16) std::array<float, kPhases * kTaps> slope{};

    // cutoff: fraction of the sample rate; beta: the Kaiser window's shape.
    // A cutoff of 0.46 with beta 10 keeps the horn's worst Doppler spur
    // below -115 dBc at 10 and 15 kHz, at 44.1 and 48 kHz, the widest and
    // fastest horn included; a sharper window would pass more of the top
    // octave but let the fraction-dependent error grow there.
    void design(double cutoff, double beta)
    {
        std::array<double, (kPhases + 1) * kTaps> h{};
        const double half = kTaps / 2.0;
        for (int p = 0; p <= kPhases; ++p) {
            const double t = static_cast<double>(p) / kPhases;
            double sum = 0.0;
            for (int j = 0; j < kTaps; ++j) {
                // Tap j sits at delay k + (j - kNewer); the read is at k + t.
                const double x = t - (j - kNewer);
                const double r = x / half;
                const double window = r * r < 1.0 ? besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta) : 0.0;
                const double a = 2.0 * cutoff * x;
                const double sinc = a == 0.0 ? 1.0 : std::sin(M_PI * a) / (M_PI * a);
                h[p * kTaps + j] = 2.0 * cutoff * sinc * window;
                sum += h[p * kTaps + j];
            }
            // Unity gain at DC at every fraction.
            for (int j = 0; j < kTaps; ++j)
                h[p * kTaps + j] /= sum;
        }
        for (int p = 0; p < kPhases; ++p)
            for (int j = 0; j < kTaps; ++j) {
                coefficient[p * kTaps + j] = static_cast<float>(h[p * kTaps + j]);
                slope[p * kTaps + j] = static_cast<float>(h[(p + 1) * kTaps + j] - h[p * kTaps + j]);
            }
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
