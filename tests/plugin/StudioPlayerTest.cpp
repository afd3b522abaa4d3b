// The studio plug-in's player controls through its LV2 descriptor, on
// rendered audio: the host's bypass (enabled), speed switching by MIDI and
// the rotors' state on the output controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <lv2/atom/util.h>

#include "tests/support/HighBand.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Measure.h"
#include "tests/support/QuietSettings.h"

namespace {

using Harness = Lv2HarnessOf<StudioKind>;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

struct Played {
    std::vector<double> in, out1, out2;
    std::vector<float> hornAngle, drumAngle, activeSpeed;  // after each block
};

// `input` through a fresh instance with `settings` applied on activation;
// `beforeBlock(at, h)` may change controls or add MIDI events before the
// block at frame `at`.
Played play(const Settings& settings, const std::vector<float>& input,
            const std::function<void(std::size_t, Harness&)>& beforeBlock = {}, uint32_t block = kBlock,
            double rate = kRate)
{
    Harness h(rate, block);
    h.apply(settings);
    h.activate();
    Played r;
    h.play(input, block, [&](std::size_t at) {
        if (beforeBlock)
            beforeBlock(at, h);
    }, [&](std::size_t at, uint32_t n) {
        r.in.insert(r.in.end(), input.begin() + at, input.begin() + at + n);
        r.out1.insert(r.out1.end(), h.out1.begin(), h.out1.begin() + n);
        r.out2.insert(r.out2.end(), h.out2.begin(), h.out2.begin() + n);
        r.hornAngle.push_back(h.control("hornAngle"));
        r.drumAngle.push_back(h.control("drumAngle"));
        r.activeSpeed.push_back(h.control("activeSpeed"));
    });
    return r;
}

// Two tones well below the band a click lands in.
std::vector<float> tones(double seconds, double rate = kRate)
{
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x = sine(220.0, rate, length, 0.3);
    const std::vector<float> high = sine(1100.0, rate, length, 0.3);
    for (std::size_t n = 0; n < length; ++n)
        x[n] += high[n];
    return x;
}

// The loudest 1 ms frame above 6 kHz of either output over [from, to).
double worstBurst(const Played& p, std::size_t from, std::size_t to, double rate = kRate)
{
    double worst = 0.0;
    const auto ms = static_cast<std::size_t>(std::lround(rate / 1000.0));
    for (const std::vector<double>* y : {&p.out1, &p.out2}) {
        const std::vector<double> e = frameEnergies(highPass6k(*y, rate), from, to, ms);
        worst = std::max(worst, *std::max_element(e.begin(), e.end()));
    }
    return worst;
}

double dbOf(double power) { return 10.0 * std::log10(power + 1e-300); }

// --- Bypass -------------------------------------------------------------------

struct BypassCase {
    const char* name;
    Settings settings;
    double rate = kRate;
};

class Bypass : public ::testing::TestWithParam<BypassCase> {};

INSTANTIATE_TEST_SUITE_P(Settings, Bypass,
                         ::testing::Values(BypassCase{"Slow", {}},
                                           BypassCase{"FastEveryFeature",
                                                      {{"speed", 2.0f},
                                                       {"reflections", 1.0f},
                                                       {"angleFilter", 1.0f},
                                                       {"doppler", 0.75f}}},
                                           BypassCase{"Slow44k", {}, 44100.0}, BypassCase{"Slow96k", {}, 96000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Switched off at 1 s and on again at 2 s: the outputs crossfade to the
// input in 10 to 50 ms and are then the input itself; switched on, the
// cabinet comes back within 50 ms and sounds as if it had never been
// bypassed (its rotors never stopped); neither switch adds more above 6 kHz
// than the steady cabinet has, where a hard switch would.
TEST_P(Bypass, CrossfadesBothWaysWithoutAClick)
{
    const Settings& settings = GetParam().settings;
    const double rate = GetParam().rate;
    const std::vector<float> input = tones(3.0, rate);
    // Frames at these times, on block starts.
    const auto at = [&](double seconds) {
        return static_cast<std::size_t>(std::llround(seconds * rate / kBlock)) * kBlock;
    };
    const std::size_t off = at(1.0), on = at(2.0);
    const Played wet = play(settings, input, {}, kBlock, rate);
    const Played p = play(
        settings, input,
        [&](std::size_t frame, Harness& h) {
            if (frame == off)
                h.control("enabled") = 0.0f;
            if (frame == on)
                h.control("enabled") = 1.0f;
        },
        kBlock, rate);

    // Off: the fade's last sample unlike the input, then the input exactly.
    std::size_t last = off;
    for (std::size_t n = off; n < on; ++n)
        if (p.out1[n] != p.in[n] || p.out2[n] != p.in[n])
            last = n;
    const double fadeOut = static_cast<double>(last + 1 - off) / rate;
    EXPECT_GE(fadeOut, 0.010);
    EXPECT_LE(fadeOut, 0.050);
    EXPECT_EQ(p.out1[off - 1], wet.out1[off - 1]);

    // On: from the first sample unlike the input to the first from which
    // the output stays within 1e-3 of the never-bypassed render.
    std::size_t first = on;
    while (first < p.in.size() && p.out1[first] == p.in[first] && p.out2[first] == p.in[first])
        ++first;
    std::size_t settled = p.in.size();
    while (settled > on && std::fabs(p.out1[settled - 1] - wet.out1[settled - 1]) < 1e-3 &&
           std::fabs(p.out2[settled - 1] - wet.out2[settled - 1]) < 1e-3)
        --settled;
    EXPECT_LE(static_cast<double>(settled - on) / rate, 0.050);
    EXPECT_GE(static_cast<double>(settled - first) / rate, 0.010) << "faded in too abruptly";

    // The rotors kept turning exactly as without the bypass.
    EXPECT_EQ(p.hornAngle, wet.hornAngle);
    EXPECT_EQ(p.drumAngle, wet.drumAngle);

    // No click: each switch's loudest 1 ms above 6 kHz against the steady
    // cabinet's and the steady input's.
    const auto ms10 = static_cast<std::size_t>(0.01 * rate), ms100 = static_cast<std::size_t>(0.1 * rate);
    const double steady = std::max(worstBurst(wet, at(0.5), off, rate), worstBurst(p, off + ms100, on, rate));
    const double atOff = worstBurst(p, off - ms10, off + ms100, rate);
    const double atOn = worstBurst(p, on - ms10, on + ms100, rate);
    std::printf("%s: fade out %.1f ms, fade in %.1f ms (heard from %.1f ms); above 6 kHz, dBc: steady %.1f, "
                "switching off %.1f, on %.1f\n",
                GetParam().name, 1e3 * fadeOut, 1e3 * static_cast<double>(settled - on) / rate,
                1e3 * static_cast<double>(first - on) / rate, dbOf(steady / 0.09), dbOf(atOff / 0.09),
                dbOf(atOn / 0.09));
    EXPECT_LE(dbOf(atOff), dbOf(steady) + 0.5) << "switching off";
    EXPECT_LE(dbOf(atOn), dbOf(steady) + 0.5) << "switching on";

    // The same measure on a hard switch from the cabinet to the input.
    Played hard = wet;
    std::copy(p.in.begin() + off, p.in.end(), hard.out1.begin() + off);
    std::copy(p.in.begin() + off, p.in.end(), hard.out2.begin() + off);
    EXPECT_GT(dbOf(worstBurst(hard, off - ms10, off + ms100, rate)), dbOf(steady) + 20.0)
        << "the measure misses a click";
}

// Bypassed, what is no audio (NaN, infinity, beyond 2^121) plays as silence
// as it does through the cabinet, and audio passes exactly.
TEST(Bypassed, PassesAudioExactlyAndSilencesWhatIsNotAudio)
{
    Harness h(kRate, kBlock);
    h.control("enabled") = 0.0f;
    h.activate();
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {0.25f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0x1p122f, 0x1p121f,
                           1e-40f};
    for (uint32_t n = 0; n < kBlock; ++n)
        h.input[n] = cases[n % std::size(cases)];
    h.run(kBlock);
    for (uint32_t n = 0; n < kBlock; ++n) {
        const float x = h.input[n];
        const float want = std::fabs(x) <= 0x1p121f ? x : 0.0f;
        ASSERT_EQ(h.out1[n], want) << n;
        ASSERT_EQ(h.out2[n], want) << n;
    }
}

// --- MIDI speed switching -------------------------------------------------------

namespace {

using Event = std::pair<int64_t, std::vector<uint8_t>>;

struct MidiCase {
    const char* name;
    float speed;        // the speed port throughout
    float channel;      // midiChannel
    std::vector<std::vector<Event>> blocks;  // each block's events
    float expected;     // activeSpeed after the last block
};

void addAll(Harness& h, const std::vector<Event>& events)
{
    for (const auto& [frame, bytes] : events)
        ASSERT_TRUE(h.midi.addAtom(frame, h.midi.midiEvent(), bytes.data(), static_cast<uint32_t>(bytes.size())));
}

class MidiSpeed : public ::testing::TestWithParam<MidiCase> {};

const std::vector<uint8_t> kWheelUp = {0xb0, 1, 127};
const std::vector<uint8_t> kPedalDown = {0xb0, 64, 127};
const std::vector<uint8_t> kPedalUp = {0xb0, 64, 0};

INSTANTIATE_TEST_SUITE_P(
    Messages, MidiSpeed,
    ::testing::Values(
        MidiCase{"WheelAtHalfSelectsFast", 1, 0, {{{10, {0xb0, 1, 64}}}}, 2},
        MidiCase{"WheelBelowHalfSelectsSlow", 2, 0, {{{10, {0xb0, 1, 63}}}}, 1},
        MidiCase{"WheelFromStop", 0, 0, {{{10, kWheelUp}}}, 2},
        MidiCase{"LatestEventOfABlockWins", 1, 0, {{{10, kWheelUp}, {20, {0xb0, 1, 0}}}}, 1},
        MidiCase{"PedalPressTogglesToFast", 1, 0, {{{5, kPedalDown}}}, 2},
        MidiCase{"PedalHeldDownTogglesOnce", 1, 0, {{{5, kPedalDown}, {9, {0xb0, 64, 100}}}, {{3, kPedalDown}}}, 2},
        MidiCase{"PedalPressedAgainTogglesBack", 1, 0, {{{5, kPedalDown}, {6, kPedalUp}}, {{0, kPedalDown}}}, 1},
        MidiCase{"PedalFromStopStartsFast", 0, 0, {{{5, kPedalDown}}}, 2},
        MidiCase{"AnyChannel", 1, 0, {{{1, {0xbf, 1, 127}}}}, 2},
        MidiCase{"ItsChannel", 1, 5, {{{1, {0xb4, 1, 127}}}}, 2},
        MidiCase{"ChannelSixteen", 1, 16, {{{1, {0xbf, 1, 127}}}}, 2},
        MidiCase{"OtherChannelIgnored", 1, 5, {{{1, kWheelUp}, {2, {0xb5, 1, 127}}}}, 1},
        MidiCase{"OtherControllersIgnored", 1, 0, {{{1, {0xb0, 7, 127}}, {2, {0xb0, 65, 127}}}}, 1},
        MidiCase{"NotesIgnored", 1, 0, {{{1, {0x90, 1, 127}}, {2, {0x80, 64, 127}}, {3, {0xa0, 1, 127}}}}, 1},
        MidiCase{"SystemMessagesIgnored",
                 1, 0, {{{1, {0xf0, 0xb0, 1, 127, 0xf7}}, {2, {0xf8}}, {3, {0xff}}, {4, {0xf2, 1, 127}}}}, 1},
        MidiCase{"RunningStatusIsNoMessage", 1, 0, {{{1, {1, 127}}, {2, {0xb0, 1, 127, 1, 127}}}}, 1},
        MidiCase{"DataBytesAbove127Ignored", 1, 0, {{{1, {0xb0, 0x81, 127}}, {2, {0xb0, 1, 0xff}}}}, 1},
        MidiCase{"EmptyAndShortEventsIgnored", 1, 0, {{{1, {}}, {2, {0xb0}}, {3, {0xb0, 1}}}}, 1},
        MidiCase{"FramesOutsideTheBlockIgnored", 1, 0, {{{256, kWheelUp}, {-1, kWheelUp}, {1 << 30, kWheelUp}}}, 1},
        MidiCase{"OutOfOrderEventIgnored", 1, 0, {{{100, {0xb0, 1, 0}}, {50, kWheelUp}}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_P(MidiSpeed, SetsTheSpeedTheRotorsHeadFor)
{
    const MidiCase& c = GetParam();
    Harness h(kRate, kBlock);
    h.control("speed") = c.speed;
    h.control("midiChannel") = c.channel;
    h.activate();
    for (const std::vector<Event>& events : c.blocks) {
        addAll(h, events);
        h.run(kBlock);
    }
    EXPECT_EQ(h.control("activeSpeed"), c.expected);
    EXPECT_EQ(static_cast<float>(static_cast<int>(h.engine().hornRotor.requestedMode())), c.expected);
    EXPECT_EQ(h.engine().drumRotor.requestedMode(), h.engine().hornRotor.requestedMode());
}

// The channel port is rounded only when it changes: each change, between
// any two runs, decides the next run's events.
TEST(MidiSpeedChannel, AChangeBetweenRunsHoldsFromTheNextRun)
{
    Harness h(kRate, kBlock);
    h.control("speed") = 1.0f;
    h.control("midiChannel") = 5.0f;
    h.activate();
    const struct {
        float channel;
        std::vector<uint8_t> message;
        float expected;
    } runs[] = {{5.0f, {0xb5, 1, 127}, 1.0f},   // channel 6's wheel, channel 5 heard
                {6.0f, {0xb5, 1, 127}, 2.0f},   // now channel 6
                {5.4f, {0xb5, 1, 0}, 2.0f},     // back to channel 5, rounded
                {5.4f, {0xb4, 1, 0}, 1.0f},     // channel 5's wheel
                {0.0f, {0xbb, 1, 127}, 2.0f}};  // any channel
    for (const auto& r : runs) {
        h.control("midiChannel") = r.channel;
        addAll(h, {{3, r.message}});
        h.run(kBlock);
        EXPECT_EQ(h.control("activeSpeed"), r.expected) << r.channel;
    }
}

// What is not a MIDI event of the sequence: another atom type, an event
// whose size reaches past the sequence, a sequence in beats, or no
// sequence at all.
TEST(MidiSequenceWalk, IgnoresWhatIsNotAMidiEventOfTheSequence)
{
    const struct {
        const char* name;
        std::function<void(Harness&)> fill;
    } cases[] = {
        {"another atom type",
         [](Harness& h) { h.midi.addAtom(3, h.urids(LV2_ATOM__Int), kWheelUp.data(), 3); }},
        {"an event reaching past the sequence",
         [](Harness& h) {
             h.midi.add(3, {0xb0, 1, 127});
             LV2_Atom_Event* e = lv2_atom_sequence_begin(&h.midi.head()->body);
             e->body.size = 64;
         }},
        {"a sequence that ends inside its last event",
         [](Harness& h) {
             h.midi.add(3, {0xb0, 1, 127});
             h.midi.head()->atom.size -= 6;
         }},
        {"time in beats",
         [](Harness& h) {
             h.midi.head()->body.unit = h.urids(LV2_ATOM__beatTime);
             h.midi.add(3, {0xb0, 1, 127});
         }},
        {"not a sequence",
         [](Harness& h) {
             h.midi.add(3, {0xb0, 1, 127});
             h.midi.head()->atom.type = h.urids(LV2_ATOM__Chunk);
         }},
    };
    for (const auto& c : cases) {
        Harness h(kRate, kBlock);
        h.activate();
        c.fill(h);
        h.run(kBlock);
        EXPECT_EQ(h.control("activeSpeed"), 1.0f) << c.name;
    }
    // The same message as a plain event does switch.
    Harness h(kRate, kBlock);
    h.activate();
    h.midi.add(3, {0xb0, 1, 127});
    h.run(kBlock);
    EXPECT_EQ(h.control("activeSpeed"), 2.0f);
}

// A sequence filled to its last byte is read to its end and no further.
TEST(MidiSequenceWalk, AFullBufferIsReadWithinItsSize)
{
    Harness h(kRate, kBlock);
    h.activate();
    int64_t frame = 0;
    int added = 0;
    while (h.midi.add(frame, {0xb0, 64, static_cast<uint8_t>(added % 2 ? 0 : 127)})) {
        frame = std::min<int64_t>(frame + 1, kBlock - 1);
        ++added;
    }
    EXPECT_EQ(h.midi.head()->atom.size + sizeof(LV2_Atom), MidiSequence::kCapacity);
    h.run(kBlock);
    // Each press toggles: an odd count of presses ends in Fast.
    const int presses = (added + 1) / 2;
    EXPECT_EQ(h.control("activeSpeed"), presses % 2 ? 2.0f : 1.0f) << added << " events";
}

// An event takes hold at its frame, through the switch delay, exactly as the
// speed port does when the host splits the block there; the latest of the
// port and MIDI wins.
TEST(MidiSpeedTiming, AnEventActsAtItsFrameLikeThePort)
{
    for (float delay : {0.0f, 0.05f}) {
        for (uint32_t frame : {0u, 1u, 100u, 255u}) {
            SCOPED_TRACE(std::to_string(frame) + " at delay " + std::to_string(delay));
            const std::vector<float> input = tones(0.5);
            Harness midi(kRate, kBlock), port(kRate, kBlock);
            for (Harness* h : {&midi, &port}) {
                h->control("switchDelay") = delay;
                h->activate();
            }
            std::vector<float> a, b;
            for (std::size_t at = 0; at + kBlock <= input.size(); at += kBlock) {
                std::copy(input.begin() + at, input.begin() + at + kBlock, midi.input.begin());
                std::copy(input.begin() + at, input.begin() + at + kBlock, port.input.begin());
                if (at == 4 * kBlock) {
                    midi.midi.add(frame, {0xb0, 1, 127});
                    midi.run(kBlock);
                    // The port changed at the same frame: the block in two.
                    port.run(frame);
                    port.control("speed") = 2.0f;
                    std::copy(port.input.begin() + frame, port.input.begin() + kBlock, port.input.begin());
                    std::vector<float> head(port.out1.begin(), port.out1.begin() + frame);
                    port.run(kBlock - frame);
                    b.insert(b.end(), head.begin(), head.end());
                    b.insert(b.end(), port.out1.begin(), port.out1.begin() + (kBlock - frame));
                } else {
                    midi.run(kBlock);
                    port.run(kBlock);
                    b.insert(b.end(), port.out1.begin(), port.out1.begin() + kBlock);
                }
                a.insert(a.end(), midi.out1.begin(), midi.out1.begin() + kBlock);
            }
            EXPECT_EQ(a, b);
            EXPECT_EQ(midi.engine().hornRotor.currentSpeed(), port.engine().hornRotor.currentSpeed());
            EXPECT_GT(midi.engine().hornRotor.currentSpeed(), midi.engine().hornRotor.slowSpeed());
        }
    }
}

TEST(MidiSpeedTiming, TheLatestOfPortAndMidiWins)
{
    Harness h(kRate, kBlock);
    h.activate();
    h.midi.add(10, {0xb0, 1, 127});
    h.run(kBlock);
    EXPECT_EQ(h.control("activeSpeed"), 2.0f);
    h.control("speed") = 0.0f;  // the port, a block later
    h.run(kBlock);
    EXPECT_EQ(h.control("activeSpeed"), 0.0f);
    h.control("speed") = 1.0f;  // the port at the block's start, MIDI within it
    h.midi.add(0, {0xb0, 64, 127});
    h.run(kBlock);
    EXPECT_EQ(h.control("activeSpeed"), 2.0f);
}

// --- The rotors' state --------------------------------------------------------

// In Fast the unwrapped angles advance at the rotors' fast rates; in Slow at
// the slow ones; parked on Stop they rest at their stop angles.
TEST(RotorOutputs, AnglesFollowTheRotors)
{
    const struct {
        const char* name;
        Settings settings;
        double hornHz, drumHz;  // after 10 s
    } cases[] = {
        {"Fast at the defaults", {{"speed", 2.0f}}, 6.7, 5.7},
        {"Slow, other rates", {{"hornSlow", 1.3f}, {"drumSlow", 0.4f}}, 1.3, 0.4},
    };
    const std::vector<float> silence(static_cast<std::size_t>(12.0 * kRate), 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Played p = play(c.settings, silence);
        // Unwrapped over the last 2 s (the drum spins up within 6 s).
        const auto rate = [&](const std::vector<float>& angle) {
            const std::size_t from = angle.size() - static_cast<std::size_t>(2.0 * kRate / kBlock);
            double turned = 0.0;
            for (std::size_t b = from + 1; b < angle.size(); ++b) {
                double d = angle[b] - angle[b - 1];
                if (d < 0.0)
                    d += 360.0;
                turned += d;
            }
            return turned / 360.0 / (static_cast<double>((angle.size() - 1 - from) * kBlock) / kRate);
        };
        EXPECT_NEAR(rate(p.hornAngle), c.hornHz, 1e-4 * c.hornHz);
        EXPECT_NEAR(rate(p.drumAngle), c.drumHz, 1e-4 * c.drumHz);
        for (float a : p.hornAngle)
            ASSERT_TRUE(a >= 0.0f && a <= 360.0f) << a;
    }
    // Parked.
    const Played parked = play({{"speed", 2.0f}, {"stopMode", 1.0f}, {"hornStopAngle", 90.0f}, {"drumStopAngle", 270.0f}},
                               silence, [](std::size_t at, Harness& h) {
                                   if (at == 96000)
                                       h.control("speed") = 0.0f;
                               });
    EXPECT_NEAR(parked.hornAngle.back(), 90.0f, 1e-3);
    EXPECT_NEAR(parked.drumAngle.back(), 270.0f, 1e-3);
    EXPECT_EQ(parked.activeSpeed.back(), 0.0f);
    EXPECT_EQ(parked.activeSpeed.front(), 2.0f);
}

// A host that gives no URID map (lv2apply, say) runs the studio plug-in all
// the same; its MIDI input is then ignored, whatever it is handed.
TEST(MidiWithoutAMap, PlaysAndIgnoresTheMidiInput)
{
    Harness reference(kRate, kBlock);  // for its ports and its sequence
    const LV2_Descriptor* d = reference.descriptor;
    LV2_Handle h = d->instantiate(d, kRate, "", nullptr);
    ASSERT_NE(h, nullptr);
    float controls[Harness::kPorts.size()];
    for (uint32_t p = 0; p < Harness::kPorts.size(); ++p) {
        controls[p] = Harness::kPorts[p].defaultValue;
        if (Harness::kPorts[p].isControl())
            d->connect_port(h, p, &controls[p]);
    }
    std::vector<float> in = tones(0.1), out1(in.size()), out2(in.size());
    d->connect_port(h, Harness::kPorts.index("in"), in.data());
    d->connect_port(h, Harness::kPorts.index("out_mic1"), out1.data());
    d->connect_port(h, Harness::kPorts.index("out_mic2"), out2.data());
    d->connect_port(h, Harness::kPorts.index("midi_in"), reference.midi.data());
    reference.midi.add(0, {0xb0, 1, 127});
    d->activate(h);
    d->run(h, static_cast<uint32_t>(in.size()));
    EXPECT_EQ(controls[Harness::kPorts.index("activeSpeed")], 1.0f);
    EXPECT_GT(peak(out1, 0, out1.size()), 0.1);
    d->cleanup(h);
}
