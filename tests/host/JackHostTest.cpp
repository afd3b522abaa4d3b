// The plug-ins in a real-time host: each in a jalv of its own (the console
// variant, which needs no display), side by side in one JACK server on the
// dummy driver, both fed one tone by jack_metro, switched to Fast through
// jalv's command input and recorded together with jack_rec; and the studio
// plug-in switched to Fast by a MIDI controller from a JACK MIDI client of
// the tests' own (JackMidiSend.cpp). Every process is started here, has its
// own server name, and is stopped by its pid.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "tests/support/BundlePlugins.h"
#include "tests/support/Modulation.h"
#include "tests/support/Process.h"
#include "tests/support/SoundFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls until `done` holds or the time is up; start-ups on a loaded machine
// can take seconds, so the limits are generous but bounded.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}


// A JACK server of the test's own on the dummy driver, and how its clients
// are started and their logs read.
class JackHost : public ::testing::Test {
protected:
    ScratchFolder scratch;
    const std::string server = "rotary-test-" + std::to_string(getpid()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    std::map<std::string, std::string> env = {
        {"JACK_DEFAULT_SERVER", server},
        {"JACK_NO_START_SERVER", "1"},
        {"JACK_NO_AUDIO_RESERVATION", "1"},
    };
    // The server, stopped after the test's clients (declared in the test,
    // so destroyed first).
    Process jackd;

    void SetUp() override
    {
        jackd.start({JACKD, "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                    options("jackd"));
        const RunResult up = runProgram({JACK_WAIT, "-w", "-t", "30", "-s", server}, scratch.path(), env, 40s);
        ASSERT_EQ(up.status, 0) << up.out << up.err << logs("jackd");
    }

    SpawnOptions options(const std::string& log, bool stdinPipe = false)
    {
        SpawnOptions o;
        o.environment = env;
        o.stdinPipe = stdinPipe;
        o.stdoutPath = scratch / (log + ".out");
        o.stderrPath = scratch / (log + ".err");
        return o;
    }
    std::string logs(const std::string& log)
    {
        return "\n--- " + log + " ---\n" + readText(scratch / (log + ".out")) + readText(scratch / (log + ".err"));
    }
    std::string ports() { return runProgram({JACK_LSP}, scratch.path(), env, 20s).out; }
};

}  // namespace

TEST_F(JackHost, JalvPlaysEachPluginAndSwitchesSpeed)
{

    // Each plug-in's jalv is a JACK client named by the plug-in's ID.
    // Crosstalk off: microphone 1 alone shows the horn's tremolo cleanly.
    constexpr std::size_t kPlugins = std::size(kBundlePlugins);
    Process jalv[kPlugins];
    for (std::size_t p = 0; p < kPlugins; ++p) {
        const std::string client = kBundlePlugins[p].id;
        jalv[p].start({JALV, "-n", client, "-x", "-c", "crosstalk=0", kBundlePlugins[p].uri},
                      options("jalv-" + client, true));
        ASSERT_TRUE(waitFor([&] { return ports().find(client + ":out_mic2") != std::string::npos; }, 30s))
            << logs("jalv-" + client) << logs("jackd");
    }

    // A steady 3 kHz tone for the horns (jack_metro's beat with a 10 ms gap).
    Process tone({JACK_METRO, "-n", "tone", "-b", "60", "-f", "3000", "-A", "0.5", "-D", "990", "-a", "1", "-d", "1"},
                 options("tone"));
    ASSERT_TRUE(waitFor([&] { return ports().find("tone:60_bpm") != std::string::npos; }, 30s)) << logs("tone");
    // The recorder's ring holds the whole 7 s, so a disk that stalls while
    // the machine is busy (its default holds 0.34 s) cannot drop frames and
    // make the rotors look faster than they are.
    std::vector<std::string> record = {JACK_REC, "-f", (scratch / "recording.wav").string(),
                                       "-d", "7", "-b", "32", "-B", "524288"};
    for (const BundlePlugin& p : kBundlePlugins) {
        const std::string client = p.id;
        const RunResult connected =
            runProgram({JACK_CONNECT, "tone:60_bpm", client + ":in"}, scratch.path(), env, 20s);
        ASSERT_EQ(connected.status, 0) << connected.err;
        record.insert(record.end(), {client + ":out_mic1", client + ":out_mic2"});
    }

    // One recording of every microphone. The switch comes 2 s into it,
    // counted from when jack_rec is connected, so that a slow start of the
    // recorder cannot hide the Slow part.
    Process recorder(record, options("recorder"));
    ASSERT_TRUE(waitFor([&] { return ports().find("jackrec:") != std::string::npos; }, 30s)) << logs("recorder");
    std::this_thread::sleep_for(2s);
    for (std::size_t p = 0; p < kPlugins; ++p)
        ASSERT_TRUE(jalv[p].send("set speed 2\n")) << logs(std::string("jalv-") + kBundlePlugins[p].id);
    ASSERT_GE(recorder.wait(30s), 0) << "jack_rec did not finish" << logs("recorder");
    ASSERT_EQ(recorder.status(), 0) << logs("recorder");
    // jack_rec reports frames it had no room for on stderr, with status 0.
    ASSERT_EQ(readText(scratch / "recorder.err").find("overrun"), std::string::npos) << logs("recorder");

    const Audio a = readAudio(scratch / "recording.wav");
    ASSERT_EQ(a.channels.size(), 2 * kPlugins);
    ASSERT_GE(a.frames(), static_cast<std::size_t>(6.5 * 48000)) << logs("recorder");
    const std::size_t end = a.frames();
    for (std::size_t p = 0; p < kPlugins; ++p) {
        SCOPED_TRACE(kBundlePlugins[p].uri);
        const std::vector<float>& mic1 = a.channels[2 * p];
        const std::vector<float>& mic2 = a.channels[2 * p + 1];
        // The tone came through, and the two microphones hear it
        // differently: this is the cabinet, not silence and not a copy of
        // the input.
        EXPECT_GT(rms(mic1, 0, end), 0.05);
        EXPECT_GT(rms(mic2, 0, end), 0.05);
        std::vector<float> difference(end);
        for (std::size_t n = 0; n < end; ++n)
            difference[n] = mic1[n] - mic2[n];
        EXPECT_GT(rms(difference, 0, end), 0.02);

        // Slow before the switch, Fast after it (ramp 1.06 s): the horn's
        // tremolo at 6.7 Hz appears only in the last part, which leaves the
        // command more than a second to arrive.
        const Envelope e = envelopeOf(mic1, 48000.0, 480);
        const double last = static_cast<double>(end) / 48000.0;
        EXPECT_NEAR(dominantModulation(e, last - 2.5, last, 3.0, 12.0), 6.7, 0.3) << logs("jackd");
        EXPECT_GT(modulationDepth(e, 6.7, last - 2.5, last), 0.2);
        EXPECT_LT(modulationDepth(e, 6.7, 0.1, 1.8), 0.1);

        EXPECT_TRUE(jalv[p].running()) << "jalv quit during the run"
                                       << logs(std::string("jalv-") + kBundlePlugins[p].id);
    }
}

// The studio plug-in in jalv, switched to Fast by the modulation wheel of a
// JACK MIDI client connected to its MIDI input, 2 s into the recording.
TEST_F(JackHost, JalvSwitchesTheStudioByMidi)
{
    const BundlePlugin* studio = nullptr;
    for (const BundlePlugin& p : kBundlePlugins)
        if (p.count(PortKind::AtomIn) > 0)
            studio = &p;
    ASSERT_NE(studio, nullptr);
    const std::string client = studio->id;
    Process jalv({JALV, "-n", client, "-x", "-c", "crosstalk=0", studio->uri}, options("jalv", true));
    ASSERT_TRUE(waitFor([&] { return ports().find(client + ":out_mic2") != std::string::npos; }, 30s))
        << logs("jalv") << logs("jackd");
    ASSERT_NE(ports().find(client + ":midi_in"), std::string::npos) << ports();

    Process tone({JACK_METRO, "-n", "tone", "-b", "60", "-f", "3000", "-A", "0.5", "-D", "990", "-a", "1", "-d", "1"},
                 options("tone"));
    ASSERT_TRUE(waitFor([&] { return ports().find("tone:60_bpm") != std::string::npos; }, 30s)) << logs("tone");
    ASSERT_EQ(runProgram({JACK_CONNECT, "tone:60_bpm", client + ":in"}, scratch.path(), env, 20s).status, 0);

    Process midi({JACK_MIDI_SEND, "keyboard", client + ":midi_in"}, options("midi", true));
    ASSERT_TRUE(waitFor([&] { return readText(scratch / "midi.out").find("connected") != std::string::npos; }, 30s))
        << logs("midi");

    Process recorder({JACK_REC, "-f", (scratch / "recording.wav").string(), "-d", "7", "-b", "32", "-B", "524288",
                      client + ":out_mic1"},
                     options("recorder"));
    ASSERT_TRUE(waitFor([&] { return ports().find("jackrec:") != std::string::npos; }, 30s)) << logs("recorder");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(midi.send("cc 1 1 127\n")) << logs("midi");
    ASSERT_GE(recorder.wait(30s), 0) << "jack_rec did not finish" << logs("recorder");
    ASSERT_EQ(recorder.status(), 0) << logs("recorder");
    ASSERT_EQ(readText(scratch / "recorder.err").find("overrun"), std::string::npos) << logs("recorder");
    EXPECT_NE(readText(scratch / "midi.out").find("sent cc 1 1 127"), std::string::npos) << logs("midi");

    const Audio a = readAudio(scratch / "recording.wav");
    ASSERT_EQ(a.channels.size(), 1u);
    ASSERT_GE(a.frames(), static_cast<std::size_t>(6.5 * 48000)) << logs("recorder");
    const Envelope e = envelopeOf(a.channels[0], 48000.0, 480);
    const double last = static_cast<double>(a.frames()) / 48000.0;
    // Slow before the message, the horn's fast tremolo after its ramp.
    EXPECT_NEAR(dominantModulation(e, last - 2.5, last, 3.0, 12.0), 6.7, 0.3) << logs("jalv");
    EXPECT_GT(modulationDepth(e, 6.7, last - 2.5, last), 0.2);
    EXPECT_LT(modulationDepth(e, 6.7, 0.1, 1.8), 0.1);
    EXPECT_TRUE(jalv.running()) << "jalv quit during the run" << logs("jalv");
}
