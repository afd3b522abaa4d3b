#pragma once

#include <lv2/core/lv2.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/cabinet/CabinetEngine.h"
#include "plugin/ControlPorts.h"
#include "plugin/ControlTable.h"
#include "plugin/PluginDescriptor.h"
#include "plugin/StudioPlayer.h"

// The player's part of a plug-in without the player's ports: nothing.
struct NoPlayer {};

// The instance behind the LV2 handle of a plug-in: the engine of its design
// and its ports, as its port list describes them.
template <class Design, const auto& Ports>
class PluginInstance {
public:
    using Engine = CabinetEngine<Design>;
    static constexpr const auto& kPorts = Ports;
    static constexpr std::size_t kAudioIns = Ports.count(PortKind::AudioIn);
    static constexpr std::size_t kAudioOuts = Ports.count(PortKind::AudioOut);
    static_assert(kAudioIns == 1 && kAudioOuts == 2, "the cabinet plays one input to two microphones");

    // A plug-in with the player's ports (bypass, MIDI, the rotors' state)
    // has the player around its engine; one without takes no storage for it.
    static constexpr bool kHasPlayer = Ports.has("enabled");
    using Player = std::conditional_t<kHasPlayer, StudioPlayer<Ports, Engine>, NoPlayer>;

    Engine engine;
    ControlPorts<Ports, Engine> controls;
    const float* audioIn[kAudioIns] = {};
    float* audioOut[kAudioOuts] = {};
    [[no_unique_address]] Player player;

    // Connects any port of the list; the host's other indexes are ignored.
    void connect(uint32_t port, void* data)
    {
        if (port >= Ports.size())
            return;
        switch (Ports[port].kind) {
        case PortKind::AudioIn:
            audioIn[audioSlot(port)] = static_cast<const float*>(data);
            break;
        case PortKind::AudioOut:
            audioOut[audioSlot(port)] = static_cast<float*>(data);
            break;
        default:
            if constexpr (kHasPlayer)
                if (player.connect(port, data))
                    break;
            controls.connect(port, data);
            break;
        }
    }

private:
    // The port's place among the audio ports of its direction.
    static std::size_t audioSlot(uint32_t port)
    {
        std::size_t slot = 0;
        for (uint32_t i = 0; i < port; ++i)
            slot += Ports[i].kind == Ports[port].kind ? 1 : 0;
        return slot;
    }
};
