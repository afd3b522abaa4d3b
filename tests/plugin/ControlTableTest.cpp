#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/designs/StudioDesign.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/EveryPlugin.h"
#include "tests/support/Measure.h"
#include "tests/support/VoiceRender.h"

namespace {

float bits(uint32_t pattern)
{
    float f;
    std::memcpy(&f, &pattern, sizeof f);
    return f;
}

const float kInf = std::numeric_limits<float>::infinity();

// Sentinels in engine state that only a setter call can overwrite.
constexpr float kUntouchedLevel = -59.5f;  // dB, given by no test
constexpr float kUntouchedFrequency = 4321.0f;

void poison(ClassicEngine& e)
{
    e.setLevel(kUntouchedLevel);
    e.crossover.setFrequency(kUntouchedFrequency);
}

bool levelSet(const ClassicEngine& e) { return e.level().target() != ClassicEngine::dbToGain(kUntouchedLevel); }
bool crossoverSet(const ClassicEngine& e) { return e.crossover.frequency() != kUntouchedFrequency; }

template <class Engine>
class EngineDefaults : public ::testing::Test {};
TYPED_TEST_SUITE(EngineDefaults, EveryEngine, EngineNames);

}  // namespace

// Whatever the design, handing every default to its setter leaves a fresh
// engine sounding exactly as it was: the first activation of an instance
// changes nothing, and no default is missing from the table.
TYPED_TEST(EngineDefaults, DefaultsSoundAsTheConstructedEngine)
{
    TypeParam fresh;
    TypeParam applied;
    for (const PortSpec& port : kCabinetPorts)
        if (port.kind == PortKind::ControlIn)
            (applied.*cabinetSetter<TypeParam>(port.symbol))(port.defaultValue);
    applied.reset();
    std::vector<float> input = sine(2500.0, 48000.0, 9600, 0.4);
    const std::vector<float> low = sine(110.0, 48000.0, input.size(), 0.4);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] += low[n];
    const Stereo a = renderEngine(fresh, input);
    const Stereo b = renderEngine(applied, input);
    EXPECT_EQ(std::memcmp(a.out1.data(), b.out1.data(), input.size() * sizeof(float)), 0) << "microphone 1";
    EXPECT_EQ(std::memcmp(a.out2.data(), b.out2.data(), input.size() * sizeof(float)), 0) << "microphone 2";
    EXPECT_GT(amplitudeAt(a.out1, 2500.0, 48000.0, 4800), 0.05);
}

TEST(ControlTable, PortsBySymbol)
{
    // The cabinet's ports: three audio ports, then the controls in table order.
    EXPECT_EQ(kCabinetPorts.index("in"), 0u);
    EXPECT_EQ(kCabinetPorts.index("speed"), 3u);
    EXPECT_EQ(kCabinetPorts.index("drumStopAngle"), 27u);
    EXPECT_EQ(kCabinetPorts.count(PortKind::ControlIn), std::size(ports::kCabinet));
    EXPECT_THROW(kCabinetPorts.index("rotorSpeed"), std::invalid_argument);
    EXPECT_THROW(ports::cabinetControl("out_mic1"), std::invalid_argument);
}

TEST(ControlPorts, ClampsIncludingInfinities)
{
    const struct {
        const char* name;
        float value;
        float handed;
    } cases[] = {{"speed", 7.5f, 2.0f},     {"level", -kInf, -60.0f},     {"level", kInf, 12.0f},
                 {"crossover", 100.0f, 200.0f}, {"crossover", 5000.0f, 2000.0f}, {"radius", 0.2f, 0.2f},
                 {"hornStopAngle", -1.0f, 0.0f}, {"micAngle", 200.0f, 180.0f},     {"crosstalk", 1.5f, 1.0f},
                 {"crosstalk", -kInf, 0.0f},    {"rampCurve", -1.0f, 0.0f},      {"hornDepth", 2.0f, 1.0f},
                 {"drumDepth", -0.5f, 0.0f},    {"angleFilter", 3.0f, 1.0f}};
    for (const auto& c : cases) {
        Lv2Harness h;
        h.control(c.name) = c.value;
        h.activate();
        const uint32_t port = kCabinetPorts.index(c.name);
        EXPECT_TRUE(h.plugin().controls.seen(port));
        EXPECT_EQ(h.plugin().controls.last(port), c.handed) << c.name << " " << c.value;
    }
    Lv2Harness h;
    h.control("level") = -kInf;
    h.control("crossover") = 1e9f;
    h.control("hornDepth") = 7.0f;
    h.control("micAngle") = 1e9f;
    h.activate();
    // The engine clamps none of these itself: what it holds is the table's.
    EXPECT_EQ(h.engine().level().target(), 0.0f);
    EXPECT_EQ(h.engine().crossover.frequency(), 2000.0f);
    using Horn = HornVoice<ClassicDesign>;
    EXPECT_EQ(h.engine().hornVoice.glide(Horn::kDepth).target(), 1.0f);
    EXPECT_EQ(h.engine().hornVoice.glide(Horn::kMicAngle).target(), 0.5f);  // half a turn
}

