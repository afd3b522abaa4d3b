// The built bundle through real offline hosts: Debian's lv2apply and
// lv2bench, and the project's renderer. On the rendered audio, what a
// listener would hear: the horn's tremolo at its rotation rate and the
// motor ramps after a speed switch.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <pty.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/Identity.h"
#include "plugin/ControlTable.h"
#include "tests/support/BundlePlugins.h"
#include "tests/support/Measure.h"
#include "tests/support/Modulation.h"
#include "tests/support/Noise.h"
#include "tests/support/Process.h"
#include "tests/support/SoundFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

// A tone well above the crossover reaches the outputs through the horn only,
// one low enough goes through the drum.
std::vector<float> testTone(double seconds, double hornHz = 4000.0, double drumHz = 0.0)
{
    std::vector<float> x = sine(hornHz, kRate, static_cast<std::size_t>(seconds * kRate), 0.5);
    if (drumHz > 0.0) {
        const std::vector<float> low = sine(drumHz, kRate, x.size(), 0.3);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] += low[n];
    }
    return x;
}

std::vector<std::string> renderCommand(std::vector<std::string> args)
{
    args.insert(args.begin(), {ROTARY_RENDER, "--quiet"});
    return args;
}

std::set<std::string> listFolder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Index of the first sample at which two renders differ in either channel,
// or the length if they never do.
std::size_t firstDifference(const Audio& a, const Audio& b)
{
    const std::size_t n = std::min(a.frames(), b.frames());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < a.channels.size(); ++c)
            if (a.channels[c][i] != b.channels[c][i])
                return i;
    return n;
}

class HostTools : public ::testing::Test {
protected:
    ScratchFolder scratch;

    fs::path writeTone(const std::string& name, double seconds, double hornHz = 4000.0, double drumHz = 0.0)
    {
        const fs::path path = scratch / name;
        writeAudio(path, mono(kRate, testTone(seconds, hornHz, drumHz)));
        return path;
    }

    // Renders and returns the output, failing the test if the render fails.
    Audio render(const fs::path& input, std::vector<std::string> options)
    {
        const fs::path output = scratch / "render.wav";
        options.push_back(input.string());
        options.push_back(output.string());
        const RunResult r = runProgram(renderCommand(options), scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0)
            return {};
        Audio audio = readAudio(output);
        fs::remove(output);
        return audio;
    }
};

// Debian's own hosts, on each plug-in of the bundle.
class DebianHosts : public HostTools, public ::testing::WithParamInterface<BundlePlugin> {};
INSTANTIATE_TEST_SUITE_P(EachPlugin, DebianHosts, ::testing::ValuesIn(kBundlePlugins), BundlePluginName());

}  // namespace

