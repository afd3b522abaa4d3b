#pragma once

// The sample rates a plug-in of the bundle runs at; instantiate refuses any
// other before it allocates. Below 8 kHz the horn band (above the crossover,
// up to 2 kHz) has no room under Nyquist, and the corner limits of the
// filters cross; above 1.536 MHz (32 times 48 kHz) the delay lines grow
// past what any host has reason to ask for, up to terabytes.
inline constexpr float kLowestSampleRate = 8000.0f;
inline constexpr float kHighestSampleRate = 1536000.0f;