TEST(ControlPorts, SameClampedValueCallsNothing)
{
    Lv2Harness h;
    h.control("speed") = 7.5f;
    h.activate();
    EXPECT_EQ(h.engine().hornRotor.requestedMode(), RotorMode::Fast);
    // Undo the request behind the plug-in's back: only a new setSpeed call
    // could bring Fast back.
    h.engine().hornRotor.requestMode(RotorMode::Slow);
    h.control("speed") = 9.0f;
    h.run(16);
    EXPECT_EQ(h.engine().hornRotor.requestedMode(), RotorMode::Slow);

    // Once per value: after activation the setter is not called again while
    // the port holds the same value.
    poison(h.engine());
    for (int block = 0; block < 5; ++block)
        h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));
    EXPECT_FALSE(crossoverSet(h.engine()));

    // From below the minimum onto the minimum is no change.
    h.control("crossover") = 100.0f;
    h.run(16);
    EXPECT_TRUE(crossoverSet(h.engine()));
    poison(h.engine());
    h.control("crossover") = 200.0f;
    h.run(16);
    EXPECT_FALSE(crossoverSet(h.engine()));

    // +0 and -0 are equal: no call.
    h.control("level") = 0.0f;
    h.run(16);
    poison(h.engine());
    h.control("level") = -0.0f;
    h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));
}

TEST(ControlPorts, NaNOfEveryKindIsIgnored)
{
    const float nans[] = {bits(0x7fc00000u), bits(0xffc00000u), bits(0x7fa00000u), bits(0xffa00000u),
                          bits(0x7fffffffu)};
    for (float nan : nans) {
        ASSERT_TRUE(std::isnan(nan));
        // During activation: the row stays unseen and the engine keeps its setting.
        Lv2Harness h;
        poison(h.engine());
        h.control("level") = nan;
        h.activate();
        EXPECT_FALSE(h.plugin().controls.seen(kCabinetPorts.index("level")));
        EXPECT_FALSE(levelSet(h.engine()));
        EXPECT_TRUE(crossoverSet(h.engine()));  // the other rows went through
        // The first pass that finds a number applies it.
        h.control("level") = -6.0f;
        h.run(16);
        EXPECT_TRUE(h.plugin().controls.seen(kCabinetPorts.index("level")));
        EXPECT_FLOAT_EQ(h.engine().level().target(), 0.5011872f);

        // After it was applied: the row keeps its last value, and the same
        // value coming back calls nothing.
        poison(h.engine());
        h.control("level") = nan;
        h.run(16);
        EXPECT_FALSE(levelSet(h.engine()));
        EXPECT_EQ(h.plugin().controls.last(kCabinetPorts.index("level")), -6.0f);
        h.control("level") = -6.0f;
        h.run(16);
        EXPECT_FALSE(levelSet(h.engine()));
    }
}

TEST(ControlPorts, DisconnectedControlsAreSkippedAndKeepTheirState)
{
    Lv2Harness h;
    h.activate();
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("level"), nullptr);
    h.control("level") = -12.0f;
    poison(h.engine());
    h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));

    float same = 0.0f;  // the value last applied
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("level"), &same);
    h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));

    float different = -12.0f;
    h.descriptor->connect_port(h.handle, kCabinetPorts.index("level"), &different);
    h.run(16);
    EXPECT_TRUE(levelSet(h.engine()));
}

TEST(ControlPorts, RowsApplyInOrder)
{
    // "speed" (row 0) runs before "switchDelay" (row 21): a change of both in
    // one block arms the countdown with the delay in force before the block.
    Lv2Harness h;
    h.control("switchDelay") = 0.25f;
    h.activate();
    h.control("speed") = 2.0f;
    h.control("switchDelay") = 1.0f;
    h.run(0);
    EXPECT_EQ(h.engine().hornRotor.switchCountdown(), 12000);
    EXPECT_EQ(h.engine().drumRotor.switchDelay(), 1.0);
}

TEST(ControlPorts, EveryActivateReappliesEverything)
{
    Lv2Harness h;
    h.activate();
    h.run(64);
    poison(h.engine());
    h.run(64);
    EXPECT_FALSE(levelSet(h.engine()));
    h.descriptor->deactivate(h.handle);
    h.activate();
    EXPECT_TRUE(levelSet(h.engine()));
    EXPECT_TRUE(crossoverSet(h.engine()));
    EXPECT_EQ(h.engine().level().current(), h.engine().level().target());  // reset after the pass
}
