#pragma once

// Every port of every plug-in of the bundle, as data: what a host reads
// (symbol, names, comment, unit, range, default, kind, group) and nothing of
// the engine, so that the build machine reads it too, in a cross build, to
// write the Turtle descriptions (tools/describe-bundle.cpp). The components
// take their defaults from it, the plug-in clamps the host's values to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

enum class PortKind : uint8_t { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn };

// What the number on a control port means to a host.
enum class ControlKind : uint8_t {
    Continuous,
    Logarithmic,  // shown and automated on a log scale
    Toggle,       // its minimum or its maximum
    Integer,      // whole numbers
    Enumeration,  // whole numbers from the minimum, each with a label
};

enum class Unit : uint8_t { None, Coefficient, Metre, Degree, Decibel, Hertz, Millisecond, Second };

// An enumeration's labels, the minimum's first: up to a MIDI channel's 17
// choices.
using Labels = std::array<std::string_view, 17>;

struct PortSpec {
    PortKind kind;
    std::string_view symbol;
    std::string_view name;
    std::string_view shortName;  // at most 16 characters: a pedalboard shows it
    std::string_view comment;
    // Control ports only.
    Unit unit = Unit::None;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    ControlKind control = ControlKind::Continuous;
    Labels labels = {};  // enumerations: the minimum's first
    // A port group of the description by its symbol ("out", "input"), and
    // the port's designation as a Turtle term: its role in the group
    // ("pg:left"), or what the host drives it with ("lv2:enabled").
    std::string_view group = {};
    std::string_view designation = {};

    constexpr bool isControl() const { return kind == PortKind::ControlIn || kind == PortKind::ControlOut; }
    constexpr bool isAudio() const { return kind == PortKind::AudioIn || kind == PortKind::AudioOut; }
};

