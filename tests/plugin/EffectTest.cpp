// The whole effect through the plug-in's LV2 interface, judged by what a
// listener would hear: delays, vibrato, tremolo and stereo motion.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "dsp/parts/BiquadCrossover.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"

namespace {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> out1, out2;
};

Stereo renderWith(const std::vector<float>& input, std::initializer_list<std::pair<const char*, float>> settings)
{
    Lv2Harness h(kRate);
    h.apply(settings);
    h.activate();
    Stereo s;
    h.render(input, s.out1, s.out2);
    return s;
}

// Complex demodulation of a tone at `hz`, averaged over exactly one period
// of `period` samples: the phase lag and the envelope of the tone per sample.
struct Demodulated {
    std::vector<double> delay;     // in samples, unwrapped, up to a constant
    std::vector<double> envelope;  // amplitude
};

Demodulated demodulate(const std::vector<float>& y, double hz, int period, std::size_t from)
{
    const double w = 2.0 * M_PI * hz / kRate;
    Demodulated d;
    double previous = 0.0, unwrapped = 0.0;
    for (std::size_t n = from; n + period < y.size(); ++n) {
        std::complex<double> z = 0.0;
        for (int k = 0; k < period; ++k)
            z += static_cast<double>(y[n + k]) * std::polar(1.0, -w * static_cast<double>(n + k));
        z *= 2.0 / period;
        const double phase = std::arg(z);
        if (d.delay.empty()) {
            unwrapped = phase;
        } else {
            double step = phase - previous;
            step -= 2.0 * M_PI * std::round(step / (2.0 * M_PI));
            unwrapped += step;
        }
        previous = phase;
        d.delay.push_back(-unwrapped / w);
        d.envelope.push_back(std::abs(z));
    }
    return d;
}

double peakToPeak(const std::vector<double>& x)
{
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    return *hi - *lo;
}

// Over whole cycles of `cycleHz` (default: hz itself).
std::complex<double> componentAt(const std::vector<double>& x, double hz, double cycleHz = 0.0)
{
    std::complex<double> z = 0.0;
    const std::size_t end = wholeCycles(x, cycleHz > 0.0 ? cycleHz : hz, kRate, 0);
    for (std::size_t n = 0; n < end; ++n)
        z += x[n] * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / kRate);
    return z * (2.0 / static_cast<double>(end));
}

}  // namespace

TEST(Effect, SilenceInGivesExactZeroOut)
{
    const std::vector<float> silence(48000, 0.0f);
    for (float speed : {0.0f, 1.0f, 2.0f}) {
        const Stereo s = renderWith(silence, {{"speed", speed}, {"doppler", 0.75f}, {"reflections", 1.0f},
                                              {"angleFilter", 1.0f}, {"level", 12.0f}});
        for (std::size_t n = 0; n < silence.size(); ++n) {
            ASSERT_EQ(s.out1[n], 0.0f);
            ASSERT_EQ(s.out2[n], 0.0f);
        }
    }
}

TEST(Effect, ImpulseShowsTheDrumPathsWholeSampleDelay)
{
    std::vector<float> impulse(2048, 0.0f);
    impulse[0] = 1.0f;
    // With the drum muted only the horn remains; the difference is the drum,
    // which at "doppler" 0 and no tremolo is the low band 44 samples late.
    const Stereo both = renderWith(impulse, {{"drumDepth", 0.0f}});
    const Stereo hornOnly = renderWith(impulse, {{"drumDepth", 0.0f}, {"drumLevel", -60.0f}});
    BiquadCrossover x;
    std::vector<float> low(impulse.size()), high(impulse.size());
    x.render(impulse.data(), low.data(), high.data(), impulse.size());
    const float drumGain = 0.39810717f;
    double worst = 0.0, energy = 0.0;
    for (std::size_t n = 0; n < impulse.size(); ++n) {
        const double drum = (both.out1[n] - hornOnly.out1[n]) / drumGain;
        const double expected = n >= 44 ? low[n - 44] : 0.0;
        worst = std::max(worst, std::fabs(drum - expected));
        energy += expected * expected;
        if (n < 44) {
            ASSERT_EQ(both.out1[n], hornOnly.out1[n]) << n;
        }
    }
    EXPECT_GT(energy, 1e-4);
    EXPECT_LT(worst, 1e-6);
}

