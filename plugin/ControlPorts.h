#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "plugin/ControlTable.h"

// The engine setter that receives a control's value, by the control's
// symbol. Every engine of the bundle has the cabinet's setters, an engine
// whose design has a drive stage setDrive; a control without a setter does
// not compile (ControlPorts checks every input control).
template <class Engine>
constexpr void (Engine::*cabinetSetter(std::string_view symbol))(float)
{
    using Setter = void (Engine::*)(float);
    constexpr std::pair<std::string_view, Setter> kSetters[] = {
        {"speed", &Engine::setSpeed},
        {"radius", &Engine::setRadius},
        {"hornDepth", &Engine::setHornDepth},
        {"drumDepth", &Engine::setDrumDepth},
        {"micAngle", &Engine::setMicAngle},
        {"level", &Engine::setLevel},
        {"crossover", &Engine::setCrossover},
        {"drumLevel", &Engine::setDrumLevel},
        {"crosstalk", &Engine::setCrosstalk},
        {"angleFilter", &Engine::setAngleFilter},
        {"reflections", &Engine::setReflections},
        {"doppler", &Engine::setDoppler},
        {"hornSlow", &Engine::setHornSlow},
        {"hornFast", &Engine::setHornFast},
        {"drumSlow", &Engine::setDrumSlow},
        {"drumFast", &Engine::setDrumFast},
        {"hornAccel", &Engine::setHornAccel},
        {"hornBrake", &Engine::setHornBrake},
        {"drumAccel", &Engine::setDrumAccel},
        {"drumBrake", &Engine::setDrumBrake},
        {"rampCurve", &Engine::setRampCurve},
        {"switchDelay", &Engine::setSwitchDelay},
        {"stopMode", &Engine::setStopMode},
        {"hornStopAngle", &Engine::setHornStopAngle},
        {"drumStopAngle", &Engine::setDrumStopAngle},
    };
    for (const auto& [s, setter] : kSetters)
        if (s == symbol)
            return setter;
    // The controls of an engine whose design has the part they set.
    if constexpr (requires(Engine& e, float v) { e.setDrive(v); })
        if (symbol == "drive")
            return &Engine::setDrive;
    return nullptr;
}

// The engine's control ports of one instance: where the host connected
// each, and which value each last handed the engine.
//
// This is the one layer that clamps what the host sends: a value outside
// its port's range becomes the nearest end of it, and a NaN is ignored, so
// a component receives only values from its control's range and clamps
// only what its own numerics need beyond that.
template <const auto& Ports, class Engine>
class ControlPorts {
public:
    // Whether the port is an input control the engine receives: any but the
    // player's (plugin/StudioPlayer.h), which the instance reads itself.
    static constexpr bool engineControl(const PortSpec& p)
    {
        return p.kind == PortKind::ControlIn && !ports::isPlayerPort(p.symbol);
    }

    // The engine's input controls, in port order.
    static constexpr std::size_t kInputs = [] {
        std::size_t n = 0;
        for (const PortSpec& p : Ports)
            n += engineControl(p) ? 1 : 0;
        return n;
    }();

    // Takes the host's buffer for an engine control; false for any other port.
    bool connect(uint32_t port, void* data)
    {
        for (std::size_t c = 0; c < kInputs; ++c)
            if (kLayout.index[c] == port) {
                values_[c] = data == nullptr ? &kUnconnected : static_cast<const float*>(data);
                return true;
            }
        return false;
    }

    // Hands every control to the engine on the next apply, as after
    // instantiation.
    void forget()
    {
        for (bool& s : seen_)
            s = false;
        stale_ = true;
    }

    // Moves the host's control values into the engine; a setter runs only
    // when its clamped value differs from the one it was last handed (or
    // none has been since the instance was created or last forgotten).
    //
    // Every run calls it, and most find every port as the last one did: one
    // pass compares the values read with those (as bits, so that a NaN
    // matches itself), and only a difference leads to the clamps and the
    // setters. The pass keeps nothing but its verdict: four ports' values
    // side by side, compared with the four last read at once. The setters'
    // loop reads the ports again, once each (the host may be writing one
    // while we look), and hands on what it read. Values the last apply read are all handed on or
    // ignored, so reading them again changes nothing.
    void apply(Engine& engine)
    {
        Four differ = {stale_ ? 1u : 0u, 0u, 0u, 0u};
        std::size_t c = 0;
#pragma GCC unroll 8
        for (; c + 4 <= kInputs; c += 4) {
            const Four now = {portBits(c), portBits(c + 1), portBits(c + 2), portBits(c + 3)};
            Four before;
            std::memcpy(&before, read_ + c, sizeof before);
            differ |= now ^ before;
        }
        uint32_t changed = differ[0] | differ[1] | differ[2] | differ[3];
#pragma GCC unroll 4
        for (; c < kInputs; ++c)
            changed |= portBits(c) ^ read_[c];
        if (changed == 0)
            return;
        stale_ = false;
        for (c = 0; c < kInputs; ++c) {
            const uint32_t now = portBits(c);
            read_[c] = now;
            const float v = std::bit_cast<float>(now);
            if (v != v)  // NaN of either sign or kind, or no port connected
                continue;
            const float lo = kLayout.minimum[c], hi = kLayout.maximum[c];
            const float clamped = v < lo ? lo : (v > hi ? hi : v);
            if (seen_[c] && last_[c] == clamped)
                continue;
            seen_[c] = true;
            last_[c] = clamped;
            (engine.*kLayout.setter[c])(clamped);
        }
    }

    // Whether the input control on this port has handed the engine a value
    // since the instance was created or last forgotten, and which.
    bool seen(uint32_t port) const { return seen_[slot(port)]; }
    float last(uint32_t port) const { return last_[slot(port)]; }

    bool operator==(const ControlPorts&) const = default;

private:
    // Four ports' values side by side (GCC and Clang vector extensions).
    typedef uint32_t Four __attribute__((vector_size(16)));

    // The value on an input control's port, as bits.
    uint32_t portBits(std::size_t c) const { return std::bit_cast<uint32_t>(*values_[c]); }

    static std::size_t slot(uint32_t port)
    {
        std::size_t c = 0;
        while (c + 1 < kInputs && kLayout.index[c] != port)
            ++c;
        return c;
    }

    using Setter = void (Engine::*)(float);

    // The input controls' ports, ranges and setters, laid out for the loop.
    struct Layout {
        uint32_t index[kInputs];
        float minimum[kInputs];
        float maximum[kInputs];
        Setter setter[kInputs];
    };
    static constexpr Layout layout()
    {
        Layout l{};
        std::size_t c = 0;
        for (uint32_t i = 0; i < Ports.size(); ++i)
            if (engineControl(Ports[i])) {
                l.index[c] = i;
                l.minimum[c] = Ports[i].minimum;
                l.maximum[c] = Ports[i].maximum;
                l.setter[c] = cabinetSetter<Engine>(Ports[i].symbol);
                if (l.setter[c] == nullptr)
                    throw "an input control without an engine setter";
                ++c;
            }
        return l;
    }
    static constexpr Layout kLayout = layout();

    // Where an unconnected control reads: a value that is ignored.
    static constexpr float kUnconnected = __builtin_nanf("");

    std::array<const float*, kInputs> values_ = [] {
        std::array<const float*, kInputs> unconnected{};
        unconnected.fill(&kUnconnected);
        return unconnected;
    }();
    float last_[kInputs] = {};
    bool seen_[kInputs] = {};
    uint32_t read_[kInputs] = {};  // the values the last apply read, as bits
    bool stale_ = true;            // nothing read since created or forgotten
};
