// The demo's sonogram program on sound files of known content: it draws
// the channel asked for, time from left to right and frequency upwards, and
// refuses what it cannot draw with a message, leaving an older picture as it
// was.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/SoundFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

// Two channels of two seconds: the first 1 kHz, then 4 kHz from 1 s; the
// second silent.
fs::path writeTwoTones(const ScratchFolder& scratch)
{
    Audio audio;
    audio.rate = kRate;
    audio.channels.assign(2, std::vector<float>(2 * kRate, 0.0f));
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        const double hz = i < kRate ? 1000.0 : 4000.0;
        audio.channels[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    }
    const fs::path path = scratch / "tones.wav";
    writeAudio(path, audio);
    return path;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture readPng(const fs::path& path)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    Picture p;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
    }
    cairo_surface_destroy(s);
    return p;
}

TEST(DemoSonogram, DrawsTheChosenChannelWithTimeRightwardsAndFrequencyUpwards)
{
    ScratchFolder scratch;
    const fs::path input = writeTwoTones(scratch);
    for (const char* channel : {"1", "2"}) {
        const RunResult r = runProgram({DEMO_SONOGRAM, "--channel", channel, "--title", "two tones",
                                        input.string(), (scratch / (std::string(channel) + ".png")).string()},
                                       scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const Picture tones = readPng(scratch / "1.png");
    const Picture silence = readPng(scratch / "2.png");
    ASSERT_GT(tones.width, 200);
    ASSERT_EQ(tones.width, silence.width);
    ASSERT_EQ(tones.height, silence.height);

    // The axes, the scale and the title are the same in both pictures: what
    // differs is where the first channel's tones are drawn. Each column's
    // differing pixels, as their middle row.
    int left = tones.width, right = -1;
    std::vector<double> toneRow(tones.width, -1.0);
    for (int x = 0; x < tones.width; ++x) {
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < tones.height; ++y)
            if (tones.at(x, y) != silence.at(x, y)) {
                sum += y;
                ++count;
            }
        if (count > 0) {
            toneRow[x] = sum / count;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GT(right - left, tones.width / 2) << "the tones should span most of the picture";
    const int quarter = (right - left) / 4;
    const double early = toneRow[left + quarter];
    const double late = toneRow[right - quarter];
    ASSERT_GE(early, 0.0);
    ASSERT_GE(late, 0.0);
    // 4 kHz is drawn higher (a smaller row) than 1 kHz, by much more than a
    // tone's own width.
    EXPECT_GT(early - late, 100.0);
}

TEST(DemoSonogram, RefusesWhatItCannotDrawAndKeepsAnOlderPicture)
{
    ScratchFolder scratch;
    const fs::path input = writeTwoTones(scratch);
    writeAudio(scratch / "empty.wav", mono(kRate, {}));
    {
        std::ofstream text(scratch / "text.wav");
        text << "this is not audio\n";
    }
    const fs::path output = scratch / "older.png";
    const std::string sentinel = "an older picture";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string in = input.string();
    const std::string out = output.string();
    const Case cases[] = {
        {"no such input", {(scratch / "missing.wav").string(), out}, kFailed, "cannot read"},
        {"not a sound file", {(scratch / "text.wav").string(), out}, kFailed, "cannot read"},
        {"no frames", {(scratch / "empty.wav").string(), out}, kFailed, "holds no sound"},
        {"a channel the file lacks", {"--channel", "3", in, out}, kFailed, "has 2 channels"},
        {"channel 0", {"--channel", "0", in, out}, kWrongCommandLine, "--channel wants"},
        {"a top above half the rate", {"--top", "30000", in, out}, kWrongCommandLine, "above half"},
        {"a range that is no number", {"--range", "loud", in, out}, kWrongCommandLine, "--range wants"},
        {"an option it does not know", {"--colour", "red", in, out}, kWrongCommandLine, "usage"},
        {"one file only", {in}, kWrongCommandLine, "usage"},
        {"an output folder that is missing", {in, (scratch / "no-folder" / "out.png").string()}, kFailed,
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream older(output);
            older << sentinel;
        }
        std::vector<std::string> argv = {DEMO_SONOGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = runProgram(argv, scratch.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readText(output), sentinel);
    }
}

}  // namespace
