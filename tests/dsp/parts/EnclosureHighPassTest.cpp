#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/parts/EnclosureHighPass.h"
#include "tests/support/FrequencyAnalysis.h"
#include "tests/support/Measure.h"

namespace {

std::vector<float> run(EnclosureHighPass& stage, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, in.size() - at);
        stage.render(in.data() + at, out.data() + at, n);
    }
    return out;
}

// The analog second-order Butterworth high-pass at the corner, in dB.
double butterworthDb(double hz)
{
    const double x = hz / EnclosureHighPass::kCornerHz;
    return -10.0 * std::log10(1.0 + 1.0 / (x * x * x * x));
}

}  // namespace

// The same low end at every rate: the analog response to within 0.02 dB from
// half the corner up, and the bass flat.
TEST(EnclosureHighPass, MatchesTheAnalogResponseAtEveryRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        EnclosureHighPass stage;
        stage.setSampleRate(static_cast<float>(rate));
        std::vector<float> impulse(static_cast<std::size_t>(rate), 0.0f);  // 1 s: the response has died away
        impulse[0] = 1.0f;
        const std::vector<float> h = run(stage, impulse);
        for (double hz : {10.0, 20.0, 40.0, 80.0, 1000.0, 10000.0, 20000.0}) {
            const double db = 20.0 * std::log10(std::abs(responseAt(h, hz, rate)));
            EXPECT_NEAR(db, butterworthDb(hz), 0.02) << rate << " Hz, at " << hz;
        }
    }
}

TEST(EnclosureHighPass, PassesNoDcAndGoesSilentButKeepsTinySignals)
{
    EnclosureHighPass stage;
    stage.setSampleRate(48000.0f);
    const std::vector<float> offset = run(stage, std::vector<float>(48000, 0.5f));
    for (std::size_t n = 24000; n < offset.size(); ++n)
        ASSERT_LT(std::fabs(offset[n]), 0.5f * 1e-5f) << n;  // -100 dB after half a second
    // After the input stops the memories reach exact zero, and stay there.
    const std::vector<float> after = run(stage, std::vector<float>(48000, 0.0f));
    EXPECT_EQ(after.back(), 0.0f);
    std::vector<float> silence(128, 0.0f), out(128, 1.0f);
    stage.render(silence.data(), out.data(), out.size());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    // A signal far below the flush level is filtered, not flushed.
    EnclosureHighPass tiny;
    tiny.setSampleRate(48000.0f);
    const std::vector<float> in = sine(1000.0, 48000.0, 4800, 1e-30);
    const std::vector<float> y = run(tiny, in);
    EXPECT_NEAR(amplitudeAt(y, 1000.0, 48000.0, 2400) / 1e-30, 1.0, 0.01);
}
