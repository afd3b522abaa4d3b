#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/SpanPhases.h"

// Band-limited fractional read of a delay line: a kernel of Newer + 1 +
// Older taps, tabulated at 256 fractional positions between two samples and
// interpolated linearly between adjacent positions. The 4-point cubic's gain
// at high frequencies changes with the fractional delay, so a sweeping delay
// modulates bright tones with noise that follows the fraction. A band-limited
// kernel's responses at different fractions differ only by the images of the
// tone about the sampling rate that its stopband lets through; its passband
// droop is the same at every fraction, so even a whole delay is this gentle
// low-pass rather than the bare sample.
//
// Kernel gives the continuous kernel: Kernel::at(x, half) is its value x
// samples from the read position, for |x| < half = kTaps / 2 (0 beyond). The
// kernel is defined in samples, so one table serves every rate and every
// instance: built on the first construction, off the audio thread, and
// shared by all instances of the process.
// A fraction as a tabulated kernel is read: the first of its row's groups
// and the position between that row and the next. One type for every
// kernel, so that a span plans the reads of two kernels in one array.
struct TablePhase {
    uint32_t row;
    float f;
};

template <int Reads, std::size_t Span>
struct SpanPhases<TablePhase, Reads, Span> {
    uint32_t row[Reads][Span];
    float f[Reads][Span];

    void set(int r, std::size_t i, TablePhase p)
    {
        row[r][i] = p.row;
        f[r][i] = p.f;
    }
    TablePhase operator()(int r, std::size_t i) const { return {row[r][i], f[r][i]}; }
};

template <int Newer, int Older, class Kernel>
class TabulatedInterpolator {
public:
    static constexpr int kNewer = Newer;
    static constexpr int kOlder = Older;
    static constexpr int kTaps = kNewer + 1 + kOlder;
    // A row of taps would cost more to copy than to read in place.
    static constexpr bool kInPlace = true;
    static constexpr int kPhases = 256;
    static_assert(kTaps % 4 == 0, "the taps are read four to a vector");

    TabulatedInterpolator() : table_(sharedTable().data()) {}

    void setSampleRate(float) {}

    using Phase = TablePhase;

    [[gnu::always_inline]] inline Phase phase(float t) const
    {
        // For t just below 1 the position may round up to kPhases, whose row
        // (the kernel at t = 1, with a zero slope) the table holds too.
        const float position = t * static_cast<float>(kPhases);
        const int32_t p = static_cast<int32_t>(position);
        return {static_cast<uint32_t>(p) * (2 * kTaps), position - static_cast<float>(p)};
    }

    [[gnu::always_inline]] inline float interpolate(const float* x, std::ptrdiff_t stride, float t) const
    {
        return interpolate(x, stride, phase(t));
    }

    [[gnu::always_inline]] inline float interpolate(const float* x, std::ptrdiff_t stride, Phase at) const
    {
        const float f = at.f;
        // Eight taps to a vector, the last four (if any) to a vector of
        // their own: one AVX operation each on x86-64-v3, two of SSE or NEON
        // elsewhere, lane by lane the same arithmetic, so every code path
        // renders the same bits. Each group of coefficients lies next to its
        // slopes, and the samples at stride 1 load whole. Every row starts on
        // a 16-byte boundary.
        const float* row = table_ + at.row;
#if defined(__AVX__)
        Oct sum8 = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < kWhole; j += 8) {
            const Oct xj = {x[j * stride],       x[(j + 1) * stride], x[(j + 2) * stride], x[(j + 3) * stride],
                            x[(j + 4) * stride], x[(j + 5) * stride], x[(j + 6) * stride], x[(j + 7) * stride]};
            const Oct* c = reinterpret_cast<const AlignedOct*>(row + 2 * j);
            sum8 += xj * (c[0] + f * c[1]);
        }
        Quad sum = __builtin_shufflevector(sum8, sum8, 0, 1, 2, 3) + __builtin_shufflevector(sum8, sum8, 4, 5, 6, 7);
#else
        // The same eight lanes as two vectors of four, which the compiler
        // would otherwise split less well.
        Quad low = {0.0f, 0.0f, 0.0f, 0.0f};
        Quad high = low;
        for (int j = 0; j < kWhole; j += 8) {
            const Quad xl = {x[j * stride], x[(j + 1) * stride], x[(j + 2) * stride], x[(j + 3) * stride]};
            const Quad xh = {x[(j + 4) * stride], x[(j + 5) * stride], x[(j + 6) * stride], x[(j + 7) * stride]};
            const Quad* c = reinterpret_cast<const AlignedQuad*>(row + 2 * j);
            low += xl * (c[0] + f * c[2]);
            high += xh * (c[1] + f * c[3]);
        }
        Quad sum = low + high;
#endif
        if constexpr (kWhole < kTaps) {
            constexpr int j = kWhole;
            const Quad xj = {x[j * stride], x[(j + 1) * stride], x[(j + 2) * stride], x[(j + 3) * stride]};
            const Quad* c = reinterpret_cast<const AlignedQuad*>(row + 2 * j);
            sum += xj * (c[0] + f * c[1]);
        }
        // (sum[0] + sum[2]) + (sum[1] + sum[3]), the halves added as vectors.
        const Quad halves = sum + __builtin_shufflevector(sum, sum, 2, 3, 2, 3);
        return halves[0] + halves[1];
    }

