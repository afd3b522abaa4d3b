// The speed selector in Ardour 7, headless: ardour7-lua on the Dummy backend
// runs ArdourSpeedLane.lua, which draws a switch on the speed lane of the
// classic plug-in and bounces the track, once with the lane as Ardour makes
// it and once set to Discrete. Ardour makes an enumeration's lane Linear and
// sends the values between the points, which the plug-in rounds to the
// nearest mode, so the switch comes early; only a Discrete lane switches at
// the drawn point. The README tells Ardour users to set the lane to Discrete.
//
// The studio plug-in's bypass in Ardour: ArdourBypass.lua switches one off
// the way the processor box's bypass button does, which sets the port
// designated lv2:enabled to 0 and keeps the plug-in running, and bounces it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/SoundFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 3000.0;
// Where the lanes' first points are: the plug-in starts in its default Slow,
// and on Stop the rotors brake (the drum's quickest brake takes 1 s) and
// park, all within the bounce before this.
constexpr double kLead = 3.0;
// The session's block, which the script sets.
constexpr std::size_t kBlock = 512;
// A bounce processes the track in chunks of this many samples and reads a
// Linear lane once per chunk (a Discrete lane's point splits the chunk).
constexpr std::size_t kBounceChunk = 8192;

// Where the output first departs from the steady tone that the parked
// rotors pass, and how closely the tone fits before that: a sinusoid of the
// known frequency, with an offset, fitted by least squares in a window that
// ends before any case switches, and followed from the window's start.
// Departing means a residual above `threshold` times the tone's amplitude.
struct Departure {
    double floor = 0.0;  // the largest residual in the fit window, relative
    std::size_t at = 0;  // the first departing sample (the length if none)
    double amplitude = 0.0;
    double lastResidual = 0.0;  // the largest in the last quarter, relative
};

Departure departureFromTone(const std::vector<float>& y, double hz, std::size_t fitFrom, std::size_t fitTo,
                            double threshold)
{
    const double w = 2.0 * M_PI * hz / kRate;
    auto basis = [&](std::size_t n, int k) { return k == 0 ? std::sin(w * n) : k == 1 ? std::cos(w * n) : 1.0; };
    // Normal equations of the three basis functions, solved by elimination.
    double m[3][4] = {};
    for (std::size_t n = fitFrom; n < fitTo; ++n)
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis(n, i) * basis(n, j);
            m[i][3] += basis(n, i) * y[n];
        }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            const double r = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j)
                m[k][j] -= r * m[i][j];
        }
    double c[3];
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            s -= m[i][j] * c[j];
        c[i] = s / m[i][i];
    }
    Departure d;
    d.amplitude = std::hypot(c[0], c[1]);
    auto residual = [&](std::size_t n) {
        return std::abs(y[n] - (c[0] * basis(n, 0) + c[1] * basis(n, 1) + c[2])) / d.amplitude;
    };
    for (std::size_t n = fitFrom; n < fitTo; ++n)
        d.floor = std::max(d.floor, residual(n));
    d.at = y.size();
    for (std::size_t n = fitFrom; n < y.size(); ++n)
        if (residual(n) > threshold) {
            d.at = n;
            break;
        }
    for (std::size_t n = y.size() * 3 / 4; n < y.size(); ++n)
        d.lastResidual = std::max(d.lastResidual, residual(n));
    return d;
}

struct LaneCase {
    const char* name;
    int from;           // the speed at the first point (0 Stop, 1 Slow, 2 Fast)
    int to;             // the speed a second later
    const char* style;  // as the script takes it
    double expected;    // when a rotor should start, in seconds after the first point
    std::size_t late;   // how much later it may start, in samples
};

// The drawn switch is a second after the first point. A Linear lane reaches
// 0.5, where the plug-in rounds Stop up to Slow, at half the way to Slow and
// at a quarter of the way to Fast. A Discrete lane must switch within one
// block of its point, a Linear one within one bounce chunk of the crossing.
const LaneCase kCases[] = {
    {"Stop to Slow, Discrete", 0, 1, "discrete", 1.0, kBlock},
    {"Stop to Slow, as made", 0, 1, "as-made", 0.5, kBounceChunk + kBlock},
    {"Stop to Fast, Discrete", 0, 2, "discrete", 1.0, kBlock},
    {"Stop to Fast, as made", 0, 2, "as-made", 0.25, kBounceChunk + kBlock},
};

}  // namespace

namespace {

// ardour7-lua with Ardour's configuration, caches and the tone script in the
// scratch folder: nothing of the user's is read or written.
RunResult runArdourScript(const ScratchFolder& scratch, const char* script, std::vector<std::string> args)
{
    const fs::path config = scratch / "config";
    fs::create_directories(config / "ardour7" / "scripts");
    fs::copy_file(fs::path(ARDOUR_SCRIPTS) / "ArdourSteadyTone.lua", config / "ardour7" / "scripts" / "tone.lua",
                  fs::copy_options::overwrite_existing);
    std::map<std::string, std::string> env = {
        {"HOME", scratch.path().string()},
        {"XDG_CONFIG_HOME", config.string()},
        {"XDG_CACHE_HOME", (scratch / "cache").string()},
        {"XDG_DATA_HOME", (scratch / "data").string()},
        {"LV2_PATH", std::string(ROTARY_LV2_DIR) + ":/usr/lib/lv2"},
    };
    args.insert(args.begin(), {ARDOUR_LUA, std::string(ARDOUR_SCRIPTS) + "/" + script});
    return runProgram(args, scratch.path(), env, 180s);
}

}  // namespace

