#pragma once

// A factory preset as data (the bundle's are in plugin/Presets.h).

#include <span>
#include <string_view>

struct PresetValue {
    std::string_view symbol;
    float value;
};

struct Preset {
    std::string_view id;  // the fragment of its URI: PROJECT/plugins/rotary/presets#ID
    std::string_view label;
    std::string_view comment;
    std::span<const PresetValue> values;  // what differs from the defaults
    std::span<const std::string_view> appliesTo = {};  // plug-in IDs; empty: every plug-in
};
