#pragma once

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// An atom sequence as a host fills one for a MIDI input port: events with
// their frames, in the order added (a test may add them out of order, or
// malformed, on purpose).
class MidiSequence {
public:
    static constexpr std::size_t kCapacity = 4096;  // bytes, the header included

    MidiSequence(LV2_URID sequence, LV2_URID midiEvent) : sequence_(sequence), midiEvent_(midiEvent) { clear(); }

    void clear()
    {
        LV2_Atom_Sequence* s = head();
        s->atom.type = sequence_;
        s->atom.size = sizeof(LV2_Atom_Sequence_Body);
        s->body.unit = 0;
        s->body.pad = 0;
    }

    void* data() { return storage_.data(); }
    LV2_Atom_Sequence* head() { return reinterpret_cast<LV2_Atom_Sequence*>(storage_.data()); }

    // A MIDI event of these bytes; false when the buffer is full. Allocates
    // nothing, so a real-time test may fill it while it counts.
    bool add(int64_t frame, std::initializer_list<uint8_t> bytes)
    {
        return addAtom(frame, midiEvent_, bytes.begin(), static_cast<uint32_t>(bytes.size()));
    }

    // Any event: its type, size and body as given.
    bool addAtom(int64_t frame, LV2_URID type, const uint8_t* body, uint32_t size)
    {
        LV2_Atom_Sequence* s = head();
        const std::size_t at = sizeof(LV2_Atom) + s->atom.size;
        const std::size_t padded = (size + 7u) & ~std::size_t{7};
        if (at + sizeof(LV2_Atom_Event) + padded > kCapacity)
            return false;
        LV2_Atom_Event event{};
        event.time.frames = frame;
        event.body.size = size;
        event.body.type = type;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(storage_.data());
        std::memcpy(bytes + at, &event, sizeof event);
        std::memset(bytes + at + sizeof event, 0, padded);
        if (size > 0)
            std::memcpy(bytes + at + sizeof event, body, size);
        s->atom.size += static_cast<uint32_t>(sizeof event + padded);
        return true;
    }

    LV2_URID midiEvent() const { return midiEvent_; }

private:
    std::vector<uint64_t> storage_ = std::vector<uint64_t>(kCapacity / sizeof(uint64_t));
    LV2_URID sequence_;
    LV2_URID midiEvent_;
};
