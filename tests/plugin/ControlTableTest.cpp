#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/designs/StudioDesign.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/BothEngines.h"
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
TYPED_TEST_SUITE(EngineDefaults, BothEngines, EngineNames);

}  // namespace

// Whatever the design, handing every default to its setter leaves a fresh
// engine sounding exactly as it was: the first activation of an instance
// changes nothing, and no default is missing from the table.
TYPED_TEST(EngineDefaults, DefaultsSoundAsTheConstructedEngine)
{
    TypeParam fresh;
    TypeParam applied;
    for (const auto& row : ParameterTableOf<TypeParam>)
        (applied.*row.setter)(row.defaultValue);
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

TEST(ParameterTable, RowsAreInPortOrderWithSaneRanges)
{
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const ParameterRow& row = ParameterTable[r];
        EXPECT_LE(row.minimum, row.defaultValue) << row.name;
        EXPECT_LE(row.defaultValue, row.maximum) << row.name;
        EXPECT_NE(row.setter, nullptr) << row.name;
        for (std::size_t s = 0; s < r; ++s)
            EXPECT_STRNE(row.name, ParameterTable[s].name);
    }
    EXPECT_EQ(controlPort("speed"), 3u);
    EXPECT_EQ(controlPort("drumStopAngle"), 27u);
    EXPECT_EQ(ParameterTable[controlRow("radius")].minimum, 0.05f);
    EXPECT_EQ(ParameterTable[controlRow("drumSlow")].defaultValue, 0.67f);
    EXPECT_THROW(controlRow("rotorSpeed"), std::invalid_argument);
}

TEST(ParameterTable, DefaultsDescribeTheConstructedEngine)
{
    // Handing every default to its setter must leave a fresh engine as it was.
    ClassicEngine fresh;
    ClassicEngine applied;
    for (const ParameterRow& row : ParameterTable)
        (applied.*row.setter)(row.defaultValue);
    applied.reset();
    EXPECT_EQ(applied.level().target(), fresh.level().target());
    EXPECT_EQ(applied.drumLevel().target(), fresh.drumLevel().target());
    EXPECT_EQ(applied.hornVoice.glide(HornVoice<ClassicDesign>::kRadius).target(), fresh.hornVoice.glide(HornVoice<ClassicDesign>::kRadius).target());
    EXPECT_EQ(applied.hornVoice.glide(HornVoice<ClassicDesign>::kDepth).target(), fresh.hornVoice.glide(HornVoice<ClassicDesign>::kDepth).target());
    EXPECT_EQ(applied.drumVoice.glide(DrumVoice<ClassicDesign>::kDepth).target(), fresh.drumVoice.glide(DrumVoice<ClassicDesign>::kDepth).target());
    EXPECT_EQ(applied.hornVoice.glide(HornVoice<ClassicDesign>::kMicAngle).target(), fresh.hornVoice.glide(HornVoice<ClassicDesign>::kMicAngle).target());
    EXPECT_EQ(applied.drumVoice.glide(DrumVoice<ClassicDesign>::kCrosstalk).target(), fresh.drumVoice.glide(DrumVoice<ClassicDesign>::kCrosstalk).target());
    EXPECT_EQ(applied.crossover.lowSection(0).b0, fresh.crossover.lowSection(0).b0);
    const Rotor* rotors[][2] = {{&applied.hornRotor, &fresh.hornRotor}, {&applied.drumRotor, &fresh.drumRotor}};
    for (const auto& p : rotors) {
        EXPECT_EQ(p[0]->slowSpeed(), p[1]->slowSpeed());
        EXPECT_EQ(p[0]->fastSpeed(), p[1]->fastSpeed());
        EXPECT_EQ(p[0]->accelCoef(), p[1]->accelCoef());
        EXPECT_EQ(p[0]->brakeCoef(), p[1]->brakeCoef());
        EXPECT_EQ(p[0]->currentSpeed(), p[1]->currentSpeed());
        EXPECT_EQ(p[0]->requestedMode(), p[1]->requestedMode());
    }
}

TEST(ApplyControls, ClampsIncludingInfinities)
{
    const struct {
        const char* name;
        float value;
        float handed;
    } cases[] = {{"speed", 7.5f, 2.0f},     {"level", -kInf, -60.0f},     {"level", kInf, 12.0f},
                 {"crossover", 100.0f, 200.0f}, {"crossover", 5000.0f, 2000.0f}, {"radius", 0.2f, 0.2f},
                 {"hornStopAngle", -1.0f, 0.0f}};
    for (const auto& c : cases) {
        Lv2Harness h;
        h.control(c.name) = c.value;
        h.activate();
        std::size_t row = 0;
        while (std::strcmp(ParameterTable[row].name, c.name) != 0)
            ++row;
        EXPECT_TRUE(h.plugin().seen[row]);
        EXPECT_EQ(h.plugin().lastValues[row], c.handed) << c.name << " " << c.value;
    }
    Lv2Harness h;
    h.control("level") = -kInf;
    h.control("crossover") = 1e9f;
    h.activate();
    EXPECT_EQ(h.engine().level().target(), 0.0f);
    EXPECT_EQ(h.engine().crossover.frequency(), 2000.0f);
}

TEST(ApplyControls, SameClampedValueCallsNothing)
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

TEST(ApplyControls, NaNOfEveryKindIsIgnored)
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
        EXPECT_FALSE(h.plugin().seen[controlRow("level")]);
        EXPECT_FALSE(levelSet(h.engine()));
        EXPECT_TRUE(crossoverSet(h.engine()));  // the other rows went through
        // The first pass that finds a number applies it.
        h.control("level") = -6.0f;
        h.run(16);
        EXPECT_TRUE(h.plugin().seen[controlRow("level")]);
        EXPECT_FLOAT_EQ(h.engine().level().target(), 0.5011872f);

        // After it was applied: the row keeps its last value, and the same
        // value coming back calls nothing.
        poison(h.engine());
        h.control("level") = nan;
        h.run(16);
        EXPECT_FALSE(levelSet(h.engine()));
        EXPECT_EQ(h.plugin().lastValues[controlRow("level")], -6.0f);
        h.control("level") = -6.0f;
        h.run(16);
        EXPECT_FALSE(levelSet(h.engine()));
    }
}

TEST(ApplyControls, DisconnectedControlsAreSkippedAndKeepTheirState)
{
    Lv2Harness h;
    h.activate();
    h.descriptor->connect_port(h.handle, controlPort("level"), nullptr);
    h.control("level") = -12.0f;
    poison(h.engine());
    h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));

    float same = 0.0f;  // the value last applied
    h.descriptor->connect_port(h.handle, controlPort("level"), &same);
    h.run(16);
    EXPECT_FALSE(levelSet(h.engine()));

    float different = -12.0f;
    h.descriptor->connect_port(h.handle, controlPort("level"), &different);
    h.run(16);
    EXPECT_TRUE(levelSet(h.engine()));
}

TEST(ApplyControls, RowsApplyInOrder)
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

TEST(ApplyControls, EveryActivateReappliesEverything)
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
