#pragma once

// A reader of standard MIDI files (formats 0 and 1) for the renderer: the
// controller messages of every track with their times in seconds, through
// the file's tempo map. Meta events other than the tempo, SysEx and every
// other message are read past. Running status, which a file may use (unlike
// an LV2 MIDI event), is resolved. A file that is not one, or is cut short,
// is refused with a message saying where.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct MidiFileEvent {
    double seconds;
    uint8_t bytes[3];  // one whole controller message, status first
};

class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace midifile {

// The bytes of one chunk or the whole file, read with bounds.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size, std::string where) : at_(data), end_(data + size), where_(std::move(where)) {}

    bool done() const { return at_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

    uint8_t byte()
    {
        if (at_ == end_)
            fail("ends in the middle of an event");
        return *at_++;
    }
    uint8_t peek() const { return at_ == end_ ? 0 : *at_; }
    uint32_t be(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | byte();
        return v;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    uint32_t vlq()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            v = v << 7 | (b & 0x7fu);
            if ((b & 0x80u) == 0)
                return v;
        }
        fail("has a length or time longer than four bytes");
    }
    const uint8_t* take(std::size_t n)
    {
        if (n > left())
            fail("ends in the middle of an event");
        const uint8_t* p = at_;
        at_ += n;
        return p;
    }

    [[noreturn]] void fail(const std::string& what) const { throw MidiFileError(where_ + " " + what); }

private:
    const uint8_t* at_;
    const uint8_t* end_;
    std::string where_;
};

struct Timed {
    uint64_t tick;
    int track;
    std::size_t order;
    uint32_t tempo;  // microseconds per quarter note, for a tempo event
    bool isTempo;
    uint8_t bytes[3];
};

// The data bytes a channel message of this status has.
inline int dataBytes(uint8_t status) { return (status & 0xf0u) == 0xc0u || (status & 0xf0u) == 0xd0u ? 1 : 2; }

inline void readTrack(Reader& r, int track, std::vector<Timed>& out)
{
    uint64_t tick = 0;
    uint8_t running = 0;
    while (!r.done()) {
        tick += r.vlq();
        uint8_t status = r.peek();
        if (status & 0x80u) {
            r.byte();
        } else {
            if (running == 0)
                r.fail("has a data byte without a status before it");
            status = running;
        }
        if (status == 0xffu) {
            const uint8_t type = r.byte();
            const uint32_t length = r.vlq();
            const uint8_t* data = r.take(length);
            if (type == 0x51u && length == 3)
                out.push_back({tick, track, out.size(), static_cast<uint32_t>(data[0] << 16 | data[1] << 8 | data[2]),
                               true, {}});
            if (type == 0x2fu)
                return;
            running = 0;  // meta and SysEx events cancel running status
        } else if (status == 0xf0u || status == 0xf7u) {
            r.take(r.vlq());
            running = 0;
        } else if (status >= 0xf0u) {
            r.fail("has a system message, which a file does not hold");
        } else {
            running = status;
            uint8_t data[2] = {r.byte(), 0};
            if (dataBytes(status) == 2)
                data[1] = r.byte();
            if ((data[0] | data[1]) & 0x80u)
                r.fail("has a data byte above 127");
            if ((status & 0xf0u) == 0xb0u)
                out.push_back({tick, track, out.size(), 0, false, {status, data[0], data[1]}});
        }
    }
}

}  // namespace midifile

// The controller messages of a whole file, in time order (at one time, in
// track order, then in file order).
inline std::vector<MidiFileEvent> readMidiFile(const std::vector<uint8_t>& file)
{
    using midifile::Reader;
    Reader r(file.data(), file.size(), "the MIDI file");
    if (r.left() < 14 || r.be(4) != 0x4d546864u)  // "MThd"
        r.fail("is not a standard MIDI file (no MThd header)");
    const uint32_t headerLength = r.be(4);
    if (headerLength < 6 || headerLength > r.left())
        r.fail("has a header of the wrong length");
    const uint32_t format = r.be(2);
    const uint32_t tracks = r.be(2);
    const uint32_t division = r.be(2);
    r.take(headerLength - 6);
    if (format > 1)
        r.fail("is of format " + std::to_string(format) + "; only formats 0 and 1 are read");
    if (format == 0 && tracks != 1)
        r.fail("is of format 0 with " + std::to_string(tracks) + " tracks");
    if (division == 0)
        r.fail("has a time division of 0");
    // Ticks per quarter note, or SMPTE frames per second and ticks per frame.
    const bool smpte = (division & 0x8000u) != 0;
    const double secondsPerSmpteTick =
        smpte ? 1.0 / (static_cast<double>(256 - (division >> 8)) * static_cast<double>(division & 0xffu)) : 0.0;
    if (smpte && (division & 0xffu) == 0)
        r.fail("has an SMPTE division of 0 ticks per frame");

    std::vector<midifile::Timed> timed;
    uint32_t found = 0;
    while (found < tracks) {
        if (r.left() < 8)
            r.fail("ends before track " + std::to_string(found + 1) + " of " + std::to_string(tracks));
        const uint32_t id = r.be(4);
        const uint32_t length = r.be(4);
        if (length > r.left())
            r.fail("has track " + std::to_string(found + 1) + " cut short (" + std::to_string(length) +
                   " bytes promised, " + std::to_string(r.left()) + " there)");
        const uint8_t* chunk = r.take(length);
        if (id != 0x4d54726bu)  // not "MTrk": a chunk of another kind, skipped
            continue;
        Reader track(chunk, length, "the MIDI file's track " + std::to_string(found + 1));
        midifile::readTrack(track, static_cast<int>(found), timed);
        ++found;
    }
    std::stable_sort(timed.begin(), timed.end(), [](const midifile::Timed& a, const midifile::Timed& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });

    std::vector<MidiFileEvent> events;
    uint32_t tempo = 500000;  // 120 beats per minute until the first tempo event
    uint64_t lastTick = 0;
    double seconds = 0.0;
    for (const midifile::Timed& t : timed) {
        const double ticks = static_cast<double>(t.tick - lastTick);
        seconds += smpte ? ticks * secondsPerSmpteTick : ticks * tempo * 1e-6 / static_cast<double>(division);
        lastTick = t.tick;
        if (t.isTempo) {
            if (t.tempo > 0)
                tempo = t.tempo;
        } else {
            events.push_back({seconds, {t.bytes[0], t.bytes[1], t.bytes[2]}});
        }
    }
    return events;
}
