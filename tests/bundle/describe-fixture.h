#pragma once

// Tables for the description writer's test: a second plug-in with a control
// the first lacks (and the host's bypass, which its face must not show), and
// a preset for both, so that the writer must give each
// its own resource, each setting every control of its plug-in. With
// FAULTY_PRESET, a preset that sets a control neither plug-in has.

#include "plugin/ControlTable.h"
#include "plugin/Preset.h"

#define ROTARY_URI "urn:fixture:plain"
#define ROTARY_COMMA ,
#define ROTARY_PLUGIN_LIST(X, SEP)                                                              \
    X(PlainDesign, kCabinetPorts, "plain", "plain", "urn:fixture:plain", "Plain", "Plain", "plain.so", "") \
    SEP X(ExtraDesign, kExtraPorts, "extra", "extra", "urn:fixture:extra", "Extra", "Extra", "extra.so", "")

inline constexpr PortSpec kExtraControls[] = {
    ports::control("growl", "Growl", "Growl", "A control only the second plug-in has.", Unit::Coefficient, 0.0f, 1.0f,
                   0.25f),
    ports::designated(ports::control("enabled", "Enabled", "Enabled", "The host's bypass, kept off the face.",
                                     Unit::None, 0.0f, 1.0f, 1.0f, ControlKind::Toggle),
                      "lv2:enabled"),
};
inline constexpr auto kExtraPorts = joinPorts(ports::kAudio, ports::kCabinet, kExtraControls);

inline constexpr PresetValue kWideValues[] = {{"radius", 0.3f}};
#ifdef FAULTY_PRESET
inline constexpr PresetValue kFaultyValues[] = {{"warp", 0.5f}};
#endif
inline constexpr Preset kPresets[] = {
    {"wide", "Wide", "The largest horn.", kWideValues},
#ifdef FAULTY_PRESET
    {"faulty", "Faulty", "Sets a control no plug-in has.", kFaultyValues},
#endif
};