namespace ports {

constexpr PortSpec control(std::string_view symbol, std::string_view name, std::string_view shortName,
                           std::string_view comment, Unit unit, float minimum, float maximum, float defaultValue,
                           ControlKind kind = ControlKind::Continuous, Labels labels = {})
{
    return {PortKind::ControlIn, symbol, name, shortName, comment, unit, minimum, maximum, defaultValue, kind, labels};
}

// The same for an output control: what the plug-in reports.
constexpr PortSpec output(std::string_view symbol, std::string_view name, std::string_view shortName,
                          std::string_view comment, Unit unit, float minimum, float maximum, float defaultValue,
                          ControlKind kind = ControlKind::Continuous, Labels labels = {})
{
    return {PortKind::ControlOut, symbol, name, shortName, comment, unit, minimum, maximum, defaultValue, kind, labels};
}

constexpr PortSpec designated(PortSpec p, std::string_view designation)
{
    p.designation = designation;
    return p;
}

// The mono input and the two microphones, the first ports of every plug-in.
inline constexpr PortSpec kAudio[] = {
    {PortKind::AudioIn, "in", "Input", "Input", "The mono signal played through the cabinet.", Unit::None, 0, 0, 0,
     ControlKind::Continuous, {}, "input", "pg:center"},
    {PortKind::AudioOut, "out_mic1", "Output 1 (microphone 1)", "Mic 1",
     "What microphone 1 picks up: the left of the stereo pair.", Unit::None, 0, 0, 0, ControlKind::Continuous, {},
     "out", "pg:left"},
    {PortKind::AudioOut, "out_mic2", "Output 2 (microphone 2)", "Mic 2",
     "What microphone 2 picks up: the right of the stereo pair.", Unit::None, 0, 0, 0, ControlKind::Continuous, {},
     "out", "pg:right"},
};

// The cabinet's controls, which every plug-in has, in port order after the
// audio ports.
inline constexpr PortSpec kCabinet[] = {
    control("speed", "Speed", "Speed",
            "Rotor speed: Stop, Slow (chorale) or Fast (tremolo). The rotors ramp between speeds like real motors.",
            Unit::None, 0.0f, 2.0f, 1.0f, ControlKind::Enumeration, {"Stop", "Slow", "Fast"}),
    control("radius", "Horn radius", "Horn radius",
            "Distance of the horn mouth from its axis; sets the depth of the Doppler vibrato.", Unit::Metre, 0.05f,
            0.3f, 0.15f),
    control("hornDepth", "Horn depth", "Horn depth",
            "Amplitude modulation of the horn: how much quieter it gets facing away.", Unit::Coefficient, 0.0f, 1.0f,
            0.5f),
    control("drumDepth", "Drum depth", "Drum depth", "Amplitude modulation of the bass drum.", Unit::Coefficient,
            0.0f, 1.0f, 0.4f),
    control("micAngle", "Microphone angle", "Mic angle",
            "Angle between the two microphones around the cabinet; 0 is mono.", Unit::Degree, 0.0f, 180.0f, 90.0f),
    control("level", "Level", "Level", "Master output level; the bottom of the range mutes.", Unit::Decibel, -60.0f,
            12.0f, 0.0f),
    control("crossover", "Crossover", "Crossover", "Frequency that splits the bass drum from the treble horn.",
            Unit::Hertz, 200.0f, 2000.0f, 800.0f, ControlKind::Logarithmic),
    control("drumLevel", "Drum level", "Drum level", "Level of the bass drum against the horn.", Unit::Decibel,
            -60.0f, 12.0f, -8.0f),
    control("crosstalk", "Crosstalk", "Crosstalk", "Share of each microphone heard in the other output; 1 is mono.",
            Unit::Coefficient, 0.0f, 1.0f, 0.3f),
    control("angleFilter", "Angle filter", "Angle filter", "Darkens the horn while it faces away from a microphone.",
            Unit::Coefficient, 0.0f, 1.0f, 0.0f),
    control("reflections", "Reflections", "Reflections", "Adds the sound reflected off the cabinet walls.",
            Unit::None, 0.0f, 1.0f, 0.0f, ControlKind::Toggle),
    control("doppler", "Drum Doppler", "Drum Doppler", "Pitch movement of the bass drum, as its largest delay swing.",
            Unit::Millisecond, 0.0f, 0.75f, 0.0f),
    control("hornSlow", "Horn slow speed", "Horn slow", "Horn rotation rate in Slow.", Unit::Hertz, 0.1f, 2.0f, 0.8f),
    control("hornFast", "Horn fast speed", "Horn fast", "Horn rotation rate in Fast.", Unit::Hertz, 3.0f, 16.0f,
            6.7f),
    control("drumSlow", "Drum slow speed", "Drum slow", "Drum rotation rate in Slow.", Unit::Hertz, 0.1f, 2.0f,
            0.67f),
    control("drumFast", "Drum fast speed", "Drum fast", "Drum rotation rate in Fast.", Unit::Hertz, 1.0f, 10.0f,
            5.7f),
    control("hornAccel", "Horn acceleration", "Horn accel", "Time the horn takes from standstill to its fast speed.",
            Unit::Second, 0.2f, 6.0f, 1.2f),
    control("hornBrake", "Horn braking", "Horn brake", "Time the horn takes from its fast speed to standstill.",
            Unit::Second, 0.2f, 6.0f, 1.8f),
    control("drumAccel", "Drum acceleration", "Drum accel",
            "Time the heavy drum takes from standstill to its fast speed.", Unit::Second, 1.0f, 20.0f, 6.0f),
    control("drumBrake", "Drum braking", "Drum brake", "Time the drum takes from its fast speed to standstill.",
            Unit::Second, 1.0f, 20.0f, 7.0f),
    control("rampCurve", "Ramp curve", "Ramp curve", "Shape of the speed changes: 0 linear, 1 exponential.",
            Unit::Coefficient, 0.0f, 1.0f, 0.0f),
    control("switchDelay", "Switch delay", "Switch delay", "Wait between selecting a speed and the motors reacting.",
            Unit::Second, 0.0f, 1.0f, 0.0f),
    control("stopMode", "Park on stop", "Park on stop", "On Stop, bring each rotor to rest at its stop angle.",
            Unit::None, 0.0f, 1.0f, 0.0f, ControlKind::Toggle),
    control("hornStopAngle", "Horn stop angle", "Horn park angle", "Angle at which the horn parks.", Unit::Degree,
            0.0f, 360.0f, 0.0f),
    control("drumStopAngle", "Drum stop angle", "Drum park angle", "Angle at which the drum parks.", Unit::Degree,
            0.0f, 360.0f, 0.0f),
};

// The studio's own controls, after the cabinet's: the amplifier in front of
// the cabinet. Drive runs 0 to 10 like an amplifier's knob; the level stays
// put while it turns.
inline constexpr PortSpec kStudioDrive[] = {
    control("drive", "Drive", "Drive",
            "How hard the tube amplifier in front of the cabinet is pushed: 0 is clean (the amplifier out of the "
            "path), 10 full drive, rich in second and third harmonics. The level of the sound stays the same; "
            "only its character changes.",
            Unit::Coefficient, 0.0f, 10.0f, 0.0f),
};

// The player's ports of the studio plug-in, after the cabinet's: the host's
// bypass, speed switching by MIDI, and the rotors' state for a display.
inline constexpr PortSpec kStudioPlayer[] = {
    designated(control("enabled", "Enabled", "Enabled",
                       "The host's bypass: off crossfades to the dry input on both outputs in 20 ms; the rotors "
                       "keep turning, so switching back on sounds continuous.",
                       Unit::None, 0.0f, 1.0f, 1.0f, ControlKind::Toggle),
               "lv2:enabled"),
    {PortKind::AtomIn, "midi_in", "MIDI input", "MIDI in",
     "Speed switching by MIDI: the modulation wheel (controller 1) at or above half selects Fast, below Slow; the "
     "sustain pedal (controller 64) toggles between Slow and Fast at each press."},
    control("midiChannel", "MIDI channel", "MIDI channel",
            "The channel the speed switching listens to: Any, or one of 1 to 16.", Unit::None, 0.0f, 16.0f, 0.0f,
            ControlKind::Enumeration,
            {"Any", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}),
    output("activeSpeed", "Active speed", "Active speed",
           "The speed the rotors are heading for, after the speed control and MIDI.", Unit::None, 0.0f, 2.0f, 1.0f,
           ControlKind::Enumeration, {"Stop", "Slow", "Fast"}),
    output("hornAngle", "Horn angle", "Horn angle", "Where the horn points at the end of each block.",
           Unit::Degree, 0.0f, 360.0f, 0.0f),
    output("drumAngle", "Drum angle", "Drum angle", "Where the drum points at the end of each block.",
           Unit::Degree, 0.0f, 360.0f, 0.0f),
};

// Whether a port is one of the player's, which the plug-in handles beside
// the engine's controls.
constexpr bool isPlayerPort(std::string_view symbol)
{
    for (const PortSpec& p : kStudioPlayer)
        if (p.symbol == symbol)
            return true;
    return false;
}

// The cabinet control with this symbol. In a constant expression a symbol
// that is not in the table does not compile.
constexpr const PortSpec& cabinetControl(std::string_view symbol)
{
    for (const PortSpec& p : kCabinet)
        if (p.symbol == symbol)
            return p;
    throw std::invalid_argument("no cabinet control with that symbol");
}

}  // namespace ports