private:
    typedef float Quad __attribute__((vector_size(16)));
    typedef float Oct __attribute__((vector_size(32)));
    typedef float AlignedQuad __attribute__((vector_size(16), aligned(16), may_alias));
    typedef float AlignedOct __attribute__((vector_size(32), aligned(16), may_alias));

    // The taps read eight to a vector.
    static constexpr int kWhole = kTaps - kTaps % 8;

    // Row p (0 .. kPhases) holds the kernel for t = p / kPhases and the step
    // to row p + 1: each group of eight coefficients (the last of four, if
    // the taps are not a multiple of eight) then their steps.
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
                h[p * kTaps + j] = Kernel::at(t - (j - kNewer), half);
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
                const int first = j - j % 8;
                const int size = first < kWhole ? 8 : 4;
                float* group = &table[p * 2 * kTaps + 2 * first];
                group[j - first] = static_cast<float>(h[p * kTaps + j]);
                group[size + j - first] = static_cast<float>(step);
            }
        return table;
    }
};

// A Kaiser-windowed sinc: Shape gives the cutoff, a fraction of the rate
// (Shape::kCutoff), and the window's shape (Shape::kBeta). The window is
// lowered to reach 0 at its ends: a plain one stops at 1 / I0(beta) there, so
// the outermost taps jump each time the Doppler's fraction wraps and the
// kernel moves a tap on, a tick at the rotor's pace.
template <class Shape>
struct KaiserWindowedSinc {
    static double at(double x, double half)
    {
        const double r = x / half;
        if (!(r * r < 1.0))
            return 0.0;
        const double window =
            (besselI0(Shape::kBeta * std::sqrt(1.0 - r * r)) - 1.0) / (besselI0(Shape::kBeta) - 1.0);
        const double a = 2.0 * Shape::kCutoff * x;
        const double sinc = a == 0.0 ? 1.0 : std::sin(M_PI * a) / (M_PI * a);
        return 2.0 * Shape::kCutoff * sinc * window;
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

template <int Newer, int Older, class Shape>
using WindowedSincInterpolator = TabulatedInterpolator<Newer, Older, KaiserWindowedSinc<Shape>>;

// The studio horn's direct reads: 28 taps of a kernel designed for the
// moving horn rather than a windowed sinc. When the horn moves toward a
// microphone the read advances by up to 1.088 samples a sample (0.3 m at
// 16 Hz), and what the kernel lets through above half the rate (the images
// of the tones below it) is pushed up with the tone and folds back below
// it: the image of a 21 kHz tone at 44.1 kHz, at 23.1 kHz, lands at 19 kHz.
// So beside a flat top and deep images from 0.6 of the rate on (those of
// every tone up to 0.4), the kernel rejects 0.524 of the rate and above by
// 39 dB, where the Kaiser sinc of the same length it replaces (cutoff
// 0.475, beta 10.25) let through -21 dB.
//
// It is a cosine series over the kernel's 28 samples, at(x) = sum of
// a[n] cos(pi n x / 14), whose every term has zero spectrum at each multiple
// of the rate, so every fraction's taps sum to the same gain, and zero slope
// at the ends, where the sum is zero. The coefficients are the minimax
// design of tools/design-horn-kernel.py (a linear programme over the
// spectrum): within 0.0005 dB up to a quarter of the rate and 0.01 dB up to
// 0.363 (16 kHz at 44.1 kHz), 0.28 dB down at 0.408 (18 kHz), at least 39 dB
// down over 0.524 to 0.592 and 88 dB over 0.592 to 0.6, and from 0.6 on as
// far down as that leaves: 98 dB, about the Kaiser sinc's 99. The price is
// the band above 0.408: 4.4 dB down at 20 kHz at 44.1 kHz and 9.8 dB at
// 21 kHz, where the Kaiser sinc was 2.8 and 6.2 dB down (at 48 kHz and
// above, beyond 19.6 kHz).
struct HornKernel {
    static constexpr int kTaps = 28;

    static double at(double x, double half)
    {
        if (!(x * x < half * half))
            return 0.0;
        double sum = 0.0;
        for (int n = 0; n < static_cast<int>(sizeof kSeries / sizeof kSeries[0]); ++n)
            sum += kSeries[n] * std::cos(M_PI * n * x / half);
        return sum;
    }

    static constexpr double kSeries[] = {
        0.035714285714285712, 0.071431948524476443, 0.071425026825737051,
        0.07143214069907157, 0.071425013289469541, 0.071432045772924016,
        0.071425678913061244, 0.071425000000000002, 0.071413649118110989,
        0.071495193207160454, 0.071362716325354555, 0.071154912457101649,
        0.061352904631959942, 0.033310232161685084, 0.0075233835984979775,
        -0.00013347737729273829, -9.4121247606299819e-05, 1.4721589099255849e-07,
        8.2694536155264324e-07, -4.3984908049450197e-07, 7.5998556412137111e-08,
        1.4905334070240799e-07, -2.8257663716238475e-07, 3.5064675847510541e-07,
        -3.677035255394339e-07, 3.3758559740851595e-07, -2.497350090502035e-07};
};
using SincInterpolator = TabulatedInterpolator<13, 14, HornKernel>;
static_assert(SincInterpolator::kTaps == HornKernel::kTaps, "the series spans the kernel's taps");

// The wall reflections' reads: heard through the reflection low-pass (a
// first order at 4 kHz, 12 dB down at 16 kHz), they need no flat top and keep the
// shorter kernel: 16 taps, 0.15 dB down at a third of the rate, images below
// -100 dB from 0.66 on.
struct ReflectionSincShape {
    static constexpr double kCutoff = 0.46;
    static constexpr double kBeta = 10.0;
};
using ShortSincInterpolator = WindowedSincInterpolator<7, 8, ReflectionSincShape>;