// Ardour's bypass button on the studio plug-in sets enabled to 0 and keeps
// the plug-in running: both microphones then carry the track's tone exactly.
// Deactivating the processor outright stops it instead and leaves the port
// as it was.
TEST(ArdourHost, BypassButtonSetsTheEnabledPort)
{
    ScratchFolder scratch;
    const RunResult run = runArdourScript(scratch, "ArdourBypass.lua", {(scratch / "session").string(),
                                                                        std::to_string(kToneHz), "1.0"});
    const std::string logs = "\n--- ardour7-lua ---\n" + run.out + run.err;
    ASSERT_EQ(run.status, 0) << logs;
    std::map<std::string, std::vector<std::string>> states;
    std::map<int, std::vector<std::string>> bounced;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, name, a, b, c;
        words >> kind >> name >> a >> b >> c;
        if (kind == "state")
            states[name] = {a, b, c};
        else if (kind == "bounced")
            bounced[std::stoi(name)] = {a, b};
    }
    // The port's value, the insert's enabled() and the processor's active().
    EXPECT_EQ(states["added"], (std::vector<std::string>{"1.0", "true", "true"})) << logs;
    EXPECT_EQ(states["bypass-button"], (std::vector<std::string>{"0.0", "false", "true"})) << logs;
    EXPECT_EQ(states["deactivated"], (std::vector<std::string>{"1.0", "false", "false"})) << logs;

    ASSERT_EQ(bounced[1].size(), 2u) << logs;
    ASSERT_EQ(bounced[2].size(), 2u) << logs;
    const auto fitFrom = static_cast<std::size_t>(0.1 * kRate), fitTo = static_cast<std::size_t>(0.9 * kRate);
    for (int mic = 0; mic < 2; ++mic) {
        const Audio playing = readAudio(bounced[1][mic]);
        const Audio bypassed = readAudio(bounced[2][mic]);
        ASSERT_EQ(bypassed.rate, kRate);
        const Departure dry = departureFromTone(bypassed.channels[0], kToneHz, fitFrom, fitTo, 1e-4);
        EXPECT_NEAR(dry.amplitude, 0.25, 1e-4) << "the track's tone, as it is";
        EXPECT_LT(dry.floor, 1e-5);
        // The same tone through the turning horn is no steady tone.
        const Departure wet = departureFromTone(playing.channels[0], kToneHz, fitFrom, fitTo, 1e-4);
        EXPECT_GT(wet.floor, 0.01);
    }
}

TEST(ArdourHost, SpeedLaneSwitchesAtItsPointOnlyWhenDiscrete)
{
    ScratchFolder scratch;
    std::vector<std::string> args = {(scratch / "session").string(), std::to_string(kToneHz), std::to_string(kLead)};
    for (const LaneCase& c : kCases)
        args.push_back(std::to_string(c.from) + "," + std::to_string(c.to) + "," + c.style);
    const RunResult run = runArdourScript(scratch, "ArdourSpeedLane.lua", args);
    const std::string logs = "\n--- ardour7-lua ---\n" + run.out + run.err;
    ASSERT_EQ(run.status, 0) << logs;

    std::map<int, std::string> lanes;
    std::map<int, std::vector<std::string>> bounced;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        int i = 0;
        words >> kind >> i >> a >> b;
        if (kind == "lane")
            lanes[i] = a;
        else if (kind == "bounced")
            bounced[i] = {a, b};
    }

    // From 0.1 s before the first point to 0.2 s after it: before any case
    // switches.
    const auto fitTo = static_cast<std::size_t>((kLead + 0.2) * kRate), fitFrom = fitTo - kRate * 3 / 10;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const LaneCase& c = kCases[i];
        SCOPED_TRACE(c.name);
        const int number = static_cast<int>(i) + 1;
        // What Ardour 7.3 does on its own, which the README works around.
        EXPECT_EQ(lanes[number], "Linear") << logs;
        ASSERT_EQ(bounced[number].size(), 2u) << logs;

        std::size_t start = SIZE_MAX;
        for (const std::string& file : bounced[number]) {
            SCOPED_TRACE(file);
            const Audio a = readAudio(file);
            ASSERT_EQ(a.rate, kRate);
            ASSERT_EQ(a.frames(), static_cast<std::size_t>((kLead + 2) * kRate));
            const Departure d = departureFromTone(a.channels[0], kToneHz, fitFrom, fitTo, 1e-4);
            // A tone, steady to float precision while the rotors are parked,
            // and a rotor turning by the end.
            EXPECT_GT(d.amplitude, 0.01);
            EXPECT_LT(d.floor, 1e-5);
            EXPECT_GT(d.lastResidual, 0.1);
            start = std::min(start, d.at);
        }
        const auto expected = static_cast<std::size_t>(std::lround((kLead + c.expected) * kRate));
        const double after = start / double(kRate) - kLead;
        EXPECT_GE(start, expected) << "a rotor started " << after << " s after the first point";
        EXPECT_LT(start, expected + c.late) << "a rotor started " << after << " s after the first point";
    }
}
