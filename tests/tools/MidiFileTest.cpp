// The renderer's standard MIDI file reader on files built byte by byte: the
// controller messages and their times through the tempo map, what it reads
// past, and the damaged files it refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/MidiFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes be(uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes header(uint32_t format, uint32_t tracks, uint32_t division)
{
    return cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(format, 2), be(tracks, 2), be(division, 2)});
}

Bytes track(const Bytes& events) { return cat({{'M', 'T', 'r', 'k'}, be(static_cast<uint32_t>(events.size()), 4), events}); }

const Bytes kEnd = {0x00, 0xff, 0x2f, 0x00};

}  // namespace

// Format 1 at 480 ticks a quarter: a tempo track (120 BPM, then 60 BPM from
// the second quarter) and a track with running status, a text event, SysEx
// and a note among its controllers.
TEST(MidiFile, ControllersAtTheirTimesThroughTheTempoMap)
{
    const Bytes tempo = cat({{0x00, 0xff, 0x51, 0x03}, be(500000, 3), {0x83, 0x60, 0xff, 0x51, 0x03}, be(1000000, 3), kEnd});
    const Bytes music = cat({{0x00, 0xff, 0x01, 0x02, 'h', 'i'},          // text
                             {0x00, 0xf0, 0x03, 0x7e, 0x01, 0xf7},        // SysEx
                             {0x00, 0x90, 60, 100},                       // a note, read past
                             {0x83, 0x60, 0xb3, 0x01, 0x7f},              // CC1 127 on channel 4 at 0.5 s
                             {0x83, 0x60, 0x40, 0x7f},                    // running status: CC64 127 at 1.5 s
                             {0x00, 0x80, 60, 0},
                             kEnd});
    const std::vector<MidiFileEvent> events = readMidiFile(cat({header(1, 2, 480), track(tempo), track(music)}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].seconds, 0.5);
    EXPECT_EQ(Bytes(events[0].bytes, events[0].bytes + 3), (Bytes{0xb3, 0x01, 0x7f}));
    EXPECT_DOUBLE_EQ(events[1].seconds, 1.5);
    EXPECT_EQ(Bytes(events[1].bytes, events[1].bytes + 3), (Bytes{0xb3, 0x40, 0x7f}));
}

// Format 0, SMPTE time (25 frames a second, 40 ticks a frame: 1 ms a tick),
// a chunk of an unknown kind before the track.
TEST(MidiFile, SmpteTimeAndUnknownChunks)
{
    const Bytes music = cat({{0x87, 0x68, 0xb0, 0x01, 0x00}, kEnd});  // 1000 ticks
    const Bytes other = cat({{'X', 'f', 'o', 'o'}, be(3, 4), {1, 2, 3}});
    const std::vector<MidiFileEvent> events =
        readMidiFile(cat({header(0, 1, static_cast<uint32_t>((256 - 25) << 8 | 40)), other, track(music)}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].seconds, 1.0, 1e-12);
}

TEST(MidiFile, RefusesDamagedFiles)
{
    const Bytes cc = {0x00, 0xb0, 0x01, 0x7f};
    const struct {
        const char* name;
        Bytes file;
        const char* says;
    } cases[] = {
        {"no header", cat({{'R', 'I', 'F', 'F'}, be(6, 4), be(0, 2), be(1, 2), be(96, 2), track(kEnd)}), "no MThd"},
        {"empty", {}, "no MThd"},
        {"a short header", cat({{'M', 'T', 'h', 'd'}, be(4, 4), be(0, 2), be(1, 2), track(kEnd)}), "wrong length"},
        {"format 2", cat({header(2, 1, 96), track(kEnd)}), "format 2"},
        {"format 0 with two tracks", cat({header(0, 2, 96), track(kEnd), track(kEnd)}), "format 0 with 2"},
        {"division 0", cat({header(0, 1, 0), track(kEnd)}), "division of 0"},
        {"a track cut short", cat({header(0, 1, 96), {'M', 'T', 'r', 'k'}, be(40, 4), cc}), "cut short"},
        {"a track missing", cat({header(1, 2, 96), track(kEnd)}), "ends before track 2"},
        {"an event cut short", cat({header(0, 1, 96), track({0x00, 0xb0, 0x01})}), "middle of an event"},
        {"a time of five bytes", cat({header(0, 1, 96), track({0x81, 0x81, 0x81, 0x81, 0x01, 0xb0, 1, 1})}),
         "longer than four bytes"},
        {"running status with no status", cat({header(0, 1, 96), track({0x00, 0x01, 0x7f})}), "without a status"},
        {"running status after SysEx", cat({header(0, 1, 96), track(cat({cc, {0x00, 0xf0, 0x01, 0xf7, 0x00, 0x01, 0x00}}))}),
         "without a status"},
        {"a data byte above 127", cat({header(0, 1, 96), track({0x00, 0xb0, 0x01, 0x80})}), "above 127"},
        {"a system message", cat({header(0, 1, 96), track({0x00, 0xf8})}), "system message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readMidiFile(c.file);
            ADD_FAILURE() << "read without complaint";
        } catch (const MidiFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
