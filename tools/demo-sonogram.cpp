// demo-sonogram: draws the sonogram of one channel of a sound file as a PNG
// picture, with its time and frequency axes and a scale of levels; the main
// job draws the demo's with it.
//
// Usage: demo-sonogram [--channel N] [--top HZ] [--range DB] [--gain DB]
//                      [--title TEXT] IN.wav OUT.png

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/Sonogram.h"

namespace {

// To standard output when asked for, to the error stream after a mistake.
int usage(bool asked = false)
{
    std::fprintf(asked ? stdout : stderr,
                 "usage: demo-sonogram [--channel N] [--top HZ] [--range DB] [--gain DB] [--title TEXT] IN.wav OUT.png\n"
                 "  --channel N  the channel drawn, from 1 (default 1)\n"
                 "  --top HZ     the highest frequency drawn (default 5000)\n"
                 "  --range DB   the levels drawn below full scale (default 60)\n"
                 "  --gain DB    raises every level by DB before drawing (default 0)\n"
                 "  --title TEXT written above the picture\n");
    // Status 2 marks a mistake on the command line, here and in main; main keeps 1 for trouble
    // with the sound or the picture.
    return asked ? 0 : 2;
}

// True only when strtod takes the whole text and the result is finite: "12x", an empty argument,
// "inf" and "nan" all fail. `value` is overwritten even then, so callers must stop on false.
bool number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// The margins around the cells, pixels.
constexpr int kLeft = 64;
// The bar of levels starts 28 pixels right of the cells and is 14 wide, which leaves 54 of these
// for its labels.
constexpr int kRight = 96;
constexpr int kTop = 34;
constexpr int kBottom = 44;

// Draws `s` with its baseline at `y` and its inked width placed about `x`: alignX 0 starts it
// there, 0.5 centres it, 1 ends it there. Subtracting the bearing discounts the blank before the
// first glyph.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.width - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
}

// Six significant digits without trailing zeros, so the rounding error of a tick reached by
// repeated addition does not show: 0.1 added three times still prints as 0.3.
std::string decimal(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
}

// A tick step of 1, 2 or 5 times a power of ten that puts about `count`
// ticks along `span`.
double tickStep(double span, double count)
{
    // `span` must be above 0, for the logarithm. Rounding the raw step up keeps the ticks from
    // crowding: 5 kHz over 10 ticks gives raw 0.5, decade 0.1 and step 5 * 0.1 = 0.5.
    const double raw = span / count;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * decade >= raw)
            return m * decade;
    // Reached when raw is above five decades: 8 gives 10.
    return 10.0 * decade;
}

}  // namespace

