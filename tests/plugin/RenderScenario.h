#pragma once

// A fixed multi-second render through the plug-in's LV2 interface with every
// feature in use: reflections, angle filter, drum Doppler, ramps of both
// curves, a switch delay with a switch cancelled while pending, parking from fast and from
// below slow speed, braking without parking, glides of every voice control,
// a crossover change, silent gaps for the decaying tails, odd block sizes and
// a NaN on a control port. Its output bits are the reference that every
// optimisation must reproduce.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/Lv2Harness.h"

namespace scenario {

constexpr double kRate = 48000.0;
constexpr uint32_t kSeconds = 14;
constexpr uint32_t kSecondFrames = 48000;
constexpr uint32_t kFrames = kSeconds * kSecondFrames;

// 64-bit FNV-1a over the bit patterns of the samples.
struct Checksum {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(float x)
    {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }
};

// The input, built from integers and converted once per sample, so that it
// is the same on every processor: two sawtooth tones (bass and treble band),
// white noise, and silent gaps from 4.0 to 4.5 s and 9.0 to 9.6 s.
constexpr uint32_t phaseStep(uint64_t hz) { return static_cast<uint32_t>((hz << 32) / kSecondFrames); }
constexpr uint32_t kBassStep = phaseStep(110);
constexpr uint32_t kTrebleStep = phaseStep(2637);

inline std::vector<float> input()
{
    std::vector<float> x(kFrames);
    uint32_t noise = 0x12345678u;
    uint32_t bass = 0, treble = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        bass += kBassStep;
        treble += kTrebleStep;
        const int64_t sum = (static_cast<int64_t>(static_cast<int32_t>(bass)) >> 2) +
                            (static_cast<int64_t>(static_cast<int32_t>(treble)) >> 3) +
                            (static_cast<int64_t>(static_cast<int32_t>(noise)) >> 4);
        const bool silent = (n >= 192000 && n < 216000) || (n >= 432000 && n < 460800);
        x[n] = silent ? 0.0f : static_cast<float>(sum) * (1.0f / 2147483648.0f);
    }
    return x;
}

struct Change {
    uint32_t frame;  // applied before the first block that starts at or after it
    const char* control;
    float value;
};

// Control values at activation, then changes over time.
inline const std::vector<Change>& changes()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static const std::vector<Change> list = {
        {0, "speed", 1.0f},        {0, "angleFilter", 0.6f},   {0, "reflections", 1.0f},
        {0, "doppler", 0.5f},      {0, "rampCurve", 0.3f},     {0, "stopMode", 1.0f},
        {0, "hornStopAngle", 90.0f}, {0, "drumStopAngle", 200.0f}, {0, "switchDelay", 0.05f}, {0, "drumAccel", 2.0f}, {0, "drumBrake", 2.5f},
        {48000, "speed", 2.0f},
        {96000, "radius", 0.28f},  {96000, "hornDepth", 0.9f}, {96000, "micAngle", 150.0f},
        {96000, "crosstalk", 0.6f}, {96000, "drumDepth", 0.1f},
        {144000, "speed", 0.0f},   {145440, "speed", 2.0f},    {148800, "speed", 0.0f},
        {240000, "crossover", 1500.0f}, {240000, "level", -6.0f}, {240000, "drumLevel", 3.0f},
        {283200, "rampCurve", 1.0f}, {283200, "switchDelay", 0.0f},
        {288000, "speed", 2.0f},
        {360000, "reflections", 0.0f}, {360000, "angleFilter", 0.0f}, {360000, "doppler", 0.0f},
        {408000, "rampCurve", 0.0f}, {408000, "speed", 1.0f},
        {441600, "stopMode", 0.0f}, {441600, "speed", 0.0f},
        {532800, "stopMode", 1.0f}, {532800, "speed", 1.0f},
        {537600, "speed", 0.0f},
        {576000, "reflections", 1.0f}, {576000, "angleFilter", 1.0f}, {576000, "hornFast", 9.0f},
        {576000, "drumFast", 7.0f}, {576000, "hornAccel", 0.5f}, {576000, "level", 0.0f},
        {576000, "speed", 2.0f},
        {624000, "micAngle", nan}, {628800, "micAngle", 0.0f}, {628800, "doppler", 0.75f},
    };
    return list;
}

// Block sizes, repeated in turn; 0 is a run that only applies controls.
constexpr uint32_t kBlockSizes[] = {256, 256, 256, 64, 1, 333, 0, 256, 1024, 17};

// Renders the scenario through the plug-in Kind (the classic by default) and
// hands every output sample pair to `sink`.
template <class Kind = ClassicKind, typename Sink>
void render(Sink&& sink)
{
    const std::vector<float> x = input();
    Lv2HarnessOf<Kind> h(kRate, 1024);
    const std::vector<Change>& list = changes();
    std::size_t next = 0;
    while (next < list.size() && list[next].frame == 0) {
        h.control(list[next].control) = list[next].value;
        ++next;
    }
    h.activate();
    uint32_t at = 0;
    for (std::size_t b = 0; at < kFrames; ++b) {
        while (next < list.size() && list[next].frame <= at) {
            h.control(list[next].control) = list[next].value;
            ++next;
        }
        uint32_t n = kBlockSizes[b % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
        if (n > kFrames - at)
            n = kFrames - at;
        std::memcpy(h.input.data(), x.data() + at, n * sizeof(float));
        h.run(n);
        for (uint32_t i = 0; i < n; ++i)
            sink(h.out1[i], h.out2[i]);
        at += n;
    }
}

struct Second {
    uint64_t checksum;
    float peak;  // largest magnitude on either output
};

// One checksum per second of output.
template <class Kind = ClassicKind>
std::vector<Second> seconds()
{
    std::vector<Second> list;
    Checksum current;
    float peak = 0.0f;
    uint32_t count = 0;
    render<Kind>([&](float a, float b) {
        current.add(a);
        current.add(b);
        peak = std::max(peak, std::max(std::fabs(a), std::fabs(b)));
        if (++count == kSecondFrames) {
            list.push_back({current.value, peak});
            current = Checksum{};
            peak = 0.0f;
            count = 0;
        }
    });
    return list;
}

}  // namespace scenario