TEST(Effect, HornVibratoAndTremoloAtTheRotationRate)
{
    // A 4 kHz tone lives in the horn band. With crosstalk 0, output 1 is
    // microphone 1: its delay swings by twice the radius in sound travel time
    // and its level by the horn depth, once per horn rotation.
    const struct {
        float speed;
        double rotation;
        std::size_t seconds;
    } cases[] = {{2.0f, static_cast<double>(6.7f), 2}, {1.0f, static_cast<double>(0.8f), 5}};
    for (const auto& c : cases) {
        const std::vector<float> tone = sine(4000.0, kRate, c.seconds * 48000);
        const Stereo s = renderWith(tone, {{"speed", c.speed}, {"crosstalk", 0.0f}});
        const Demodulated d = demodulate(s.out1, 4000.0, 12, 1000);

        const double excursion = kRate * 0.15 / 343.0;  // 20.99 samples
        EXPECT_NEAR(peakToPeak(d.delay), 2.0 * excursion, 0.5) << c.speed;
        // Peak frequency deviation of the Doppler shift: f0 * 2 pi fr r / c.
        double steepest = 0.0;
        for (std::size_t n = 24; n + 24 < d.delay.size(); ++n)
            steepest = std::max(steepest, std::fabs(d.delay[n + 24] - d.delay[n - 24]) / 48.0);
        const double deviationHz = 4000.0 * steepest;
        EXPECT_NEAR(deviationHz, 4000.0 * 2.0 * M_PI * c.rotation * 0.15 / 343.0, 0.05 * deviationHz) << c.speed;
        RecordProperty(c.speed > 1.5f ? "fastDeviationHz" : "slowDeviationHz", std::to_string(deviationHz));

        // Tremolo: gain 1 - h + h cos, h = depth / 2 = 0.25, at the rotation rate.
        EXPECT_NEAR(std::abs(componentAt(d.envelope, c.rotation)), 0.25, 0.02) << c.speed;
        // A pure cosine of the angle: no second harmonic.
        EXPECT_LT(std::abs(componentAt(d.envelope, c.rotation * 2, c.rotation)), 0.01) << c.speed;
        EXPECT_NEAR(*std::max_element(d.envelope.begin(), d.envelope.end()), 1.0, 0.02);
        EXPECT_NEAR(*std::min_element(d.envelope.begin(), d.envelope.end()), 0.5, 0.02);
    }
}

TEST(Effect, OutputsDifferByTheMicrophoneAngle)
{
    const std::vector<float> tone = sine(4000.0, kRate, 96000);
    const double rotation = static_cast<double>(6.7f);  // the fast horn, Hz
    for (float degrees : {60.0f, 90.0f, 180.0f}) {
        const Stereo s = renderWith(tone, {{"speed", 2.0f}, {"crosstalk", 0.0f}, {"micAngle", degrees}});
        const Demodulated m1 = demodulate(s.out1, 4000.0, 12, 1000);
        const Demodulated m2 = demodulate(s.out2, 4000.0, 12, 1000);
        // Microphone 2's tremolo trails microphone 1's by the angle between them.
        double lag = std::arg(componentAt(m1.envelope, rotation) / componentAt(m2.envelope, rotation));
        if (lag < 0)
            lag += 2.0 * M_PI;
        EXPECT_NEAR(lag * 180.0 / M_PI, degrees, 2.0) << degrees;
    }
    const Stereo mono = renderWith(tone, {{"speed", 2.0f}, {"micAngle", 0.0f}});
    EXPECT_EQ(std::memcmp(mono.out1.data(), mono.out2.data(), 4 * tone.size()), 0);
}

TEST(Effect, InPlaceProcessingMatchesSeparateBuffers)
{
    std::vector<float> signal = sine(700.0, kRate, 4096);
    for (std::size_t n = 0; n < signal.size(); n += 331)
        signal[n] = 0.9f;
    const Stereo separate = renderWith(signal, {{"speed", 2.0f}, {"doppler", 0.5f}, {"reflections", 1.0f}});

    Lv2Harness h(kRate);
    h.control("speed") = 2.0f;
    h.control("doppler") = 0.5f;
    h.control("reflections") = 1.0f;
    std::vector<float> shared(256), other(256);
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("in"), shared.data());
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("out_mic1"), shared.data());
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("out_mic2"), other.data());
    h.activate();
    for (std::size_t at = 0; at < signal.size(); at += 256) {
        std::copy(signal.begin() + at, signal.begin() + at + 256, shared.begin());
        h.run(256);
        ASSERT_EQ(std::memcmp(shared.data(), separate.out1.data() + at, 1024), 0) << at;
        ASSERT_EQ(std::memcmp(other.data(), separate.out2.data() + at, 1024), 0) << at;
    }
}
