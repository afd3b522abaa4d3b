#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/EveryPlugin.h"
#include "tests/support/MidiSequence.h"
#include "tools/UridMap.h"

// A minimal host: one instance with every port connected to its own storage,
// the controls starting at their defaults, a URID map given and, for a
// plug-in with a MIDI input, a sequence that each run hands over and then
// empties.
template <class Kind>
class Lv2HarnessOf {
public:
    using Plugin = typename Kind::Plugin;
    using Engine = typename Plugin::Engine;
    static constexpr const auto& kPorts = Plugin::kPorts;

    const LV2_Descriptor* descriptor = Kind::descriptor();
    UridMap urids;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    const LV2_Feature* features[2] = {&mapFeature, nullptr};
    MidiSequence midi{urids(LV2_ATOM__Sequence), urids(LV2_MIDI__MidiEvent)};
    LV2_Handle handle = nullptr;
    float controls[kPorts.size()];  // by port index; the audio ports' entries unused
    std::vector<float> input, out1, out2;

    explicit Lv2HarnessOf(double rate = 48000.0, uint32_t maxBlock = 8192)
        : input(maxBlock, 0.0f), out1(maxBlock, 0.0f), out2(maxBlock, 0.0f)
    {
        for (std::size_t p = 0; p < kPorts.size(); ++p)
            controls[p] = kPorts[p].defaultValue;
        handle = descriptor->instantiate(descriptor, rate, "/nowhere", features);
        if (handle == nullptr)
            return;
        connectAudio();
        for (uint32_t p = 0; p < kPorts.size(); ++p)
            if (kPorts[p].isControl())
                descriptor->connect_port(handle, p, &controls[p]);
            else if (kPorts[p].kind == PortKind::AtomIn)
                descriptor->connect_port(handle, p, midi.data());
    }
    ~Lv2HarnessOf()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
    }
    Lv2HarnessOf(const Lv2HarnessOf&) = delete;
    Lv2HarnessOf& operator=(const Lv2HarnessOf&) = delete;

    Plugin& plugin() { return *static_cast<Plugin*>(handle); }
    Engine& engine() { return plugin().engine; }

    void connectAudio()
    {
        descriptor->connect_port(handle, kPorts.index("in"), input.data());
        descriptor->connect_port(handle, kPorts.index("out_mic1"), out1.data());
        descriptor->connect_port(handle, kPorts.index("out_mic2"), out2.data());
    }

    float& control(const char* symbol) { return controls[kPorts.index(symbol)]; }

    void activate() { descriptor->activate(handle); }
    void run(uint32_t frames)
    {
        descriptor->run(handle, frames);
        midi.clear();
    }

    // Sets each (symbol, value) of `settings`.
    template <class Settings>
    void apply(const Settings& settings)
    {
        for (const auto& s : settings)
            control(s.first) = s.second;
    }

    // Plays a whole signal in blocks of `block` frames (the last shorter):
    // `beforeBlock(at)` may change controls or add MIDI events before the
    // block at frame `at`, `afterBlock(at, n)` reads what its n frames left
    // in the outputs and the output controls.
    template <class Before, class After>
    void play(const std::vector<float>& signal, uint32_t block, Before&& beforeBlock, After&& afterBlock)
    {
        for (std::size_t at = 0; at < signal.size(); at += block) {
            beforeBlock(at);
            const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(block, signal.size() - at));
            std::copy(signal.begin() + at, signal.begin() + at + n, input.begin());
            run(n);
            afterBlock(at, n);
        }
    }

    // Renders a whole signal in blocks; returns both outputs.
    void render(const std::vector<float>& signal, std::vector<float>& left, std::vector<float>& right,
                uint32_t block = 256)
    {
        left.assign(signal.size(), 0.0f);
        right.assign(signal.size(), 0.0f);
        play(signal, block, [](std::size_t) {}, [&](std::size_t at, uint32_t n) {
            std::copy(out1.begin(), out1.begin() + n, left.begin() + at);
            std::copy(out2.begin(), out2.begin() + n, right.begin() + at);
        });
    }
};

using ClassicKind = KindOf<ClassicDesign>;
using StudioKind = KindOf<StudioDesign>;
using Lv2Harness = Lv2HarnessOf<ClassicKind>;

// A fixture whose TypeParam is the plug-in, its harness Harness.
template <class Kind>
class EachPlugin : public ::testing::Test {
public:
    using Harness = Lv2HarnessOf<Kind>;
};
