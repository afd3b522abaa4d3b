#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/core/DelayLine.h"
#include "dsp/parts/CubicInterpolator.h"
#include "dsp/parts/SincInterpolator.h"
#include "tests/support/LineWalk.h"

// What a voice asks of any interpolator it reads its delay line through:
// the rotor's Doppler shift is a delay that moves between samples, so the
// read at a fraction of a sample must be the signal there, and a read must
// touch no sample beyond the taps it declares, for the voices size their
// lines and their centre delay by those.

namespace {

// How accurate each interpolator claims to be; the checks are the same for
// all. kWholeError: the largest error of a read at a whole delay on a signal
// within the band. kBandTop: the highest tone, as a fraction of the rate,
// read within kSineError of the tone at that fractional delay.
template <class I>
struct Accuracy;

// Catmull-Rom: at a whole delay the sample itself; at a fraction its error
// grows with the cube of the frequency, within -60 dB up to a twentieth of
// the rate (2.4 kHz at 48 kHz).
template <>
struct Accuracy<CubicInterpolator> {
    static constexpr double kWholeError = 0.0;
    static constexpr double kBandTop = 0.05;
    static constexpr double kSineError = 1e-3;
};

// The tabulated band-limited kernels (the horn's, the windowed sinc of the
// reflections): the same gentle low-pass at every fraction, a whole delay
// included, within -80 dB up to a quarter of the rate (12 kHz at 48 kHz).
template <int Newer, int Older, class Kernel>
struct Accuracy<TabulatedInterpolator<Newer, Older, Kernel>> {
    static constexpr double kWholeError = 1e-4;
    static constexpr double kBandTop = 0.25;
    static constexpr double kSineError = 1e-4;
};

constexpr std::size_t kSpan = 32;     // a voice's span
constexpr std::size_t kLength = 64;  // the delay line's

// Writes `input` through the line a span at a time, as a voice does: the
// walk interpolates every read of a sample while the line stands at it. Read
// r of sample n is at delays[r][n], split into whole and fraction as the
// voices split theirs; returns reads[r][n].
template <int Reads, class I>
std::vector<std::vector<float>> readThrough(const I& interpolator, const std::vector<float>& input,
                                            const std::vector<float> (&delays)[Reads])
{
    DelayLine line;
    line.resize(kLength);
    return walkLine<Reads, I, kSpan>(line, input, delays, interpolator);
}

// The delays a read may take in a line of kLength samples: every tap within
// the line, from the newest tap on the sample just written to the oldest on
// the oldest sample held.
template <class I>
constexpr float kShortest = static_cast<float>(I::kNewer);
template <class I>
constexpr float kLongest = static_cast<float>(kLength - 1 - I::kOlder);

// A delay swinging across the whole reach, slowly enough that the fraction
// passes through every value and crosses from just below 1 to 0.
template <class I>
std::vector<float> sweepingDelay(std::size_t length)
{
    std::vector<float> d(length);
    const double middle = 0.5 * (kShortest<I> + kLongest<I>);
    const double swing = 0.5 * (kLongest<I> - kShortest<I>) - 0.5;
    for (std::size_t n = 0; n < length; ++n)
        d[n] = static_cast<float>(middle + swing * std::sin(2.0 * M_PI * static_cast<double>(n) / 1500.0));
    return d;
}

template <class I>
class InterpolatorContract : public ::testing::Test {};

// Every interpolator a design names: the classic's cubic for horn and drum,
// the studio's sincs for its horn's direct and reflected reads (its drum
// keeps the cubic).
using Interpolators = ::testing::Types<CubicInterpolator, SincInterpolator, ShortSincInterpolator>;

struct InterpolatorName {
    template <class I>
    static std::string GetName(int i)
    {
        if constexpr (std::is_same_v<I, CubicInterpolator>)
            return "CubicInterpolator";
        else if constexpr (std::is_same_v<I, SincInterpolator>)
            return "SincInterpolator";
        else if constexpr (std::is_same_v<I, ShortSincInterpolator>)
            return "ShortSincInterpolator";
        else
            return "Interpolator" + std::to_string(i);
    }
};

}  // namespace

TYPED_TEST_SUITE(InterpolatorContract, Interpolators, InterpolatorName);

TYPED_TEST(InterpolatorContract, AWholeDelayReadsTheStoredSample)
{
    // Three tones up to the top of the interpolator's band, read back at
    // whole delays from the shortest its taps allow to the longest, two
    // reads per sample.
    using I = TypeParam;
    const double top = Accuracy<I>::kBandTop;
    std::vector<float> input(600);
    for (std::size_t n = 0; n < input.size(); ++n) {
        const double x = 2.0 * M_PI * static_cast<double>(n);
        input[n] = static_cast<float>(0.3 * std::sin(top * x) + 0.3 * std::sin(top / 3.0 * x + 1.0) +
                                      0.3 * std::sin(top / 7.0 * x + 2.0));
    }
    I interpolator;
    interpolator.setSampleRate(48000.0f);
    for (float k : {kShortest<I>, kShortest<I> + 1.0f, 20.0f, kLongest<I>}) {
        const std::vector<float> delays[2] = {std::vector<float>(input.size(), k),
                                              std::vector<float>(input.size(), kLongest<I> - k + kShortest<I>)};
        const auto out = readThrough<2>(interpolator, input, delays);
        for (int r = 0; r < 2; ++r)
            for (std::size_t n = kLength; n < input.size(); ++n) {
                const std::size_t d = static_cast<std::size_t>(delays[r][n]);
                ASSERT_NEAR(out[r][n], input[n - d], Accuracy<I>::kWholeError) << "delay " << d << ", sample " << n;
            }
    }
}

