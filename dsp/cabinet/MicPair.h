#pragma once

// What a rotor voice hands the engine per sample: microphone 1's signal for
// output 1, microphone 2's for output 2.
struct MicPair {
    float out1;
    float out2;
};
