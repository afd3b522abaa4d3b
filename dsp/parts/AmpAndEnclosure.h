#pragma once

#include <cstddef>

#include "dsp/parts/EnclosureHighPass.h"
#include "dsp/parts/TubeDrive.h"

// The studio's input stage: the enclosure's high-pass, then the amplifier.
// The high-pass first, as an amplifier's input coupling: an offset or a
// subsonic swell in the input would move the tube's operating point and with
// it the balance of even and odd harmonics, so the amplifier hears only the
// band the cabinet plays, and its own DC blocker takes out the offset its
// asymmetry makes. With the drive at 0 the amplifier is skipped: the stage
// is the high-pass alone, to the bit and at its cost.
struct AmpAndEnclosure {
    EnclosureHighPass enclosure;
    TubeDrive amp;

    void setSampleRate(float rate)
    {
        enclosure.setSampleRate(rate);
        amp.setSampleRate(rate);
    }
    void reset()
    {
        enclosure.reset();
        amp.reset();
    }
    void clearSignal()
    {
        enclosure.clearSignal();
        amp.clearSignal();
    }
    bool isFinite() const { return enclosure.isFinite() && amp.isFinite(); }

    // 0 to 1.
    void setDrive(float amount) { amp.setDrive(amount); }
    // Samples; the high-pass's own phase is the cabinet's, at any drive.
    float latency() const { return amp.latency(); }

    void render(const float* in, float* out, std::size_t n)
    {
        enclosure.render(in, out, n);
        if (!amp.bypassed())
            amp.render(out, out, n);
    }
};