// The default of a cabinet control, for the components' constructors.
constexpr float controlDefault(std::string_view symbol) { return ports::cabinetControl(symbol).defaultValue; }

// A plug-in's ports in index order: the index of a row is its port's.
template <std::size_t N>
struct PortList {
    std::array<PortSpec, N> rows;

    static constexpr std::size_t size() { return N; }
    constexpr const PortSpec& operator[](std::size_t i) const { return rows[i]; }
    constexpr const PortSpec* begin() const { return rows.data(); }
    constexpr const PortSpec* end() const { return rows.data() + N; }

    // The index of the port with this symbol; in a constant expression a
    // symbol the plug-in does not have does not compile.
    constexpr uint32_t index(std::string_view symbol) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (rows[i].symbol == symbol)
                return static_cast<uint32_t>(i);
        throw std::invalid_argument("the plug-in has no port with that symbol");
    }
    constexpr bool has(std::string_view symbol) const
    {
        for (const PortSpec& p : rows)
            if (p.symbol == symbol)
                return true;
        return false;
    }
    constexpr std::size_t count(PortKind kind) const
    {
        std::size_t n = 0;
        for (const PortSpec& p : rows)
            n += p.kind == kind ? 1 : 0;
        return n;
    }
};

// The rows of several tables one after the other.
template <std::size_t... N>
constexpr auto joinPorts(const PortSpec (&... tables)[N])
{
    PortList<(N + ... + 0)> list{};
    std::size_t at = 0;
    ((
         [&] {
             for (const PortSpec& p : tables)
                 list.rows[at++] = p;
         }()),
     ...);
    return list;
}

// Each plug-in's ports, named in the list of plug-ins (CMakeLists.txt): a
// plug-in with controls of its own adds their rows after the cabinet's.
inline constexpr auto kCabinetPorts = joinPorts(ports::kAudio, ports::kCabinet);
inline constexpr auto kStudioPorts = joinPorts(ports::kAudio, ports::kCabinet, ports::kStudioDrive, ports::kStudioPlayer);

// The cabinet's controls as ports: the first of them, and how many.
inline constexpr uint32_t kFirstCabinetControl = kCabinetPorts.index(ports::kCabinet[0].symbol);
inline constexpr std::size_t kCabinetControls = std::size(ports::kCabinet);
