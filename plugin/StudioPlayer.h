#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/cabinet/Rotor.h"
#include "plugin/BypassFade.h"
#include "plugin/ControlTable.h"
#include "plugin/MidiInput.h"
#include "plugin/MidiSpeedSwitch.h"

// The player's side of the studio plug-in, around its engine: the host's
// bypass, speed switching by MIDI at the frame of each event, and the
// rotors' state on the output controls. The engine itself renders as it
// does in every plug-in; the player only splits the block at the events
// and mixes the dry input in while the bypass fades.
template <const auto& Ports, class Engine>
class StudioPlayer {
public:
    static constexpr uint32_t kEnabled = Ports.index("enabled");
    static constexpr uint32_t kMidi = Ports.index("midi_in");
    static constexpr uint32_t kChannel = Ports.index("midiChannel");
    static constexpr uint32_t kActiveSpeed = Ports.index("activeSpeed");
    static constexpr uint32_t kHornAngle = Ports.index("hornAngle");
    static constexpr uint32_t kDrumAngle = Ports.index("drumAngle");

    // Takes the host's buffer for one of the player's ports; false for any
    // other port.
    bool connect(uint32_t port, void* data)
    {
        switch (port) {
        case kEnabled: enabled_ = static_cast<const float*>(data); return true;
        case kMidi: midi_.connect(data); return true;
        case kChannel: channel_ = static_cast<const float*>(data); return true;
        case kActiveSpeed: activeSpeed_ = static_cast<float*>(data); return true;
        case kHornAngle: hornAngle_ = static_cast<float*>(data); return true;
        case kDrumAngle: drumAngle_ = static_cast<float*>(data); return true;
        default: return false;
        }
    }

    // After the engine's: the unheard stretch before a fade in is as long
    // as the longer delay line, so that every read sees current signal.
    void setSampleRate(float rate, const Engine& engine)
    {
        fade_.setSampleRate(rate, std::max(engine.hornVoice.delayLine().length(), engine.drumVoice.delayLine().length()));
    }
    void map(const LV2_Feature* const* features) { midi_.map(features); }

    // The bypass at rest on its port, the pedal up.
    void activate()
    {
        readPorts();
        fade_.reset();
        switch_.reset();
    }

    // A block: the ports read, the block rendered in spans between the MIDI
    // events that change the speed, each change requested at its frame as
    // the speed control requests it (through the switch delay), and the
    // rotors' state reported.
    void run(Engine& engine, const float* in, float* out1, float* out2, uint32_t frames)
    {
        readPorts();
        uint32_t done = 0;
        midi_.forEach(frames, [&](uint32_t frame, const uint8_t* bytes, uint32_t size) {
            const RotorMode heading = engine.hornRotor.requestedMode();
            const RotorMode mode = switch_.message(bytes, size, heading);
            if (mode == heading)
                return;
            render(engine, in + done, out1 + done, out2 + done, frame - done);
            done = frame;
            engine.setSpeed(static_cast<float>(mode));
        });
        render(engine, in + done, out1 + done, out2 + done, frames - done);
        report(engine);
    }

    const BypassFade& fade() const { return fade_; }
    const MidiSpeedSwitch& speedSwitch() const { return switch_; }

private:
    // The bypassed rotors step a chunk at a time; a fade mixes in short
    // spans, so that its arrays add little to the engine's on run's stack.
    static constexpr std::size_t kSpan = static_cast<std::size_t>(Engine::kChunk);
    static constexpr std::size_t kFadeSpan = 32;

    const float* enabled_ = nullptr;
    const float* channel_ = nullptr;
    uint32_t channelRead_ = 0x7fc00000u;  // the channel port's value last read, as bits
    float* activeSpeed_ = nullptr;
    float* hornAngle_ = nullptr;
    float* drumAngle_ = nullptr;
    MidiInput midi_;
    MidiSpeedSwitch switch_;
    BypassFade fade_;

    // Read once each: the host may be writing them while we look. A NaN
    // changes nothing; a value outside the range is its nearest end.
    void readPorts()
    {
        if (enabled_ != nullptr) {
            const float v = *enabled_;
            if (v == v)
                fade_.setEnabled(v > 0.5f);
        }
        // The channel is rounded only when its port changes, compared as
        // bits: the bits first held stand for a NaN, which changes nothing.
        if (channel_ != nullptr) {
            const float v = *channel_;
            const uint32_t bits = std::bit_cast<uint32_t>(v);
            if (bits != channelRead_) {
                channelRead_ = bits;
                if (v == v)
                    switch_.setChannel(
                        std::nearbyint(std::clamp(v, Ports[kChannel].minimum, Ports[kChannel].maximum)));
            }
        }
    }

    void report(const Engine& engine)
    {
        if (activeSpeed_ != nullptr)
            *activeSpeed_ = static_cast<float>(static_cast<int>(engine.hornRotor.requestedMode()));
        if (hornAngle_ != nullptr)
            *hornAngle_ = degrees(engine.hornRotor.phase(), Ports[kHornAngle]);
        if (drumAngle_ != nullptr)
            *drumAngle_ = degrees(engine.drumRotor.phase(), Ports[kDrumAngle]);
    }

    static float degrees(double turns, const PortSpec& port)
    {
        const float d = static_cast<float>(turns * 360.0);
        return std::clamp(d, port.minimum, port.maximum);
    }

    // The input as the cabinet admits it (plugin/CabinetEngine.h), so that a
    // bypassed instance hands back finite samples too.
    static float admitted(float x) { return std::fabs(x) <= Engine::kLoudestInput ? x : 0.0f; }

    void render(Engine& engine, const float* in, float* out1, float* out2, std::size_t n)
    {
        while (n > 0) {
            if (fade_.wet()) {
                float* outs[2] = {out1, out2};
                engine.process(&in, outs, n);
                return;
            }
            if (fade_.dry()) {
                bypass(engine, in, out1, out2, n);
                return;
            }
            // Fading. From rest the cabinet starts again from silence: what
            // its delay lines and filters held is from before the bypass.
            if (fade_.leavingRest())
                engine.clearSignal();
            const std::size_t m = std::min<std::size_t>({n, fade_.remaining(), kFadeSpan});
            float dry[kFadeSpan], share[kFadeSpan];
            for (std::size_t i = 0; i < m; ++i)
                dry[i] = admitted(in[i]);
            fade_.render(share, m);
            const float* engineIn = dry;
            float* outs[2] = {out1, out2};
            engine.process(&engineIn, outs, m);
            for (std::size_t i = 0; i < m; ++i) {
                out1[i] = (1.0f - share[i]) * dry[i] + share[i] * out1[i];
                out2[i] = (1.0f - share[i]) * dry[i] + share[i] * out2[i];
            }
            in += m;
            out1 += m;
            out2 += m;
            n -= m;
        }
    }

    // Bypassed: the input to both outputs, and the rotors turning on. Its
    // own frame, beside the engine's rather than on top of it.
    [[gnu::noinline]] static void bypass(Engine& engine, const float* in, float* out1, float* out2, std::size_t n)
    {
        float phases[kSpan];
        for (std::size_t at = 0; at < n; at += kSpan) {
            const std::size_t m = std::min(n - at, kSpan);
            engine.hornRotor.template render<Engine::kCentredHornPhase>(phases, m);
            engine.drumRotor.render(phases, m);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float x = admitted(in[i]);
            out1[i] = x;
            out2[i] = x;
        }
    }
};
