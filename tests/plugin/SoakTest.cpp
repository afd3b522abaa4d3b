// One hour of a performance at 192 kHz: the speed switched every few seconds
// through every mode and parking, reflections and angle filter toggled,
// levels automated. The output must stay finite and bounded, the rotor
// phases in [0, 1), every parking exact, and the time per block flat from the
// first minute to the last: nothing may accumulate (a growing phase, a glide
// that never ends, subnormal tails) and slow the instance down as the set
// goes on.
//
// Each plug-in in a test of its own (Soak/classic.*, Soak/studio.*), run
// alone under its own label:  ctest --test-dir build -L soak -V
// ROTARY_SOAK_SECONDS shortens it for a quick look (whole minutes).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Noise.h"

namespace {

constexpr double kRate = 192000.0;
constexpr uint32_t kBlock = 512;
constexpr int kSegments = 10;

// One minute of the set, repeated: what the player does in each segment.
struct Segment {
    int seconds;
    float speed;     // 0 Stop, 1 Slow, 2 Fast
    bool park;       // stop mode: a Stop segment ends parked at the stop angles
    float delay;     // switch delay, s
    float curve;     // ramp curve
};
const Segment kMinute[kSegments] = {
    {4, 1.0f, false, 0.0f, 0.0f}, {4, 2.0f, false, 0.0f, 0.0f}, {12, 0.0f, true, 0.0f, 0.0f},
    {4, 2.0f, false, 0.3f, 1.0f}, {4, 0.0f, false, 0.0f, 0.5f}, {4, 1.0f, false, 0.0f, 0.5f},
    {12, 0.0f, true, 0.5f, 1.0f}, {4, 1.0f, false, 0.0f, 0.0f}, {4, 2.0f, false, 0.0f, 0.3f},
    {8, 1.0f, false, 0.2f, 0.0f},
};

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

template <class Kind>
class Soak : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(Soak, EveryPlugin, PluginNames);

}  // namespace

TYPED_TEST(Soak, OneHourAt192kHz)
{
    int seconds = 3600;
    if (const char* s = std::getenv("ROTARY_SOAK_SECONDS"))
        seconds = std::max(120, std::atoi(s) / 60 * 60);
    const uint64_t blocksPerMinute = static_cast<uint64_t>(60 * kRate) / kBlock;
    const uint64_t minutes = static_cast<uint64_t>(seconds) / 60;

    typename TestFixture::Harness h(kRate, kBlock);
    ASSERT_NE(h.handle, nullptr);
    h.control("hornStopAngle") = 90.0f;
    h.control("drumStopAngle") = 270.0f;
    h.control("doppler") = 0.5f;
    h.activate();

    const auto& e = h.engine();
    std::vector<double> firstMinute, lastMinute;
    firstMinute.reserve(blocksPerMinute);
    lastMinute.reserve(blocksPerMinute);
    float peak = 0.0f;
    uint64_t parkings = 0;
    Noise noise(1);
    uint64_t t = 0;
    const auto start = std::chrono::steady_clock::now();

    for (uint64_t minute = 0; minute < minutes; ++minute) {
        uint64_t block = 0;
        for (int g = 0; g < kSegments; ++g) {
            const Segment& seg = kMinute[g];
            h.control("speed") = seg.speed;
            h.control("stopMode") = seg.park ? 1.0f : 0.0f;
            h.control("switchDelay") = seg.delay;
            h.control("rampCurve") = seg.curve;
            const uint64_t segmentBlocks = static_cast<uint64_t>(seg.seconds * kRate) / kBlock;
            for (uint64_t b = 0; b < segmentBlocks; ++b, ++block) {
                // Within the minute: reflections every 6 s, angle filter every
                // 5 s, master level a 20 s triangle, drum level a 12 s swing.
                const double s = static_cast<double>(block * kBlock) / kRate;
                h.control("reflections") = static_cast<int>(s / 6.0) % 2 == 0 ? 1.0f : 0.0f;
                h.control("angleFilter") = static_cast<int>(s / 5.0) % 2 == 0 ? 0.0f : 1.0f;
                const double tri = std::fabs(std::fmod(s, 20.0) - 10.0) / 10.0;
                h.control("level") = static_cast<float>(-20.0 + 32.0 * tri);  // up to +12 dB
                h.control("drumLevel") = static_cast<float>(-7.5 + 13.5 * std::sin(2.0 * M_PI * s / 12.0));
                for (uint32_t n = 0; n < kBlock; ++n, ++t) {
                    const double x = static_cast<double>(t) / kRate;
                    h.input[n] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 82.4 * x) +
                                                    0.3 * std::sin(2.0 * M_PI * 1318.5 * x)) +
                                 noise.bipolar() * 0.2f;
                }

                const auto before = std::chrono::steady_clock::now();
                h.run(kBlock);
                const auto after = std::chrono::steady_clock::now();
                const double us = std::chrono::duration<double, std::micro>(after - before).count();
                if (minute == 0)
                    firstMinute.push_back(us);
                else if (minute + 1 == minutes)
                    lastMinute.push_back(us);

                for (uint32_t n = 0; n < kBlock; ++n) {
                    const float a = std::max(std::fabs(h.out1[n]), std::fabs(h.out2[n]));
                    // The input peaks at 0.8; even at +12 dB master and +6 dB
                    // drum, with reflections and interpolation overshoot, the
                    // gains keep it far below 16 (it peaks near 3.2). A NaN
                    // fails the comparison too.
                    ASSERT_TRUE(a <= 16.0f) << "minute " << minute << " block " << block << ": " << a;
                    peak = std::max(peak, a);
                }
                ASSERT_TRUE(e.hornRotor.phase() >= 0.0 && e.hornRotor.phase() < 1.0) << minute;
                ASSERT_TRUE(e.drumRotor.phase() >= 0.0 && e.drumRotor.phase() < 1.0) << minute;
            }
            if (seg.park) {
                // Twelve seconds are enough to brake from fast and park.
                ASSERT_EQ(e.hornRotor.currentSpeed(), 0.0) << minute;
                ASSERT_EQ(e.drumRotor.currentSpeed(), 0.0) << minute;
                ASSERT_EQ(e.hornRotor.phase(), e.hornRotor.stopAngle()) << minute;
                ASSERT_EQ(e.drumRotor.phase(), e.drumRotor.stopAngle()) << minute;
                parkings += 2;
            }
        }
        ASSERT_EQ(block, blocksPerMinute);
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double first = median(firstMinute);
    const double last = median(lastMinute);
    const double audioSeconds = static_cast<double>(t) / kRate;
    std::printf("soak of the %s plug-in: %.0f s of audio in %.1f s (%.0fx real time), peak %.3f, %llu parkings,\n"
                "      median block time %.2f us in the first minute, %.2f us in the last\n",
                TypeParam::name, audioSeconds, total, audioSeconds / total, peak,
                static_cast<unsigned long long>(parkings), first, last);
    this->RecordProperty("firstMinuteMedianUs", std::to_string(first));
    this->RecordProperty("lastMinuteMedianUs", std::to_string(last));
    this->RecordProperty("peak", std::to_string(peak));
    EXPECT_GT(peak, 0.5f);  // the signal was heard
    // A trend, not a speed target: the same minute of playing must cost the
    // same at the end of the hour as at its start, within scheduling noise.
    EXPECT_LT(last, first * 1.5) << "the block time grew over the hour";
}
