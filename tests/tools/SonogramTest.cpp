// The sonogram's analysis on signals whose spectrum is known: a sine reads
// its amplitude at its own row and little elsewhere, columns follow the
// signal's time, and the colours never draw a louder cell darker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tools/Sonogram.h"

namespace {

constexpr double kRate = 48000.0;

// The phase comes from the sample index, not a running sum, so rounding does not build up. Every
// call starts at phase zero.
std::vector<float> sine(double hz, double amplitude, double seconds)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return x;
}

// The loudest row of column c.
std::size_t loudestRow(const std::vector<float>& cells, const SonogramShape& shape, std::size_t c)
{
    const auto first = cells.begin() + static_cast<long>(c * shape.rows);
    return static_cast<std::size_t>(std::max_element(first, first + static_cast<long>(shape.rows)) - first);
}

// Row 0 stands for 0 Hz and the last row for topHz itself, hence the division by rows - 1; the
// shape needs at least two rows.
double rowHz(const SonogramShape& shape, std::size_t row)
{
    return shape.topHz * static_cast<double>(row) / static_cast<double>(shape.rows - 1);
}

TEST(Sonogram, ASineReadsItsAmplitudeAtItsOwnRowAndLittleElsewhere)
{
    struct Case {
        double hz, amplitude;
    };
    // On a bin, between two bins (Hann's worst scalloping, 1.4 dB), near
    // the top row.
    const Case cases[] = {{1000.0, 0.5}, {2349.6, 0.1}, {4990.0, 1.0}};
    SonogramShape shape;
    shape.rate = kRate;
    shape.columns = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hz);
        const std::vector<float> cells = sonogramDb(sine(k.hz, k.amplitude, 1.0), shape);
        // The columns whose window lies wholly inside the signal.
        for (std::size_t c = 2; c + 2 < shape.columns; ++c) {
            const std::size_t peak = loudestRow(cells, shape, c);
            EXPECT_NEAR(rowHz(shape, peak), k.hz, 10.0) << "column " << c;
            // A sine of amplitude 1 counts as 0 dB, so 0.5 is expected at about -6.02 dB and 0.1
            // at -20 dB. The tolerance of 1.5 dB leaves room for the scalloping between bins.
            EXPECT_NEAR(cells[c * shape.rows + peak], 20.0 * std::log10(k.amplitude), 1.5) << "column " << c;
            for (std::size_t r = 0; r < shape.rows; ++r) {
                // The window spreads a tone over neighbouring rows, so those within 100 Hz are
                // left out. The limit is relative to the peak, which makes it equally strict for
                // quiet and loud tones.
                if (std::abs(rowHz(shape, r) - k.hz) > 100.0) {
                    EXPECT_LT(cells[c * shape.rows + r], cells[c * shape.rows + peak] - 50.0)
                        << "column " << c << ", " << rowHz(shape, r) << " Hz";
                }
            }
        }
    }
}

TEST(Sonogram, ColumnsFollowTheSignalFromSilenceThroughTwoTones)
{
    // Silence for 0.5 s, 1 kHz for 0.5 s, 3 kHz for 1 s.
    std::vector<float> x(static_cast<std::size_t>(0.5 * kRate), 0.0f);
    for (const auto& part : {sine(1000.0, 0.5, 0.5), sine(3000.0, 0.5, 1.0)})
        x.insert(x.end(), part.begin(), part.end());
    SonogramShape shape;
    shape.rate = kRate;
    shape.columns = 40;  // 50 ms apart, the window 85 ms long
    const std::vector<float> cells = sonogramDb(x, shape);
    for (std::size_t c = 0; c < shape.columns; ++c) {
        // The signal lasts 2 s, so column 0 is centred at 25 ms and column 10 at 525 ms. Columns
        // within 50 ms of a change are skipped, as half the window, about 43 ms, could reach
        // across it.
        const double centre = (static_cast<double>(c) + 0.5) * 2.0 / static_cast<double>(shape.columns);
        SCOPED_TRACE(centre);
        if (centre < 0.5 - 0.05) {
            // Testing the maximum covers the whole column: no row of silence may rise above the
            // floor, and the match is exact.
            EXPECT_EQ(*std::max_element(cells.begin() + static_cast<long>(c * shape.rows),
                                        cells.begin() + static_cast<long>((c + 1) * shape.rows)),
                      kSonogramFloorDb);
        } else if (centre > 0.5 + 0.05 && centre < 1.0 - 0.05) {
            EXPECT_NEAR(rowHz(shape, loudestRow(cells, shape, c)), 1000.0, 10.0);
        } else if (centre > 1.0 + 0.05) {
            EXPECT_NEAR(rowHz(shape, loudestRow(cells, shape, c)), 3000.0, 10.0);
        }
    }
}

// Each shape departs from the defaults in one field only, so a missing throw points to that field.
TEST(Sonogram, RefusesAShapeItCannotDraw)
{
    const std::vector<float> x = sine(1000.0, 0.5, 0.1);
    SonogramShape aboveHalfTheRate;
    aboveHalfTheRate.topHz = 30000.0;
    SonogramShape oneRow;
    oneRow.rows = 1;
    SonogramShape noColumns;
    noColumns.columns = 0;
    for (const SonogramShape& shape : {aboveHalfTheRate, oneRow, noColumns})
        EXPECT_THROW(sonogramDb(x, shape), std::invalid_argument);
}

TEST(SonogramColour, RunsFromBlackToWhiteAndLouderNeverDrawsDarker)
{
    const double range = 60.0;
    // The weights add up to 1, so white has luminance 1 and black 0.
    const auto luminance = [](const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    for (double db : {-range, -range - 20.0, kSonogramFloorDb})
        EXPECT_EQ(luminance(sonogramColour(db, range)), 0.0) << db;
    for (double db : {0.0, 6.0})
        EXPECT_NEAR(luminance(sonogramColour(db, range)), 1.0, 1e-12) << db;
    // Below any luminance, so the first step always passes.
    double last = -1.0;
    for (int step = 0; step <= 600; ++step) {
        // Steps of 0.1 dB: step 0 is -60 dB, step 300 is -30 dB, step 600 is 0 dB. Neighbouring
        // levels may share a luminance but not fall.
        const double db = -range + range * step / 600.0;
        const double l = luminance(sonogramColour(db, range));
        EXPECT_GE(l, last) << db << " dB";
        last = l;
    }
}

}  // namespace
