#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// The host's bypass as a crossfade between the cabinet and the dry input
// over kSeconds, in the shape whose slope is a raised cosine: zero slope and
// zero curvature at both ends, so that neither end of the fade spreads
// above the tones (a raised-cosine fade, whose curvature jumps at its ends,
// leaves some 13 dB more above 6 kHz than the studio's steady floor).
// Switched during a fade it turns back from where it is.
//
// Between the dry end of the fade and rest lies a stretch of `prime`
// samples in which the cabinet renders unheard. Switched on from rest, the
// cabinet starts from silence there, so that its delay lines fill with
// what is playing now and the filters' start has passed before it is
// heard: nothing from before the bypass, and no onset of an empty line,
// comes back. Switched off, it renders through the same stretch and then
// rests.
class BypassFade {
public:
    static constexpr float kSeconds = 0.02f;

    void setSampleRate(float rate, std::size_t prime)
    {
        const long steps = std::lround(kSeconds * rate);
        length_ = steps < 1 ? 1 : static_cast<int32_t>(steps);
        prime_ = static_cast<int32_t>(prime);
        reset();
    }

    // At rest on the switch's state, as on activation.
    void reset() { at_ = on_ ? length_ : -prime_; }

    void setEnabled(bool on) { on_ = on; }
    bool enabled() const { return on_; }

    // At rest: the cabinet alone, or the dry input alone with the cabinet
    // idle.
    bool wet() const { return on_ && at_ == length_; }
    bool dry() const { return !on_ && at_ == -prime_; }
    // About to leave rest toward the cabinet: it starts from silence.
    bool leavingRest() const { return on_ && at_ == -prime_; }

    // Samples until the fade comes to rest.
    uint32_t remaining() const { return static_cast<uint32_t>(on_ ? length_ - at_ : at_ + prime_); }

    // The cabinet's share of each of the next n samples, n <= remaining().
    void render(float* share, std::size_t n)
    {
        const float step = 1.0f / static_cast<float>(length_);
        constexpr float kTwoPi = 2.0f * static_cast<float>(M_PI);
        for (std::size_t i = 0; i < n; ++i) {
            at_ = on_ ? at_ + 1 : at_ - 1;
            const float x = step * static_cast<float>(at_);
            share[i] = at_ <= 0 ? 0.0f : x - std::sin(kTwoPi * x) / kTwoPi;
        }
    }

    // The samples from the dry end of the fade to the wet end, and the
    // unheard stretch before it.
    uint32_t length() const { return static_cast<uint32_t>(length_); }
    uint32_t prime() const { return static_cast<uint32_t>(prime_); }

private:
    int32_t length_ = 960;
    int32_t prime_ = 0;
    int32_t at_ = 960;
    bool on_ = true;
};
