#pragma once

#include <cstdint>

// White noise from a 32-bit linear congruential generator (the constants of
// Numerical Recipes): a fixed seed gives the same sequence on every
// processor, so test and benchmark inputs are reproducible.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}

    uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }

    // Uniform in [-1, 1): the state read as a signed 32-bit fraction.
    float bipolar() { return static_cast<float>(static_cast<int32_t>(next())) * 0x1p-31f; }

private:
    uint32_t state_;
};
