#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// The host's bypass as a crossfade between the cabinet and the dry input,
// in a raised-cosine shape (zero slope at both ends, so neither end of the
// fade clicks) over kSeconds. Switched during a fade it turns back from
// where it is.
class BypassFade {
public:
    static constexpr float kSeconds = 0.02f;

    void setSampleRate(float rate)
    {
        const long steps = std::lround(kSeconds * rate);
        length_ = steps < 1 ? 1 : static_cast<uint32_t>(steps);
        reset();
    }

    // At rest on the switch's state, as on activation.
    void reset() { at_ = on_ ? length_ : 0; }

    void setEnabled(bool on) { on_ = on; }
    bool enabled() const { return on_; }

    // At rest: the cabinet alone, or the dry input alone.
    bool wet() const { return on_ && at_ == length_; }
    bool dry() const { return !on_ && at_ == 0; }
    // Not heard at all: the cabinet has rested or is about to start fading in.
    bool cabinetSilent() const { return at_ == 0; }

    // Samples until the fade comes to rest.
    uint32_t remaining() const { return on_ ? length_ - at_ : at_; }

    // The cabinet's share of each of the next n samples, n <= remaining().
    void render(float* share, std::size_t n)
    {
        const float step = static_cast<float>(M_PI) / static_cast<float>(length_);
        for (std::size_t i = 0; i < n; ++i) {
            at_ = on_ ? at_ + 1 : at_ - 1;
            share[i] = 0.5f - 0.5f * std::cos(step * static_cast<float>(at_));
        }
    }

    uint32_t length() const { return length_; }

private:
    uint32_t length_ = 960;
    uint32_t at_ = 960;
    bool on_ = true;
};
