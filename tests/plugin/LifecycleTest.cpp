/*
 * Drives the LV2 descriptor of each plug-in kind through its life: instantiate, connect_port,
 * activate, run and cleanup. The harness holds the instance and the buffers and control values its
 * ports point at, so a test writes a control, calls into the plug-in, then reads the engine or the
 * output buffers. Control values reach the engine only in a pass made by activate or run, and many
 * checks here pin down when that pass happens. Outputs are prefilled with 9 where a test must show
 * that nothing was written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"

// TypeParam is the plug-in kind under test, and TestFixture::Harness is the harness type that
// belongs to it.
template <class Kind>
class Lifecycle : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(Lifecycle, EveryPlugin, PluginNames);

// (Each built library's lv2_descriptor, index by index: RealtimeSafetyTest.)
TYPED_TEST(Lifecycle, OneConstantRecordWithEveryOperation)
{
    const LV2_Descriptor* d = TypeParam::descriptor();
    ASSERT_NE(d, nullptr);
    // A second call must give the same address, not merely an equal record.
    EXPECT_EQ(TypeParam::descriptor(), d);
    EXPECT_EQ(std::strncmp(d->URI, "https://", 8), 0);
    const char* path = std::strchr(d->URI + 8, '/');
    ASSERT_NE(path, nullptr);
    const bool classic = std::is_same_v<TypeParam, ClassicKind>;
    EXPECT_STREQ(path, classic ? "/wembric/tumbrel/plugins/rotary" : "/wembric/tumbrel/plugins/rotary-studio");
    EXPECT_NE(d->instantiate, nullptr);
    EXPECT_NE(d->connect_port, nullptr);
    EXPECT_NE(d->activate, nullptr);
    EXPECT_NE(d->run, nullptr);
    EXPECT_NE(d->deactivate, nullptr);
    EXPECT_NE(d->cleanup, nullptr);
    ASSERT_NE(d->extension_data, nullptr);
    // An interface the plug-in does not offer must be answered with null, as must an empty name.
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    EXPECT_EQ(d->extension_data(""), nullptr);
    d->cleanup(nullptr);  // ignored
}

TYPED_TEST(Lifecycle, InstantiateUsesTheHostRateInSinglePrecision)
{
    for (double rate : {44100.0, 96000.0, 44100.7, 22050.0}) {
        typename TestFixture::Harness h(rate);
        ASSERT_NE(h.handle, nullptr) << rate;
        // 44100.7 has no exact float, so it tells the two precisions apart: the rotor keeps a
        // double, but one already rounded through float, and so agrees with the crossover.
        EXPECT_EQ(h.engine().crossover.sampleRate(), static_cast<float>(rate));
        EXPECT_EQ(h.engine().hornRotor.sampleRate(), static_cast<double>(static_cast<float>(rate)));
        for (uint32_t p = 0; p < TypeParam::Plugin::kPorts.size(); ++p)
            if (TypeParam::Plugin::kPorts[p].kind == PortKind::ControlIn) {
                // Instantiation alone hands no control to the engine; a port counts as seen only
                // after a pass has applied it.
                EXPECT_FALSE(h.plugin().controls.seen(p)) << TypeParam::Plugin::kPorts[p].symbol;
            }
    }
}

TYPED_TEST(Lifecycle, InstantiateEveryCommonRateRendersFiniteAudio)
{
    // Every feature on, the rotors switched through every mode, a bass and a
    // treble tone at once: half a second at each rate must stay finite and
    // carry the signal at about its level.
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0}) {
        typename TestFixture::Harness h(rate, 512);
        ASSERT_NE(h.handle, nullptr) << rate;
        h.control("reflections") = 1.0f;
        h.control("angleFilter") = 1.0f;
        h.control("doppler") = 0.75f;
        h.control("stopMode") = 1.0f;
        h.control("drumLevel") = 0.0f;
        h.activate();
        const std::size_t length = static_cast<std::size_t>(rate / 2);
        double inEnergy = 0.0, outEnergy = 0.0;
        // Blocks are always whole, so the last may run past length: at 8000 Hz, length is 4000 and
        // 8 blocks render 4096 samples. Both energies cover the same samples, which keeps the
        // ratio fair.
        for (std::size_t at = 0, block = 0; at < length; at += 512, ++block) {
            h.control("speed") = static_cast<float>(block / 40 % 3);
            for (std::size_t n = 0; n < 512; ++n) {
                // Time counts from the start of the render, so the tones continue across block
                // borders without a click.
                const double t = static_cast<double>(at + n) / rate;
                h.input[n] = static_cast<float>(0.4 * std::sin(2 * M_PI * 90.0 * t) + 0.4 * std::sin(2 * M_PI * 2500.0 * t));
                inEnergy += h.input[n] * h.input[n];
            }
            h.run(512);
            for (std::size_t n = 0; n < 512; ++n) {
                ASSERT_TRUE(std::isfinite(h.out1[n]) && std::isfinite(h.out2[n])) << rate << " " << at + n;
                // The half averages the two outputs, so that the gain compares one channel with
                // the one input.
                outEnergy += 0.5 * (h.out1[n] * h.out1[n] + h.out2[n] * h.out2[n]);
            }
        }
        const double gain = std::sqrt(outEnergy / inEnergy);
        // About 0.74 at every rate: the tremolo's mean gain, the same in
        // seconds whatever the rate.
        EXPECT_GT(gain, 0.6) << rate;
        EXPECT_LT(gain, 0.9) << rate;
    }
}

TYPED_TEST(Lifecycle, InstantiateAcceptsExactlyTheDesignedRates)
{
    const LV2_Descriptor* d = TypeParam::descriptor();
    // Some of these would change character in single precision: 7999.9999999 rounds to 8000, 1e-50
    // to zero, and 1e300 does not fit. They must be refused on the double the host passed. NaN
    // fails every ordered comparison, so it needs a range test that rejects it.
    for (double rate : {0.0, -0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, 1e-50, 1e-40, 1e-20, 0.5, 1.5, 7999.999,
                        7999.9999999, 1536000.2, 1536001.0, 1e10}) {
        EXPECT_EQ(d->instantiate(d, rate, "", nullptr), nullptr) << rate;
    }
    // The ends of the range, checked on the rate as the host gives it (even
    // where it would narrow onto an end).
    for (double rate : {8000.0, 1536000.0, 8000.0000001}) {
        LV2_Handle h = d->instantiate(d, rate, "", nullptr);
        EXPECT_NE(h, nullptr) << rate;
        if (h != nullptr)
            d->cleanup(h);
    }
}

TYPED_TEST(Lifecycle, ConnectPortPortsBeyondTheLastAreIgnored)
{
    typename TestFixture::Harness h;
    // A copy of the plug-in's state, taken before the calls. Since x is none of the harness's
    // buffers, an address stored by mistake would show up as a difference.
    const typename TypeParam::Plugin before = h.plugin();
    float x = 0.0f;
    // The port count is the first index past the end; the largest uint32_t covers an index far
    // beyond it.
    h.descriptor->connect_port(h.handle, TypeParam::Plugin::kPorts.size(), &x);
    h.descriptor->connect_port(h.handle, std::numeric_limits<uint32_t>::max(), &x);
    EXPECT_EQ(std::memcmp(before.audioIn, h.plugin().audioIn, sizeof before.audioIn), 0);
    EXPECT_EQ(std::memcmp(before.audioOut, h.plugin().audioOut, sizeof before.audioOut), 0);
    EXPECT_TRUE(before.controls == h.plugin().controls);
}

TYPED_TEST(Lifecycle, RunAnyMissingAudioPortMakesItANoOp)
{
    for (uint32_t missing : {kCabinetPorts.index("in"), kCabinetPorts.index("out_mic1"), kCabinetPorts.index("out_mic2")}) {
        typename TestFixture::Harness h;
        h.activate();
        // Set after activate, so this change is still pending when the incomplete run comes.
        h.control("level") = -20.0f;
        std::fill(h.input.begin(), h.input.end(), 0.5f);
        std::fill(h.out1.begin(), h.out1.end(), 9.0f);
        std::fill(h.out2.begin(), h.out2.end(), 9.0f);
        h.descriptor->connect_port(h.handle, missing, nullptr);
        h.run(256);
        for (uint32_t n = 0; n < 256; ++n) {
            ASSERT_EQ(h.out1[n], 9.0f);
            ASSERT_EQ(h.out2[n], 9.0f);
        }
        // Activation left the level at 0 dB, a gain of 1. Had the pending -20 dB been applied, the
        // target would be 10^(-20/20) = 0.1, the value expected after reconnecting.
        EXPECT_EQ(h.engine().level().target(), 1.0f) << "a control was applied";
        // Connected again, the next run applies the pending change first.
        h.connectAudio();
        h.run(256);
        EXPECT_FLOAT_EQ(h.engine().level().target(), 0.1f);
        EXPECT_NE(h.out1[255], 9.0f);
    }
}

TYPED_TEST(Lifecycle, RunZeroFramesAppliesControlsAndWritesNothing)
{
    typename TestFixture::Harness h;
    h.activate();
    std::fill(h.out1.begin(), h.out1.end(), 9.0f);
    h.control("crossover") = 1000.0f;
    // The phase advances with rendered frames, so an unchanged phase shows that no time passed.
    const double phase = h.engine().hornRotor.phase();
    h.run(0);
    EXPECT_EQ(h.engine().crossover.frequency(), 1000.0f);
    EXPECT_EQ(h.out1[0], 9.0f);
    EXPECT_EQ(h.engine().hornRotor.phase(), phase);
}

TYPED_TEST(Lifecycle, RunWithoutActivateTheFirstRunAppliesEveryControl)
{
    typename TestFixture::Harness h;
    h.control("speed") = 2.0f;
    h.control("hornFast") = 10.0f;
    h.run(1);
    EXPECT_EQ(h.engine().hornRotor.requestedMode(), RotorMode::Fast);
    EXPECT_EQ(h.engine().hornRotor.fastSpeed(), 10.0);
    for (uint32_t p = 0; p < TypeParam::Plugin::kPorts.size(); ++p)
        if (TypeParam::Plugin::kPorts[p].kind == PortKind::ControlIn) {
            EXPECT_TRUE(h.plugin().controls.seen(p)) << TypeParam::Plugin::kPorts[p].symbol;
        }
}

// Between runs the ports are compared several at a time: a change on any one
// of them, wherever it lies among the others, reaches its setter on the next
// run, and only then.
TYPED_TEST(Lifecycle, RunHandsOnAChangeOfAnySingleControl)
{
    // The alias below needs the plain class type of the controls member, because the static
    // engineControl is called through it.
    constexpr const auto& ports = TypeParam::Plugin::kPorts;
    using Controls = decltype(std::declval<typename TestFixture::Harness&>().plugin().controls);
    typename TestFixture::Harness h;
    h.activate();
    h.run(16);
    for (uint32_t p = 0; p < ports.size(); ++p) {
        if (!Controls::engineControl(ports[p]))
            continue;
        SCOPED_TRACE(ports[p].symbol);
        // Takes the end of the range the port is not already on. The value is therefore a real
        // change, and being within the range it is not clamped, so last can be compared exactly.
        // Ports changed earlier keep their new values, leaving one difference per run.
        const float value = h.controls[p] == ports[p].maximum ? ports[p].minimum : ports[p].maximum;
        h.controls[p] = value;
        // Writing the port's memory alone must not reach the table before the next run.
        EXPECT_NE(h.plugin().controls.last(p), value);
        h.run(16);
        EXPECT_EQ(h.plugin().controls.last(p), value);
    }
}

TYPED_TEST(Lifecycle, ActivateStartsEveryGlideAndRotorOnItsControl)
{
    typename TestFixture::Harness h;
    h.control("speed") = 2.0f;
    h.control("level") = -6.0f;
    h.activate();
    // The rotor is at full speed at once, with no ramp up from rest.
    EXPECT_EQ(h.engine().hornRotor.currentSpeed(), h.engine().hornRotor.fastSpeed());
    EXPECT_EQ(h.engine().drumRotor.appliedMode(), RotorMode::Fast);
    EXPECT_EQ(h.engine().level().current(), h.engine().level().target());
    // After activation a level change glides instead of jumping.
    h.control("level") = 0.0f;
    h.run(1);
    // One frame must move the gain off its start, 10^(-6/20) = 0.5011872, without arriving at 1.
    EXPECT_LT(h.engine().level().current(), 1.0f);
    EXPECT_GT(h.engine().level().current(), 0.5011872f);
}