// Parses the options, reads one channel, has sonogramDb turn it into cells, then paints cells, bar
// and axes. The output is opened only at the end, so an earlier failure leaves an existing picture
// untouched.
int main(int argc, char** argv)
{
    SonogramShape shape;
    double channel = 1.0;
    double rangeDb = 60.0;
    double gainDb = 0.0;
    std::string title;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last, without its value, matches no branch that needs one and ends
        // in the usage message.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            return usage(true);
        } else if (arg == "--channel" && hasValue) {
            if (!number(argv[++i], channel) || channel < 1.0 || channel != std::floor(channel)) {
                std::fprintf(stderr, "demo-sonogram: --channel wants a whole number from 1, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--top" && hasValue) {
            // Only the lower bound can be checked here; the upper one depends on the file's rate
            // and waits until the file is read.
            if (!number(argv[++i], shape.topHz) || shape.topHz <= 0.0) {
                std::fprintf(stderr, "demo-sonogram: --top wants a frequency above 0 Hz, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--range" && hasValue) {
            if (!number(argv[++i], rangeDb) || rangeDb <= 0.0) {
                std::fprintf(stderr, "demo-sonogram: --range wants a level above 0 dB, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--gain" && hasValue) {
            if (!number(argv[++i], gainDb)) {
                std::fprintf(stderr, "demo-sonogram: --gain wants a level in dB, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--title" && hasValue) {
            title = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Values were already consumed with their options, so "--gain -6" does not end here.
            return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return usage();

    SF_INFO info{};
    SNDFILE* in = sf_open(files[0], SFM_READ, &info);
    if (!in) {
        std::fprintf(stderr, "demo-sonogram: cannot read %s: %s\n", files[0], sf_strerror(nullptr));
        return 1;
    }
    // Compared as a double, before the conversion to an index below, so a huge number is refused
    // and never converted.
    if (channel > info.channels) {
        std::fprintf(stderr, "demo-sonogram: %s has %d channels, no channel %g\n", files[0], info.channels, channel);
        sf_close(in);
        return 1;
    }
    if (info.frames <= 0) {
        std::fprintf(stderr, "demo-sonogram: %s holds no sound\n", files[0]);
        sf_close(in);
        return 1;
    }
    // libsndfile interleaves the channels: in a stereo file, frame 3 of channel 2 is at 3 * 2 + 1
    // = 7.
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    if (read != info.frames) {
        std::fprintf(stderr, "demo-sonogram: %s ends early (%lld of %lld frames)\n", files[0],
                     static_cast<long long>(read), static_cast<long long>(info.frames));
        return 1;
    }
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    const auto c0 = static_cast<std::size_t>(channel) - 1;
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = frames[i * static_cast<std::size_t>(info.channels) + c0];

    // The file's rate also sets the window's length in samples: 0.085 s at 48000 Hz is 4080.
    shape.rate = info.samplerate;
    // sonogramDb throws on such a shape and nothing here catches it, so this test must come first.
    if (shape.topHz > shape.rate / 2.0) {
        std::fprintf(stderr, "demo-sonogram: --top %g Hz is above half the file's rate (%d Hz)\n", shape.topHz,
                     info.samplerate);
        return 2;
    }
    const std::vector<float> cells = sonogramDb(x, shape);

    const int cols = static_cast<int>(shape.columns);
    const int rows = static_cast<int>(shape.rows);
    // One pixel per cell: the default shape gives 1660 by 591 pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLeft + cols + kRight, kTop + rows + kBottom);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);

    // The cells straight into the image, row 0 (0 Hz) at the bottom.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride counts bytes and may exceed the row's pixels, so rows are found on the byte
    // pointer before the cast to 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = [](const Rgb& c) {
        const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    };
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            auto* line = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(kTop + rows - 1 - r) * stride);
            const float db = cells[static_cast<std::size_t>(c) * shape.rows + static_cast<std::size_t>(r)];
            line[kLeft + c] = pixel(sonogramColour(db + gainDb, rangeDb));
        }
    // The scale of levels, the same colours from the bottom of the range up.
    const int barX = kLeft + cols + 28;
    const int barWidth = 14;
    for (int r = 0; r < rows; ++r) {
        // Runs over the same lines as the cells, from -rangeDb at r = 0 to 0 dB at the top row.
        // The gain is left out: the bar shows levels as drawn, after it.
        const uint32_t p = pixel(sonogramColour(-rangeDb + rangeDb * r / (rows - 1), rangeDb));
        auto* line = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(kTop + rows - 1 - r) * stride);
        for (int i = 0; i < barWidth; ++i)
            line[barX + i] = p;
    }
    // Tells cairo that the pixels changed behind its back; it must come after the last direct
    // write and before cairo draws again.
    cairo_surface_mark_dirty(surface);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    // Half-pixel edges put the one-pixel line on whole pixels just outside the cells, covering
    // none of them.
    cairo_rectangle(cr, kLeft - 0.5, kTop - 0.5, cols + 1, rows + 1);
    cairo_stroke(cr);

    const double seconds = static_cast<double>(info.frames) / shape.rate;
    const double timeStep = tickStep(seconds, 15);
    // The small allowance keeps the last tick when the added steps overshoot the end by a rounding
    // error.
    for (double t = 0; t <= seconds + 1e-9; t += timeStep) {
        const double px = kLeft + t / seconds * cols;
        cairo_move_to(cr, std::round(px) + 0.5, kTop + rows);
        cairo_line_to(cr, std::round(px) + 0.5, kTop + rows + 5);
        cairo_stroke(cr);
        text(cr, px, kTop + rows + 17, decimal(t), 0.5);
    }
    text(cr, kLeft + cols / 2.0, kTop + rows + 36, "Time (s)", 0.5);

    const double kHzStep = tickStep(shape.topHz / 1000.0, 10);
    for (double f = 0; f <= shape.topHz / 1000.0 + 1e-9; f += kHzStep) {
        const double py = kTop + rows - 1 - f * 1000.0 / shape.topHz * (rows - 1);
        cairo_move_to(cr, kLeft - 5, std::round(py) + 0.5);
        cairo_line_to(cr, kLeft, std::round(py) + 0.5);
        cairo_stroke(cr);
        text(cr, kLeft - 8, py + 4, decimal(f), 1.0);
    }
    cairo_save(cr);
    // The origin moves first, so that the text turns about its own centre; the restore undoes both
    // for the title.
    cairo_translate(cr, 16, kTop + rows / 2.0);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, "Frequency (kHz)", 0.5);
    cairo_restore(cr);

    // Counts down from 0 dB, so a range that is no multiple of the step has no label at its
    // bottom: 45 dB gives step 10 and ends at -40.
    for (double db = 0; db >= -rangeDb - 1e-9; db -= tickStep(rangeDb, 6)) {
        const double py = kTop + rows - 1 - (db + rangeDb) / rangeDb * (rows - 1);
        text(cr, barX + barWidth + 5, py + 4, decimal(db), 0.0);
    }
    text(cr, barX + barWidth / 2.0, kTop + rows + 17, "dBFS", 0.5);

    if (!title.empty()) {
        cairo_set_font_size(cr, 13);
        text(cr, kLeft + cols / 2.0, 22, title, 0.5);
    }
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, files[1]);
    cairo_surface_destroy(surface);
    // The fonts' caches, which cairo and fontconfig keep for the process,
    // handed back, so that a leak checker sees only the program's own.
    cairo_debug_reset_static_data();
    // Follows cairo's reset because cairo's font caches hold fontconfig's objects.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "demo-sonogram: cannot write %s: %s\n", files[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
