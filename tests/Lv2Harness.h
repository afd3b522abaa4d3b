/*
 * Stands in for an LV2 host inside the test program: it creates one plug-in instance, connects its
 * ports to buffers it owns and passes activate and run on to the descriptor. A test sets controls,
 * calls activate(), then either fills input and calls run() or hands a whole signal to render().
 * The plug-in works directly on the harness's memory, so that memory must stay in place for as
 * long as the handle is in use.
 */
#pragma once

#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/ParameterTable.h"
#include "plugin/RotaryPlugin.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

// A minimal host: one instance with every port connected to its own storage,
// the controls starting at their defaults.
class Lv2Harness {
public:
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    LV2_Handle handle = nullptr;
    float controls[kParameterCount];
    std::vector<float> input, out1, out2;

    explicit Lv2Harness(double rate = 48000.0, uint32_t maxBlock = 8192)
        : input(maxBlock, 0.0f), out1(maxBlock, 0.0f), out2(maxBlock, 0.0f)
    {
        for (std::size_t r = 0; r < kParameterCount; ++r)
            controls[r] = ParameterTable[r].defaultValue;
        handle = descriptor->instantiate(descriptor, rate, "/nowhere", nullptr);
        // A refused instantiation leaves handle null and nothing connected. A test can check for
        // that, but must not call the other methods then.
        if (handle == nullptr)
            return;
        connectAudio();
        for (uint32_t r = 0; r < kParameterCount; ++r)
            descriptor->connect_port(handle, r + kFirstControlPort, &controls[r]);
    }
    ~Lv2Harness()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
    }
    // A copy would share the handle, so cleanup would run twice, and the ports would still point
    // into the first object.
    Lv2Harness(const Lv2Harness&) = delete;
    Lv2Harness& operator=(const Lv2Harness&) = delete;

    // Works because the plug-in is linked into the same program, so the opaque handle can be cast
    // back to its real type.
    RotaryPlugin& plugin() { return *static_cast<RotaryPlugin*>(handle); }
    RotaryEngine& engine() { return plugin().engine; }

    void connectAudio()
    {
        descriptor->connect_port(handle, kPortInput, input.data());
        descriptor->connect_port(handle, kPortOutput1, out1.data());
        descriptor->connect_port(handle, kPortOutput2, out2.data());
    }

    // Gives access to the connected value itself, so an assignment reaches the plug-in at its next
    // run.
    float& control(const char* name) { return controls[controlRow(name)]; }

    void activate() { descriptor->activate(handle); }
    void run(uint32_t frames) { descriptor->run(handle, frames); }

    // Renders a whole signal in blocks; returns both outputs.
    void render(const std::vector<float>& signal, std::vector<float>& left, std::vector<float>& right,
                uint32_t block = 256)
    {
        left.assign(signal.size(), 0.0f);
        right.assign(signal.size(), 0.0f);
        // The last block is cut to what is left: 1000 samples in blocks of 256 run as 256, 256,
        // 256 and 232. The block size must be at least 1 and no larger than the maxBlock given to
        // the constructor.
        for (std::size_t at = 0; at < signal.size(); at += block) {
            const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(block, signal.size() - at));
            std::copy(signal.begin() + at, signal.begin() + at + n, input.begin());
            run(n);
            std::copy(out1.begin(), out1.begin() + n, left.begin() + at);
            std::copy(out2.begin(), out2.begin() + n, right.begin() + at);
        }
    }
};