// lv2apply runs one frame per call and lv2bench its own blocks; both must
// load and run each plug-in of the bundle, and lv2apply's result must be the
// renderer's to the bit, whatever the renderer's block size.
TEST_P(DebianHosts, Lv2applyRendersTheSameAsTheRenderer)
{
    const char* uri = GetParam().uri;
    const fs::path input = writeTone("in.wav", 1.0, 3000.0, 300.0);
    const fs::path applied = scratch / "applied.wav";
    const RunResult r = runProgram({LV2APPLY, "-i", input.string(), "-o", applied.string(), "-c", "speed", "2", uri},
                                   scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio a = readAudio(applied);
    ASSERT_EQ(a.channels.size(), 2u);
    ASSERT_EQ(a.frames(), static_cast<std::size_t>(kRate));
    for (const std::vector<float>& channel : a.channels)
        EXPECT_GT(rms(channel), 0.1) << "the tones come through";
    EXPECT_LT(firstDifference(mono(kRate, a.channels[0]), mono(kRate, a.channels[1])), 1000u)
        << "the two microphones should hear different signals";

    for (const char* block : {"1", "512", "4096"}) {
        const Audio rendered = render(input, {"--uri", uri, "--set", "speed=2", "--block", block});
        ASSERT_EQ(rendered.frames(), a.frames()) << block;
        EXPECT_EQ(firstDifference(rendered, a), a.frames()) << "block " << block;
    }
}

TEST_P(DebianHosts, Lv2benchRunsThePlugin)
{
    const char* uri = GetParam().uri;
    // lv2bench exits 0 even when it cannot instantiate a plug-in; success is
    // the line with the time it took.
    const RunResult r =
        runProgram({LV2BENCH, "-n", "48000", "-b", "512", uri}, scratch.path(), {}, std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::regex line("(^|\\n)([0-9.]+) " + std::regex_replace(uri, std::regex("[.]"), "\\.") + "\\n");
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << "stdout: " << r.out << "\nstderr: " << r.err;
    EXPECT_GT(std::stod(m[2].str()), 0.0);
    EXPECT_EQ(r.err.find("ailed"), std::string::npos) << r.err;
}

// The renderer's automation against a reference host that splits the block
// itself: the change must land on the sample it names, for any block size,
// and leave every sample before it untouched.
TEST_F(HostTools, AutomationLandsOnTheExactSample)
{
    const std::size_t at = 12345;  // 0.2571875 s, on no block boundary
    const fs::path input = writeTone("in.wav", 0.6, 3000.0, 300.0);
    const std::vector<float> signal = readAudio(input).channels[0];

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, ROTARY_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    ASSERT_NE(plugin, nullptr);

    // Runs the plug-in over the whole signal with `port` changed to `value`
    // from sample `from` on.
    auto reference = [&](uint32_t port, float value, std::size_t from) {
        LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, nullptr);
        std::vector<float> controls(kCabinetPorts.size()), minimum(kCabinetPorts.size()), maximum(kCabinetPorts.size());
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), controls.data());
        std::vector<float> in = signal, out1(signal.size()), out2(signal.size());
        for (uint32_t p = kFirstCabinetControl; p < kCabinetPorts.size(); ++p)
            lilv_instance_connect_port(instance, p, &controls[p]);
        lilv_instance_activate(instance);
        std::size_t done = 0;
        for (std::size_t end : {from, signal.size()}) {
            lilv_instance_connect_port(instance, kCabinetPorts.index("in"), in.data() + done);
            lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic1"), out1.data() + done);
            lilv_instance_connect_port(instance, kCabinetPorts.index("out_mic2"), out2.data() + done);
            lilv_instance_run(instance, static_cast<uint32_t>(end - done));
            done = end;
            controls[port] = value;
        }
        lilv_instance_free(instance);
        Audio audio;
        audio.rate = kRate;
        audio.channels = {out1, out2};
        return audio;
    };

    struct Case {
        const char* symbol;
        uint32_t port;
        float value;
    };
    for (const Case& c : {Case{"speed", 3, 2.0f}, Case{"level", 8, -20.0f}}) {
        SCOPED_TRACE(c.symbol);
        const Audio expected = reference(c.port, c.value, at);
        // The test can tell a change one sample early or late from the right one.
        ASSERT_LT(firstDifference(expected, reference(c.port, c.value, at + 1)), signal.size());
        ASSERT_LT(firstDifference(expected, reference(c.port, c.value, at - 1)), signal.size());
        const Audio untouched = render(input, {});
        const std::string assignment = std::string(c.symbol) + "=" + std::to_string(c.value);
        for (const char* block : {"1", "256", "1000", "4096"}) {
            const Audio rendered = render(input, {"--block", block, "--at", "0.2571875", assignment});
            EXPECT_EQ(firstDifference(rendered, expected), signal.size()) << "block " << block;
            EXPECT_GE(firstDifference(rendered, untouched), at) << "block " << block;
        }
    }
    lilv_world_free(world);
}

TEST_F(HostTools, MultichannelInputIsMixedToMono)
{
    const std::vector<float> a = testTone(0.5, 4000.0, 250.0);
    const std::vector<float> b = testTone(0.5, 1500.0);
    Audio stereo;
    stereo.rate = kRate;
    stereo.channels = {a, b};
    writeAudio(scratch / "stereo.wav", stereo);
    std::vector<float> mix(a.size());
    for (std::size_t n = 0; n < a.size(); ++n)
        mix[n] = (a[n] + b[n]) * 0.5f;
    writeAudio(scratch / "mix.wav", mono(kRate, mix));

    const Audio fromStereo = render(scratch / "stereo.wav", {});
    const Audio fromMix = render(scratch / "mix.wav", {});
    ASSERT_EQ(fromStereo.frames(), a.size());
    EXPECT_EQ(firstDifference(fromStereo, fromMix), a.size());
}

