/*
 * Holds the settings of the bundle's factory presets as constant tables and gathers them in one
 * list. Each table names only the controls that leave their defaults, as pairs of port symbol and
 * value. The entries of kPresets below view these tables through spans, which own nothing, so the
 * tables must have static storage and stand ahead of the list. A preset that uses a control found
 * on one plug-in only also names that plug-in, which keeps it off the others.
 */
#pragma once

// The bundle's factory presets, as data: the build writes them into
// presets.ttl for every plug-in each applies to (tools/describe-bundle.cpp),
// each time setting every input control of that plug-in: the values below,
// and every other control at its default, so that a preset sounds the same
// whatever was loaded before it, also a control that only some plug-ins have.

#include "plugin/Preset.h"

namespace presets {

// The speed is not listed, so this preset turns slowly only as long as the speed control's default
// is slow; the same holds for kQuick.
inline constexpr PresetValue kChorale[] = {
    {"radius", 0.16f},
    {"hornDepth", 0.45f},
    {"drumDepth", 0.3f},
    {"micAngle", 110.0f},
    {"drumLevel", -7.0f},
    {"angleFilter", 0.3f},
    {"reflections", 1.0f},
    {"doppler", 0.2f},
    {"hornSlow", 0.7f},
    {"drumSlow", 0.6f},
    {"rampCurve", 0.5f},
};

// Speed 2 is the fast setting. The fast rates and all four ramp times are given, while the slow
// rates stay at their defaults.
inline constexpr PresetValue kTremolo[] = {
    {"speed", 2.0f},
    {"radius", 0.18f},
    {"hornDepth", 0.65f},
    {"drumDepth", 0.5f},
    {"micAngle", 120.0f},
    {"level", -1.0f},
    {"drumLevel", -6.0f},
    {"crosstalk", 0.25f},
    {"angleFilter", 0.4f},
    {"reflections", 1.0f},
    {"doppler", 0.35f},
    {"hornFast", 7.0f},
    {"drumFast", 6.0f},
    {"hornAccel", 0.9f},
    {"hornBrake", 1.5f},
    {"drumAccel", 4.0f},
    {"drumBrake", 5.0f},
    {"rampCurve", 0.7f},
};

// Sets both rates of each rotor, since the speed stays at its default and the player may switch:
// 0.6 and 6.0 for the horn, 0.5 and 5.0 for the drum.
inline constexpr PresetValue kDark[] = {
    {"hornDepth", 0.35f},
    {"drumDepth", 0.3f},
    {"micAngle", 60.0f},
    {"level", -2.0f},
    {"crossover", 500.0f},
    {"drumLevel", -4.0f},
    {"crosstalk", 0.5f},
    {"angleFilter", 0.9f},
    {"reflections", 1.0f},
    {"doppler", 0.25f},
    {"hornSlow", 0.6f},
    {"hornFast", 6.0f},
    {"drumSlow", 0.5f},
    {"drumFast", 5.0f},
    {"rampCurve", 1.0f},
    {"switchDelay", 0.2f},
};

// Speed 0 requests the stop. Depths and levels are not listed, so loading this after the tremolo
// also takes those back to their defaults.
inline constexpr PresetValue kBrake[] = {
    {"speed", 0.0f},
    {"hornBrake", 2.5f},
    {"drumBrake", 9.0f},
    {"rampCurve", 1.0f},
    {"stopMode", 1.0f},
};

// The depths stay small, 0.12 and 0.08 against 0.65 and 0.5 in kTremolo, so the width comes mostly
// from the 180 degrees between the microphones.
inline constexpr PresetValue kWidener[] = {
    {"radius", 0.06f},
    {"hornDepth", 0.12f},
    {"drumDepth", 0.08f},
    {"micAngle", 180.0f},
    {"crossover", 600.0f},
    {"drumLevel", -3.0f},
    {"crosstalk", 0.15f},
    {"hornSlow", 0.35f},
    {"hornFast", 4.0f},
    {"drumSlow", 0.25f},
    {"drumFast", 3.0f},
    {"hornAccel", 2.5f},
    {"hornBrake", 3.0f},
    {"drumAccel", 8.0f},
    {"drumBrake", 10.0f},
};

// The preset's text quotes hornAccel and drumAccel as half a second and two seconds, so change
// them together.
inline constexpr PresetValue kQuick[] = {
    {"hornAccel", 0.5f},
    {"hornBrake", 0.7f},
    {"drumAccel", 2.0f},
    {"drumBrake", 2.5f},
    {"rampCurve", 0.3f},
};

// The studio's own: its amplifier driven.
inline constexpr std::string_view kStudioOnly[] = {"rotary-studio"};

// kChorale with drive added, drumLevel raised from -7 to -6 and angleFilter from 0.3 to 0.4. It is
// a separate copy: a change to the chorale does not reach it.
inline constexpr PresetValue kWarm[] = {
    {"drive", 3.0f},
    {"radius", 0.16f},
    {"hornDepth", 0.45f},
    {"drumDepth", 0.3f},
    {"micAngle", 110.0f},
    {"drumLevel", -6.0f},
    {"angleFilter", 0.4f},
    {"reflections", 1.0f},
    {"doppler", 0.2f},
    {"hornSlow", 0.7f},
    {"drumSlow", 0.6f},
    {"rampCurve", 0.5f},
};

// Close to kTremolo with drive 9, but the brake times are left out and so stay at their defaults.
inline constexpr PresetValue kGrowl[] = {
    {"drive", 9.0f},
    {"speed", 2.0f},
    {"radius", 0.18f},
    {"hornDepth", 0.65f},
    {"drumDepth", 0.5f},
    {"micAngle", 120.0f},
    {"level", -1.0f},
    {"drumLevel", -5.0f},
    {"crosstalk", 0.2f},
    {"angleFilter", 0.5f},
    {"reflections", 1.0f},
    {"doppler", 0.35f},
    {"hornFast", 7.0f},
    {"drumFast", 6.0f},
    {"hornAccel", 0.7f},
    {"drumAccel", 3.5f},
    {"rampCurve", 0.7f},
};

}  // namespace presets

