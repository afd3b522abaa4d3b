#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>

// The MIDI events of a block as the host hands them over in an atom
// sequence, each with its frame. Nothing in the buffer is trusted beyond
// the sequence's own size: an event whose header or body would reach past
// it ends the walk, and the events that are not MIDI, whose frame lies
// outside the block or before the previous event's, or whose time is not
// in frames, are skipped.
class MidiInput {
public:
    // The host's URID map, from the features; without one there is no MIDI
    // (every MIDI event type is unknown), and the port is ignored.
    void map(const LV2_Feature* const* features)
    {
        const LV2_URID_Map* map = nullptr;
        for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
                map = static_cast<const LV2_URID_Map*>((*f)->data);
        if (map == nullptr || map->map == nullptr) {
            sequence_ = frameTime_ = midiEvent_ = 0;
            return;
        }
        sequence_ = map->map(map->handle, LV2_ATOM__Sequence);
        frameTime_ = map->map(map->handle, LV2_ATOM__frameTime);
        midiEvent_ = map->map(map->handle, LV2_MIDI__MidiEvent);
    }

    bool mapped() const { return midiEvent_ != 0; }

    void connect(const void* port) { port_ = static_cast<const uint8_t*>(port); }

    // Calls f(frame, bytes, size) for each MIDI event of a block of `frames`
    // frames, in order.
    template <class F>
    void forEach(uint32_t frames, F&& f) const
    {
        if (port_ == nullptr || !mapped())
            return;
        LV2_Atom atom;
        std::memcpy(&atom, port_, sizeof atom);
        if (atom.type != sequence_ || atom.size < sizeof(LV2_Atom_Sequence_Body))
            return;
        const uint8_t* body = port_ + sizeof(LV2_Atom);
        LV2_Atom_Sequence_Body sequence;
        std::memcpy(&sequence, body, sizeof sequence);
        if (sequence.unit != 0 && sequence.unit != frameTime_)
            return;
        // Offsets from the start of the sequence's body; 64 bits, so that no
        // sum of 32-bit sizes wraps.
        const uint64_t end = atom.size;
        uint64_t at = sizeof(LV2_Atom_Sequence_Body);
        int64_t previous = 0;
        while (at + sizeof(LV2_Atom_Event) <= end) {
            LV2_Atom_Event event;
            std::memcpy(&event, body + at, sizeof event);
            const uint64_t size = event.body.size;
            if (at + sizeof(LV2_Atom_Event) + size > end)
                return;
            const int64_t frame = event.time.frames;
            if (event.body.type == midiEvent_ && size > 0 && frame >= previous && frame < frames) {
                previous = frame;
                f(static_cast<uint32_t>(frame), body + at + sizeof(LV2_Atom_Event), static_cast<uint32_t>(size));
            }
            // Events start on 8-byte boundaries.
            at += sizeof(LV2_Atom_Event) + ((size + 7) & ~uint64_t{7});
        }
    }

private:
    const uint8_t* port_ = nullptr;
    LV2_URID sequence_ = 0;
    LV2_URID frameTime_ = 0;
    LV2_URID midiEvent_ = 0;
};
