#pragma once

#include <cstdint>

#include "dsp/cabinet/Rotor.h"

// What a player's MIDI does to the rotors' speed: the modulation wheel
// (controller 1) at or above 64 selects Fast and below it Slow; the sustain
// pedal (controller 64) toggles between Slow and Fast each time it goes
// down (from Stop it starts Fast). On every channel, or on one.
//
// One LV2 MIDI event holds one whole message, status byte first: running
// status is not part of them, so an event that does not start with a
// status byte, or a controller message of other than three bytes, is no
// speed change.
class MidiSpeedSwitch {
public:
    static constexpr uint8_t kModWheel = 1;
    static constexpr uint8_t kSustain = 64;

    // 0 listens to every channel, 1 to 16 to that one alone (the control
    // table's range; anything else listens to none).
    void setChannel(float channel) { channel_ = static_cast<int>(channel); }

    // The pedal counts as up, as after plugging it in.
    void reset() { pedalDown_ = false; }

    // The speed after one message, given the one the rotors are heading
    // for: `heading` itself when the message changes nothing.
    RotorMode message(const uint8_t* bytes, uint32_t size, RotorMode heading)
    {
        if (size != 3 || (bytes[0] & 0xf0) != 0xb0 || (bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0)
            return heading;
        if (channel_ != 0 && (bytes[0] & 0x0f) + 1 != channel_)
            return heading;
        const bool high = bytes[2] >= 64;
        switch (bytes[1]) {
        case kModWheel: return high ? RotorMode::Fast : RotorMode::Slow;
        case kSustain: {
            const bool pressed = high && !pedalDown_;
            pedalDown_ = high;
            if (!pressed)
                return heading;
            return heading == RotorMode::Fast ? RotorMode::Slow : RotorMode::Fast;
        }
        default: return heading;
        }
    }

    bool pedalDown() const { return pedalDown_; }

private:
    int channel_ = 0;
    bool pedalDown_ = false;
};
