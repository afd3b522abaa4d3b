#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

// Two-path polyphase all-pass half-band filters, the elliptic design of
// Valenzuela and Constantinides: H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2, each
// path a cascade of first-order all-passes in z^2. The coefficients follow
// from the number of sections and the transition band alone (the stopband
// starts at (1/2 + transition) / 2 of the rate, symmetric to the passband
// edge about a quarter of it), by the elliptic modulus and its nome in
// closed form. The passband is flat to a few micro-dB and the phase is a
// recursive filter's: the group delay at low frequencies is 1.6 samples of
// the higher rate for two sections and 2.9 for eight with a narrow
// transition, where a linear-phase half-band of the same attenuation would
// delay by tens of samples.
//
// Running at the lower rate, each path needs one section per sample for
// every two coefficients: the upsampler feeds both paths every input sample
// and takes their outputs in turn, the decimator feeds each path every other
// input sample and averages them.
namespace halfband {

// The design, path 0 taking the even coefficients. Off the audio thread:
// from the constructors.
inline void design(double* a, int sections, double transition)
{
    const int order = 2 * sections + 1;
    const double k = std::pow(std::tan((1.0 - 2.0 * transition) * std::numbers::pi / 4.0), 2.0);
    const double kp = std::sqrt(1.0 - k * k);
    const double e = 0.5 * (1.0 - std::sqrt(kp)) / (1.0 + std::sqrt(kp));
    const double q = e + 2.0 * std::pow(e, 5.0) + 15.0 * std::pow(e, 9.0) + 150.0 * std::pow(e, 13.0);
    for (int i = 1; i <= sections; ++i) {
        // Jacobi's theta series for the elliptic function at the i-th zero.
        double num = 0.0, den = 0.0;
        for (int m = 0; m < 12; ++m) {
            const double sign = m % 2 == 0 ? 1.0 : -1.0;
            num += sign * std::pow(q, m * (m + 1.0)) * std::sin((2 * m + 1) * std::numbers::pi * i / order);
            if (m > 0)
                den += sign * std::pow(q, double(m) * m) * std::cos(2 * m * std::numbers::pi * i / order);
        }
        const double w = 2.0 * std::pow(q, 0.25) * num / (1.0 + 2.0 * den);
        const double ww = w * w;
        const double x = std::sqrt((1.0 - ww * k) * (1.0 - ww / k)) / (1.0 + ww);
        a[i - 1] = (1.0 - x) / (1.0 + x);
    }
}

// Both paths' sections side by side, path 0 in lane 0 and path 1 in lane 1
// of a two-float vector (SSE on x86-64, NEON on AArch64): each section,
// (a + z^-1) / (1 + a z^-1) at the lower rate, is one subtraction, one
// multiplication and one addition for the two paths. Shape::kTransition is
// the transition band as a fraction of the higher rate; S sections a path.
typedef float Pair __attribute__((vector_size(8)));

template <int S, class Shape>
struct Paths {
    using Coefficients = std::array<Pair, S>;

    Pair a[S];
    Pair x1[S] = {}, y1[S] = {};

    Paths()
    {
        const Coefficients& k = shared();
        for (int j = 0; j < S; ++j)
            a[j] = k[j];
    }

    // The same for every filter of the shape: designed once per process (the
    // theta series take most of an instance's set-up otherwise).
    static const Coefficients& shared()
    {
        static const Coefficients coefficients = [] {
            double c[2 * S];
            design(c, 2 * S, Shape::kTransition);
            Coefficients k;
            for (int j = 0; j < S; ++j)
                k[j] = Pair{static_cast<float>(c[2 * j]), static_cast<float>(c[2 * j + 1])};
            return k;
        }();
        return coefficients;
    }

    // The delay at low frequencies, in samples of the higher rate. A section
    // (a + z^-2) / (1 + a z^-2) at the higher rate delays DC by
    // 2 (1 - a) / (1 + a); path 1 has one sample more; at DC both paths
    // are in phase, so their sum is delayed by the mean of theirs.
    double lowFrequencyDelay() const
    {
        double sum = 0.5;
        for (int j = 0; j < S; ++j)
            for (int lane = 0; lane < 2; ++lane) {
                const double c = a[j][lane];
                sum += (1.0 - c) / (1.0 + c);
            }
        return sum;
    }

    Pair process(Pair v)
    {
        for (int j = 0; j < S; ++j) {
            const Pair y = a[j] * (v - y1[j]) + x1[j];
            x1[j] = v;
            y1[j] = y;
            v = y;
        }
        return v;
    }
    void clear()
    {
        for (int j = 0; j < S; ++j)
            x1[j] = y1[j] = Pair{0.0f, 0.0f};
    }
    bool isFinite() const
    {
        bool finite = true;
        for (int j = 0; j < S; ++j)
            for (int lane = 0; lane < 2; ++lane)
                finite = finite && std::isfinite(x1[j][lane]) && std::isfinite(y1[j][lane]);
        return finite;
    }
};

}  // namespace halfband

// Doubles the rate: n samples in, 2n out, images of the input band above
// the new quarter rate removed. in and out may not alias.
template <int S, class Shape>
class HalfBandUpsampler {
public:
    static constexpr int kSections = 2 * S;

    void clearSignal() { paths_.clear(); }
    bool isFinite() const { return paths_.isFinite(); }
    // In samples of the higher rate.
    double lowFrequencyDelay() const { return paths_.lowFrequencyDelay(); }

    void render(const float* in, float* out, std::size_t n)
    {
        // A local copy, which the stores through out cannot alias: the
        // memories stay in registers for the whole span.
        halfband::Paths<S, Shape> p = paths_;
        for (std::size_t i = 0; i < n; ++i) {
            const halfband::Pair y = p.process(halfband::Pair{in[i], in[i]});
            std::memcpy(out + 2 * i, &y, sizeof y);
        }
        paths_ = p;
    }

private:
    halfband::Paths<S, Shape> paths_;
};

// Halves the rate: 2n samples in, n out, what lies above the new half rate
// removed before it could fold back. in and out may alias (out is written
// behind the reads).
template <int S, class Shape>
class HalfBandDecimator {
public:
    static constexpr int kSections = 2 * S;

    void clearSignal()
    {
        paths_.clear();
        odd_ = 0.0f;
    }
    bool isFinite() const { return paths_.isFinite() && std::isfinite(odd_); }
    // In samples of the higher rate.
    double lowFrequencyDelay() const { return paths_.lowFrequencyDelay(); }

    void render(const float* in, float* out, std::size_t n)
    {
        halfband::Paths<S, Shape> p = paths_;
        float odd = odd_;
        for (std::size_t i = 0; i < n; ++i) {
            const float even = in[2 * i];
            const float next = in[2 * i + 1];
            const halfband::Pair y = p.process(halfband::Pair{even, odd});
            out[i] = 0.5f * (y[0] + y[1]);
            odd = next;
        }
        paths_ = p;
        odd_ = odd;
    }

private:
    halfband::Paths<S, Shape> paths_;
    float odd_ = 0.0f;  // the last odd input, the delayed path's next
};