// The id becomes part of the preset's URI, so renaming one makes it a different preset to a host
// that stored the old URI. An entry without a last field applies to every plug-in; the two that
// set drive carry kStudioOnly.
inline constexpr Preset kPresets[] = {
    {"chorale", "Slow chorale",
     "The classic slow setting for sustained chords: a gentle swirl, a little drum vibrato and the cabinet's reflections, with a soft exponential ramp when you switch to Fast.",
     presets::kChorale},
    {"tremolo", "Fast tremolo",
     "Both rotors at full speed: deep horn tremolo and a throbbing drum for solos and fills.",
     presets::kTremolo},
    {"dark", "Dark and distant",
     "A cabinet in the corner of a large room: low crossover, a horn that darkens as it turns away, strong reflections and close microphones.",
     presets::kDark},
    {"brake", "Brake and park",
     "Stops both rotors with the motors off and parks them facing the middle of the microphone pair, so the sound comes to rest in the centre.",
     presets::kBrake},
    {"widener", "Subtle widener",
     "A slow, shallow turn with the microphones opposite each other: adds width and movement without an obvious wobble.",
     presets::kWidener},
    {"quick", "Quick motors",
     "Slow, with light and strong motors for live playing: the horn reaches Fast in half a second and the drum follows within two.",
     presets::kQuick},
    {"warm", "Warm driven chorale",
     "The slow chorale through a lightly driven amplifier: the tubes round off the peaks and thicken the chords without sounding distorted.",
     presets::kWarm, presets::kStudioOnly},
    {"growl", "Hard-driven fast solo",
     "Both rotors at full speed behind an amplifier pushed hard: a growling, gritty tremolo that cuts through for solos.",
     presets::kGrowl, presets::kStudioOnly},
};