// --plugin takes one of the bundle's plug-ins by name or any plug-in by URI,
// and --uri is the same option. The studio cabinet plays the same tones
// through the same microphones as loud as the classic one, but not to the
// same samples: its horn reads the delay through another interpolator.
TEST_F(HostTools, PluginIsChosenByNameOrUri)
{
    const fs::path input = writeTone("in.wav", 0.5, 3000.0, 300.0);
    const Audio classic = render(input, {});
    const Audio studio = render(input, {"--plugin", "studio"});
    ASSERT_EQ(classic.channels.size(), 2u);
    ASSERT_EQ(studio.channels.size(), 2u);
    ASSERT_EQ(studio.frames(), classic.frames());
    EXPECT_LT(firstDifference(studio, classic), classic.frames());
    for (std::size_t mic = 0; mic < 2; ++mic) {
        SCOPED_TRACE(mic);
        EXPECT_GT(rms(classic.channels[mic]), 0.1);
        EXPECT_NEAR(20.0 * std::log10(rms(studio.channels[mic]) / rms(classic.channels[mic])), 0.0, 0.2);
    }

    struct Case {
        std::vector<std::string> options;
        const Audio& expected;
    };
    const std::vector<Case> cases = {
        {{"--plugin", "classic"}, classic},        {{"--plugin", ROTARY_URI}, classic},
        {{"--uri", ROTARY_URI}, classic},          {{"--plugin", ROTARY_STUDIO_URI}, studio},
        {{"--uri", ROTARY_STUDIO_URI}, studio},    {{"--uri", "studio"}, studio},
        {{"--plugin", "studio", "--plugin", "classic"}, classic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        const Audio rendered = render(input, c.options);
        ASSERT_EQ(rendered.frames(), c.expected.frames());
        EXPECT_EQ(firstDifference(rendered, c.expected), c.expected.frames());
    }
}

// Out-of-range values are reported and clamped to the bound, the way the
// plug-in itself clamps a control port: the render equals one at the bound.
TEST_F(HostTools, OutOfRangeValuesAreReportedAndClamped)
{
    const fs::path input = writeTone("in.wav", 0.5, 3000.0, 300.0);
    struct Case {
        std::vector<std::string> given, bound;
    };
    const std::vector<Case> cases = {
        {{"--set", "radius=5"}, {"--set", "radius=0.3"}},
        {{"--set", "level=-100"}, {"--set", "level=-60"}},
        {{"--at", "0.1", "hornDepth=7"}, {"--at", "0.1", "hornDepth=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.back());
        std::vector<std::string> args = c.given;
        args.push_back(input.string());
        args.push_back((scratch / "given.wav").string());
        const RunResult r = runProgram(renderCommand(args), scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("clamped to"), std::string::npos) << r.err;
        const Audio atBound = render(input, c.bound);
        EXPECT_EQ(firstDifference(readAudio(scratch / "given.wav"), atBound), atBound.frames());
    }
}

// Every failure exits non-zero with a message naming the problem, and leaves
// the output folder as it was: no new file, no temporary left over, and an
// existing output file untouched.
TEST_F(HostTools, RendererErrorsLeaveNoOutput)
{
    const fs::path input = writeTone("in.wav", 0.2);
    writeAudio(scratch / "silent.wav", mono(kRate, {}));
    fs::create_directory(scratch / "empty-lv2");
    fs::create_directory(scratch / "a-folder.wav");
    {
        std::ofstream text(scratch / "text.wav");
        text << "this is not audio\n";
    }
    const std::string sentinel = "an older render";
    const fs::path output = scratch / "out.wav";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
        std::map<std::string, std::string> environment;
    };
    const std::string in = input.string();
    const std::string out = output.string();
    const std::string unknownName = "unknown plug-in 'deluxe'; give one of classic, studio or a plug-in's URI\n";
    // Opening a FIFO blocks until a writer comes; none will.
    const fs::path fifo = scratch / "no-writer.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<Case> cases = {
        {"unknown symbol", {"--set", "wobble=1", in, out}, kWrongCommandLine, "unknown control 'wobble'", {}},
        {"unknown symbol in automation", {"--at", "0.1", "wobble=1", in, out}, kWrongCommandLine,
         "unknown control 'wobble'", {}},
        {"unknown preset", {"--preset", "Jet engine", in, out}, kWrongCommandLine, "unknown preset 'Jet engine'", {}},
        {"value not a number", {"--set", "speed=quick", in, out}, kWrongCommandLine, "'quick' is not a number", {}},
        {"negative time", {"--at", "-1", "speed=2", in, out}, kWrongCommandLine, "--at expects a time", {}},
        {"automation after the end", {"--at", "0.25", "speed=2", in, out}, kWrongCommandLine,
         "--at 0.25 speed=2: after the end of the input (0.2 s)", {}},
        {"FIFO without a writer", {"--wait", "0.3", fifo.string(), out}, kFailed,
         "no writer sent anything within 0.3 s", {}},
        {"wait not a time", {"--wait", "-1", in, out}, kWrongCommandLine, "--wait expects seconds", {}},
        {"block size 0", {"--block", "0", in, out}, kWrongCommandLine, "block size", {}},
        {"missing input", {(scratch / "missing.wav").string(), out}, kFailed, "cannot read", {}},
        {"input that is not audio", {(scratch / "text.wav").string(), out}, kFailed, "cannot read", {}},
        {"input of 0 frames", {(scratch / "silent.wav").string(), out}, kFailed, "holds no audio", {}},
        {"output is the input", {in, in}, kWrongCommandLine, "is the input file", {}},
        {"output is the input by another name", {in, (scratch / "." / "in.wav").string()}, kWrongCommandLine,
         "is the input file", {}},
        {"output folder missing", {in, (scratch / "no-such-folder" / "out.wav").string()}, kFailed, "cannot write",
         {}},
        {"output is a folder", {in, (scratch / "a-folder.wav").string()}, kFailed, "cannot write", {}},
        {"unknown output format", {in, (scratch / "out.xyz").string()}, kWrongCommandLine, "output format", {}},
        {"unknown plug-in", {"--uri", "urn:example:no-such-plugin", in, out}, kFailed, "not found", {}},
        {"unknown plug-in name", {"--plugin", "deluxe", in, out}, kWrongCommandLine,
         "--plugin: " + unknownName, {}},
        {"unknown plug-in name for --uri", {"--uri", "deluxe", in, out}, kWrongCommandLine,
         "--uri: " + unknownName, {}},
        {"--plugin without a name", {in, out, "--plugin"}, kWrongCommandLine, "--plugin needs an argument", {}},
        {"bundle not on LV2_PATH", {in, out}, kFailed, "not found", {{"LV2_PATH", (scratch / "empty-lv2").string()}}},
        {"studio bundle not on LV2_PATH", {"--plugin", "studio", in, out}, kFailed,
         "plug-in <" ROTARY_STUDIO_URI "> not found", {{"LV2_PATH", (scratch / "empty-lv2").string()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream old(output);
            old << sentinel;
        }
        const std::set<std::string> before = listFolder(scratch.path());
        const RunResult r = runProgram(renderCommand(c.args), scratch.path(), c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(listFolder(scratch.path()), before);
        EXPECT_EQ(readText(output), sentinel);
        EXPECT_TRUE(fs::is_empty(scratch / "a-folder.wav"));
        EXPECT_EQ(readAudio(input).frames(), static_cast<std::size_t>(0.2 * kRate));
    }

    // Without LV2_PATH the message names the folders lilv searched instead.
    const RunResult r = runProgram({"/usr/bin/env", "-u", "LV2_PATH", ROTARY_RENDER, "--quiet", "--uri",
                                    "urn:example:no-such-plugin", in, out},
                                   scratch.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("not found in lilv's default folders (~/.lv2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("LV2_PATH is unset"), std::string::npos) << r.err;
}

// FLAC and Ogg cannot hold samples beyond full scale: the renderer counts
// the ones it had to clip and gives the peak. The float WAV keeps them
// without a word, and a render that stays below full scale warns of nothing.
TEST_F(HostTools, ClippingIsReportedForFixedPointOutput)
{
    const fs::path input = writeTone("in.wav", 0.5, 3000.0, 300.0);
    const Audio loud = render(input, {"--set", "level=12"});
    std::size_t overs = 0;
    for (const std::vector<float>& channel : loud.channels)
        for (float x : channel)
            overs += std::fabs(x) > 1.0f ? 1 : 0;
    ASSERT_GT(overs, 0u) << "the loud render should exceed full scale";

    struct Case {
        const char* output;
        const char* level;
        std::string warning;  // empty: none
    };
    const std::string counted = std::to_string(overs) + " of " + std::to_string(2 * loud.frames()) + " samples";
    const std::vector<Case> cases = {
        {"loud.flac", "12", counted},
        {"loud.ogg", "12", counted},
        {"loud.wav", "12", ""},
        {"quiet.flac", "-12", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = runProgram(
            renderCommand({"--set", std::string("level=") + c.level, input.string(), (scratch / c.output).string()}),
            scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(scratch / c.output));
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.warning + " ("), std::string::npos) << r.err;
            EXPECT_TRUE(std::regex_search(r.err, std::regex("clipped, peak \\+[0-9.]+ dBFS"))) << r.err;
        }
    }
}

// Input whose header promises more audio than the file holds (cut short, or
// a broken length field) renders what is there, with a warning that says
// how much was promised. A plug-in that sends NaN or infinities gets them
// written as 0 where the format cannot hold them (FLAC would fail on them),
// kept in a float file, and counted either way.
TEST_F(HostTools, DamagedInputAndNonFiniteOutputAreReported)
{
    const fs::path whole = writeTone("whole.wav", 0.1);  // 4800 frames of float
    std::string bytes;
    {
        std::ifstream file(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const auto writeBytes = [&](const char* name, const std::string& content) {
        std::ofstream(scratch / name, std::ios::binary) << content;
        return (scratch / name).string();
    };
    // Half the samples gone; a length field claiming 2 GiB.
    const std::string cut = writeBytes("cut.wav", bytes.substr(0, data + 8 + 4800 * 4 / 2));
    std::string claimed = bytes;
    const uint32_t twoGiB = 0x80000000u;
    std::memcpy(&claimed[data + 4], &twoGiB, 4);
    const std::string huge = writeBytes("huge.wav", claimed);

    const std::string fixture = NONFINITE_FIXTURE_DIR;
    const std::map<std::string, std::string> nonFinite = {{"LV2_PATH", fixture}};
    const std::string nonFiniteUri = "urn:tumbrel:test:nonfinite";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        std::string warning;
        std::size_t frames;
        bool finite;  // every sample of the output a number
    };
    const std::vector<Case> cases = {
        {"cut short", {cut, (scratch / "a.wav").string()}, {},
         "its header promises 4800 frames, the file holds 2400; rendering those", 2400, true},
        {"2 GiB claimed", {huge, (scratch / "b.wav").string()}, {},
         "its header promises 536870912 frames, the file holds 4800", 4800, true},
        {"NaN and infinity to FLAC", {"--uri", nonFiniteUri, whole.string(), (scratch / "c.flac").string()},
         nonFinite, "the plug-in sent 190 of 9600 samples as NaN or infinity; written as 0", 4800, true},
        {"NaN and infinity to float", {"--uri", nonFiniteUri, whole.string(), (scratch / "d.wav").string()},
         nonFinite, "the plug-in sent 190 of 9600 samples as NaN or infinity; written as they are", 4800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runProgram(renderCommand(c.args), scratch.path(), c.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        const Audio out = readAudio(c.args.back());
        EXPECT_EQ(out.frames(), c.frames);
        bool finite = true;
        for (const std::vector<float>& channel : out.channels)
            for (float x : channel)
                finite = finite && std::isfinite(x);
        EXPECT_EQ(finite, c.finite);
    }
}

// A render stopped half way (here by SIGTERM while it waits for more input
// from a pipe) removes its temporary file and writes nothing.
TEST_F(HostTools, InterruptedRenderLeavesNoOutput)
{
    const fs::path fifo = scratch / "in.au";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(scratch / "out");
    SpawnOptions options;
    options.stderrPath = scratch / "err.txt";
    Process renderer(renderCommand({fifo.string(), (scratch / "out" / "render.wav").string()}), options);

    // An AU header, whose length a pipe leaves open, then half a second of
    // audio; the pipe stays open, so the renderer waits for the rest.
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_AU | SF_FORMAT_FLOAT;
        SNDFILE* pipeOut = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        ASSERT_NE(pipeOut, nullptr) << sf_strerror(nullptr);
        const std::vector<float> x = testTone(0.5);
        sf_writef_float(pipeOut, x.data(), static_cast<sf_count_t>(x.size()));
        sf_write_sync(pipeOut);
        // sf_close would write nothing more to a pipe; the fd stays open.
        sf_close(pipeOut);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::is_empty(scratch / "out") && std::chrono::steady_clock::now() < deadline && renderer.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(fs::is_empty(scratch / "out")) << "the renderer never started writing: " << readText(options.stderrPath);

    renderer.signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(fd);
    const int status = renderer.wait(std::chrono::seconds(20));
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the renderer did not stop";
    EXPECT_NE(readText(options.stderrPath).find("interrupted"), std::string::npos) << readText(options.stderrPath);
    EXPECT_TRUE(fs::is_empty(scratch / "out"));
}

// The progress bar is for people at a terminal: it is drawn there and never
// written into a log.
TEST_F(HostTools, ProgressBarOnlyOnATerminal)
{
    const fs::path input = writeTone("in.wav", 2.0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    SpawnOptions options;
    options.stderrFd = slave;
    std::string onTerminal;
    {
        Process renderer({ROTARY_RENDER, input.string(), (scratch / "a.wav").string()}, options);
        close(slave);
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;  // EIO once the renderer has closed its end
            onTerminal.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(renderer.wait(std::chrono::seconds(30)), 0) << onTerminal;
    }
    close(master);
    EXPECT_NE(onTerminal.find("100%"), std::string::npos) << onTerminal;

    const RunResult logged = runProgram({ROTARY_RENDER, input.string(), (scratch / "b.wav").string()}, scratch.path());
    ASSERT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, "");
}

// The horn's tremolo, as heard on microphone 1: one loudness cycle per
// rotation, so its rate is the horn's speed; a preset that parks the rotors
// leaves a steady tone. Crosstalk is off: the other microphone hears the tone
// at another Doppler delay, and the two would interfere many times per
// rotation.
TEST_F(HostTools, HornTremoloAtTheRotationRate)
{
    const fs::path input = writeTone("in.wav", 12.0);
    struct Case {
        std::vector<std::string> options;
        double rate;  // Hz; 0 for none
    };
    const std::vector<Case> cases = {
        {{"--set", "speed=slow"}, 0.8},
        {{"--set", "speed=fast"}, 6.7},
        {{"--set", "speed=fast", "--set", "hornFast=11"}, 11.0},
        {{"--preset", "Fast tremolo"}, 7.0},
        {{"--preset", "Brake and park"}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--set", "crosstalk=0"});
        const Audio out = render(input, options);
        ASSERT_EQ(out.channels.size(), 2u);
        const Envelope e = envelopeOf(out.channels[0], kRate, 480);
        if (c.rate == 0.0) {
            for (double hz : {0.8, 6.7})
                EXPECT_LT(modulationDepth(e, hz, 1.0, 12.0), 1e-3) << hz;
            continue;
        }
        // The span holds at least eight rotations, from after the glides
        // of activation have settled.
        EXPECT_NEAR(dominantModulation(e, 1.0, 12.0, 0.3, 14.0), c.rate, 0.02 * c.rate);
        EXPECT_GT(modulationDepth(e, c.rate, 1.0, 12.0), 0.2) << "a tremolo the listener can hear";
    }
}

// After a switch the rotation rate moves along the motor's ramp: linear at
// the fast speed per acceleration (or braking) time, so at the defaults Slow
// to Fast takes (6.7 - 0.8) / 6.7 x 1.2 s = 1.06 s and back 1.59 s. The
// time between two loudness peaks is one rotation; its inverse is the mean
// speed over it, which on a linear ramp is the speed at its middle.
TEST_F(HostTools, RotationRateFollowsTheRampAfterASwitch)
{
    const double switchAt = 3.0;
    const fs::path input = writeTone("in.wav", 7.5);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        double from, to, slope;  // Hz, Hz, Hz per second
    };
    const std::vector<Case> cases = {
        {"slow to fast", {"--at", "3", "speed=fast"}, 0.8, 6.7, 6.7 / 1.2},
        {"slow to fast, slower motor", {"--set", "hornAccel=2.4", "--at", "3", "speed=fast"}, 0.8, 6.7, 6.7 / 2.4},
        {"fast to slow", {"--set", "speed=fast", "--at", "3", "speed=slow"}, 6.7, 0.8, -6.7 / 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--set", "crosstalk=0"});
        const Audio out = render(input, options);
        const Envelope e = envelopeOf(out.channels[0], kRate);
        const std::vector<double> peaks = peakTimes(e, 0.05);
        ASSERT_GT(peaks.size(), 10u);
        const double rampEnd = switchAt + (c.to - c.from) / c.slope;
        auto expectedRate = [&](double t) {
            if (t <= switchAt)
                return c.from;
            if (t >= rampEnd)
                return c.to;
            return c.from + c.slope * (t - switchAt);
        };
        int onRamp = 0;
        for (std::size_t i = 0; i + 1 < peaks.size(); ++i) {
            if (peaks[i] < 0.5)
                continue;  // the glides of activation
            const double middle = 0.5 * (peaks[i] + peaks[i + 1]);
            const double rate = 1.0 / (peaks[i + 1] - peaks[i]);
            // A rotation that spans a corner of the ramp averages across it.
            if (peaks[i] < switchAt && peaks[i + 1] > switchAt)
                continue;
            if (peaks[i] < rampEnd && peaks[i + 1] > rampEnd)
                continue;
            if (middle > switchAt && middle < rampEnd)
                ++onRamp;
            EXPECT_NEAR(rate, expectedRate(middle), 0.03 * expectedRate(middle) + 0.05) << "at " << middle << " s";
        }
        EXPECT_GE(onRamp, 2) << "rotations measured during the ramp";
    }
}

// A pedalboard bypasses the plug-in by copying the input to both outputs, so
// the README tells how much quieter the effect is at the defaults and which
// level makes the bypass seamless; these are the figures it quotes. Pink
// noise (Paul Kellet's three-pole filter on white noise) puts more of its
// power below the crossover, where the drum plays 8 dB down, than white.
TEST_F(HostTools, LoudnessAgainstTheInputAtTheDefaults)
{
    const std::size_t length = 20 * kRate;
    std::vector<float> white(length), pink(length);
    Noise noise(12345);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double w = static_cast<double>(noise.bipolar()) * 0.1;
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        white[n] = static_cast<float>(w);
        pink[n] = static_cast<float>((b0 + b1 + b2 + w * 0.1848) * 0.25);
    }
    struct Case {
        const char* signal;
        const std::vector<float>& input;
        std::vector<std::string> options;
        double db;  // each output against the input
    };
    const std::vector<Case> cases = {
        {"white", white, {}, -5.2},
        {"pink", pink, {}, -7.4},
        {"pink", pink, {"--set", "speed=fast"}, -7.4},
        {"pink", pink, {"--set", "level=7.5"}, 0.2},
    };
    const std::size_t settled = 2 * kRate;
    auto tail = [&](const std::vector<float>& x) { return std::vector<float>(x.begin() + settled, x.end()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + (c.options.empty() ? "" : " " + c.options.back()));
        const fs::path input = scratch / (std::string(c.signal) + ".wav");
        writeAudio(input, mono(kRate, c.input));
        const Audio out = render(input, c.options);
        ASSERT_EQ(out.channels.size(), 2u);
        const double in = rms(tail(c.input));
        for (const std::vector<float>& mic : out.channels)
            EXPECT_NEAR(20.0 * std::log10(rms(tail(mic)) / in), c.db, 0.5);
    }
}

// --list names the plug-in it lists, then gives each control's range in its
// unit, by the unit's own symbol; a control without a unit shows the bare
// range. Both plug-ins have the same controls and presets.
TEST_F(HostTools, ListNamesThePluginAndShowsEachControlsUnit)
{
    struct Case {
        std::vector<std::string> options;
        std::string name, uri;
        std::map<std::string, std::string> environment;
    };
    // The last case without the LV2 schemas on the path (a system without
    // lv2-dev): the units still show as their symbols.
    const std::string bundleOnly = ROTARY_LV2_DIR;
    const std::vector<Case> cases = {
        {{}, "Tumbrel Rotary", ROTARY_URI, {}},
        {{"--plugin", "classic"}, "Tumbrel Rotary", ROTARY_URI, {}},
        {{"--plugin", "studio"}, "Tumbrel Rotary Studio", ROTARY_STUDIO_URI, {}},
        {{"--plugin", "studio"}, "Tumbrel Rotary Studio", ROTARY_STUDIO_URI, {{"LV2_PATH", bundleOnly}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.environment.empty() ? "" : ", the bundle alone on LV2_PATH"));
        std::vector<std::string> args = {ROTARY_RENDER, "--list"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runProgram(args, scratch.path(), c.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Plug-in: " + c.name + " <" + c.uri + ">\n");
        const std::string uri = std::regex_replace(c.uri, std::regex("[.]"), "\\.");
        const std::vector<std::string> patterns = {
            "radius .* 0\\.05 to 0\\.3 m, default 0\\.15",
            "crossover .* 200 to 2000 Hz, default 800",
            "level .* -60 to 12 dB, default 0",
            "micAngle .* 0 to 180 °, default 90",
            "hornAccel .* 0\\.2 to 6 s, default 1\\.2",
            "\n  speed .* 0 to 2, default 1 \\(",
            "\n  -elv2:" + uri + ",1,0\\.15,0\\.5,0\\.4,90,0,800,-8,",
            "\nPresets:\n(  .*\n)*  Slow chorale +<",
        };
        for (const std::string& expected : patterns)
            EXPECT_TRUE(std::regex_search(r.out, std::regex(expected))) << expected << "\n" << r.out;
    }
}

namespace {

// A format 1 file: 120 BPM, then 60 BPM from its second quarter, and the
// modulation wheel up at 0.5 s and down at 1.5 s (running status).
std::vector<char> wheelFile()
{
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xe0,  // 480 ticks a quarter
        'M', 'T', 'r', 'k', 0, 0, 0, 19,                          //
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,                 // 500000 us a quarter
        0x83, 0x60, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40,           // 1000000 from tick 480
        0x00, 0xff, 0x2f, 0x00,                                   //
        'M', 'T', 'r', 'k', 0, 0, 0, 13,                          //
        0x83, 0x60, 0xb0, 0x01, 0x7f,                             // tick 480: 0.5 s
        0x83, 0x60, 0x01, 0x00,                                   // tick 960: 1.5 s
        0x00, 0xff, 0x2f, 0x00,
    };
    return std::vector<char>(std::begin(bytes), std::end(bytes));
}

std::vector<std::vector<double>> readColumns(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// A MIDI file, the same controllers given with --at, and the speed control
// switched at the same times all render the same samples; the output
// controls follow, block by block.
TEST_F(HostTools, MidiReachesTheStudioAtItsSamples)
{
    const fs::path input = writeTone("in.wav", 2.0, 3000.0, 300.0);
    const fs::path midi = scratch / "wheel.mid";
    {
        std::ofstream out(midi, std::ios::binary);
        const std::vector<char> bytes = wheelFile();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path controls = scratch / "controls.txt";
    const Audio fromFile = render(input, {"--plugin", "studio", "-b", "480", "--midi", midi.string(),
                                          "--controls-out", controls.string()});
    const Audio fromAt = render(input, {"--plugin", "studio", "--at", "0.5", "cc1=127", "--at", "1.5", "cc1=0"});
    const Audio fromPort = render(input, {"--plugin", "studio", "--at", "0.5", "speed=fast", "--at", "1.5", "speed=slow"});
    const Audio still = render(input, {"--plugin", "studio"});
    ASSERT_EQ(fromFile.frames(), still.frames());
    EXPECT_EQ(firstDifference(fromFile, fromPort), fromPort.frames());
    EXPECT_EQ(firstDifference(fromAt, fromPort), fromPort.frames());
    EXPECT_EQ(firstDifference(fromFile, still), static_cast<std::size_t>(kRate / 2 + 1)) << "the switch's first sample";

    // time, activeSpeed, hornAngle, drumAngle after every 10 ms block.
    const std::vector<std::vector<double>> rows = readColumns(controls);
    ASSERT_EQ(rows.size(), 200u);
    for (const std::vector<double>& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        const double expected = row[0] > 0.5 && row[0] <= 1.5 ? 2.0 : 1.0;
        EXPECT_EQ(row[1], expected) << "at " << row[0] << " s";
        EXPECT_TRUE(row[2] >= 0.0 && row[2] <= 360.0 && row[3] >= 0.0 && row[3] <= 360.0);
    }
    EXPECT_NE(rows[10][2], rows[11][2]) << "the horn's angle does not move";
}

TEST_F(HostTools, MidiErrorsAreReported)
{
    const fs::path input = writeTone("in.wav", 0.5);
    const fs::path cut = scratch / "cut.mid";
    {
        std::vector<char> bytes = wheelFile();
        bytes.resize(bytes.size() - 6);
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path text = scratch / "text.mid";
    std::ofstream(text) << "not MIDI at all\n";
    const struct {
        std::vector<std::string> options;
        int status;
        const char* says;
    } cases[] = {
        {{"--plugin", "studio", "--midi", cut.string()}, 1, "track 2 cut short"},
        {{"--plugin", "studio", "--midi", text.string()}, 1, "not a standard MIDI file"},
        {{"--plugin", "studio", "--midi", (scratch / "none.mid").string()}, 1, "cannot read"},
        {{"--midi", text.string()}, 2, "no MIDI input"},
        {{"--at", "0.1", "cc1=127"}, 2, "no MIDI input"},
        {{"--plugin", "studio", "--at", "0.1", "cc1=128"}, 2, "0 to 127"},
        {{"--plugin", "studio", "--at", "0.6", "cc1=1"}, 2, "after the end"},
        {{"--controls-out", (scratch / "c.txt").string()}, 2, "no output controls"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(input.string());
        args.push_back((scratch / "out.wav").string());
        const RunResult r = runProgram(renderCommand(args), scratch.path());
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(scratch / "out.wav")) << c.says;
    }
}

// --list marks the output controls and names the MIDI input; the classic
// plug-in has neither.
TEST_F(HostTools, ListShowsTheOutputsAndTheMidiInput)
{
    const RunResult studio = runProgram({ROTARY_RENDER, "--list", "--plugin", "studio"}, scratch.path());
    ASSERT_EQ(studio.status, 0) << studio.err;
    for (const char* expected : {"\nOutputs \\(written by the plug-in, --controls-out\\):\n",
                                 "\n  activeSpeed .* 0 to 2, output \\(stop=0, slow=1, fast=2\\)\n",
                                 "\n  hornAngle .* 0 to 360 °, output\n", "\nMIDI input: midi_in ",
                                 "\n  enabled .* 0 to 1, default 1\n", "\n  midiChannel .* 0 to 16, default 0 \\(any=0, "})
        EXPECT_TRUE(std::regex_search(studio.out, std::regex(expected))) << expected << "\n" << studio.out;
    const RunResult classic = runProgram({ROTARY_RENDER, "--list"}, scratch.path());
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(classic.out.find("Outputs"), std::string::npos);
    EXPECT_EQ(classic.out.find("MIDI input"), std::string::npos);
}