TYPED_TEST(InterpolatorContract, ConstantsStayConstantAtEveryFraction)
{
    // Unity gain at DC whatever the fraction: a thousand fractions at a fixed
    // whole delay, and a delay sweeping over the whole reach, to within a
    // few float roundings of the value.
    using I = TypeParam;
    I interpolator;
    interpolator.setSampleRate(48000.0f);
    for (float value : {0.25f, -3.7f, 1e-3f}) {
        const std::size_t length = kLength + 3000;
        const std::vector<float> input(length, value);
        std::vector<float> delays[2] = {std::vector<float>(length), sweepingDelay<I>(length)};
        for (std::size_t n = 0; n < length; ++n)
            delays[0][n] = 20.0f + static_cast<float>(n % 1000) / 1000.0f;
        const auto out = readThrough<2>(interpolator, input, delays);
        for (int r = 0; r < 2; ++r)
            for (std::size_t n = kLength; n < length; ++n)
                ASSERT_NEAR(out[r][n], value, 4e-6f * std::fabs(value))
                    << value << " at delay " << delays[r][n] << ", read " << r;
    }
}

TYPED_TEST(InterpolatorContract, ToneWithinTheBandIsReadAtTheFractionalDelay)
{
    // A tone read at k + t must be the tone delayed by exactly k + t, at
    // fixed fractions and through a sweeping delay whose fraction wraps from
    // just below 1 to 0 (the Doppler read of a rotor), at the common rates;
    // the reference is the tone in double precision, so the float rounding
    // of the input (6e-8) is part of the error.
    using I = TypeParam;
    const double top = Accuracy<I>::kBandTop;
    const std::size_t length = kLength + 4000;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        I interpolator;
        interpolator.setSampleRate(rate);
        for (double cycles : {0.002, 0.01, top / 2.0, top}) {
            const double w = 2.0 * M_PI * cycles;
            std::vector<float> input(length);
            for (std::size_t n = 0; n < length; ++n)
                input[n] = static_cast<float>(std::sin(w * static_cast<double>(n)));
            for (float t : {0.001f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.999f}) {
                const std::vector<float> delays[2] = {std::vector<float>(length, 20.0f + t), sweepingDelay<I>(length)};
                const auto out = readThrough<2>(interpolator, input, delays);
                for (int r = 0; r < 2; ++r)
                    for (std::size_t n = kLength; n < length; ++n) {
                        const double exact = std::sin(w * (static_cast<double>(n) - delays[r][n]));
                        ASSERT_NEAR(out[r][n], exact, Accuracy<I>::kSineError)
                            << rate << " Hz, tone " << cycles * rate << " Hz, delay " << delays[r][n] << ", sample " << n;
                    }
            }
        }
    }
}

TYPED_TEST(InterpolatorContract, ReadsStayWithinTheDeclaredTaps)
{
    // Every sample the line holds is NaN but the kNewer samples newer and
    // the kOlder older than the whole delay, and the one at it: one NaN read
    // at any weight, even zero, makes the read NaN. At the shortest delay the
    // newest tap is the sample just written, and anything newer would wrap to
    // the oldest samples of the ring; at the longest, the oldest tap is the
    // oldest sample held. The read must also be the interpolator on exactly
    // that window, in order.
    using I = TypeParam;
    const I interpolator;
    for (float k : {kShortest<I>, 20.0f, kLongest<I>})
        for (float t : {0.0f, 0.3f, 0.5f, 0.999f})
            for (std::size_t total : {kLength + 40, kLength + 53}) {  // the last read at other places in a span
                std::vector<float> input(total, NAN);
                const std::size_t last = total - 1;
                const std::size_t newest = last - static_cast<std::size_t>(k) + I::kNewer;
                float window[I::kTaps];
                for (int j = 0; j < I::kTaps; ++j) {
                    window[j] = 0.5f + 0.1f * static_cast<float>(j * j % 7);
                    input[newest - static_cast<std::size_t>(j)] = window[j];
                }
                const std::vector<float> delays[1] = {std::vector<float>(total, k + t)};
                const float read = readThrough<1>(interpolator, input, delays)[0][last];
                int32_t whole;
                float fraction;
                DelayLine::splitDelay(k + t, whole, fraction);
                ASSERT_TRUE(std::isfinite(read)) << "delay " << k + t << ", " << total << " samples";
                EXPECT_EQ(read, interpolator.interpolate(window, 1, fraction)) << "delay " << k + t;
            }
}
