#pragma once

#include <numbers>

// Physical and unit constants, each named once with its unit. Like
// std::numbers::pi_v, each is a variable template: computed in double and
// narrowed once, so a float use holds the value nearest the exact one.
namespace physics {

// Air at about 20 degrees C, m/s.
template <class T>
inline constexpr T speedOfSound = static_cast<T>(343.0);

// The time sound takes over a metre, s/m.
template <class T>
inline constexpr T secondsPerMetre = static_cast<T>(1.0 / speedOfSound<double>);

template <class T>
inline constexpr T radiansPerTurn = static_cast<T>(2.0 * std::numbers::pi);

template <class T>
inline constexpr T turnsPerDegree = static_cast<T>(1.0 / 360.0);

template <class T>
inline constexpr T secondsPerMillisecond = static_cast<T>(0.001);

// An amplitude ratio of x dB is e^(x nepersPerDecibel).
template <class T>
inline constexpr T nepersPerDecibel = static_cast<T>(std::numbers::ln10 / 20.0);

}  // namespace physics
