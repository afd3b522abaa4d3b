#pragma once

// The LV2 face of every plug-in of the bundle: one descriptor's seven
// operations, written once over the instance type.

#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "plugin/FloatMode.h"
#include "plugin/PluginInstance.h"
#include "plugin/SampleRates.h"

template <class Plugin>
struct Lv2Entry {
    static LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                                  const LV2_Feature* const* features)
    {
        // Only the rates the cabinet is designed for, checked on the host's
        // rate itself, so that the answer does not depend on the rounding
        // mode the host left set; NaN fails both comparisons. The ends of
        // the range are floats, so the narrowing every formula works in
        // stays inside it in any mode.
        if (!(sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate))
            return nullptr;
        // Set-up in round to nearest, whatever mode the host left set.
        const ScopedRoundToNearest nearest;
        const float rate = static_cast<float>(sampleRate);

        Plugin* plugin = nullptr;
        try {
            plugin = new (std::nothrow) Plugin();
            if (plugin == nullptr)
                return nullptr;
            plugin->engine.setSampleRate(rate);
            if constexpr (Plugin::kHasPlayer) {
                plugin->player.setSampleRate(rate, plugin->engine);
                plugin->player.map(features);
            }
        } catch (...) {
            // Allocation of a delay line failed: in the constructor the
            // new-expression has already released the instance; after it,
            // the destructor frees the lines that exist.
            delete plugin;
            return nullptr;
        }
        return plugin;
    }

    static void connectPort(LV2_Handle instance, uint32_t port, void* data)
    {
        static_cast<Plugin*>(instance)->connect(port, data);
    }

    static void activate(LV2_Handle instance)
    {
        const ScopedRoundToNearest nearest;
        Plugin* plugin = static_cast<Plugin*>(instance);
        plugin->controls.forget();
        plugin->controls.apply(plugin->engine);
        plugin->engine.reset();
        if constexpr (Plugin::kHasPlayer)
            plugin->player.activate();
    }

    static void run(LV2_Handle instance, uint32_t sampleCount)
    {
        Plugin* plugin = static_cast<Plugin*>(instance);
        if (plugin->audioIn[0] == nullptr || plugin->audioOut[0] == nullptr || plugin->audioOut[1] == nullptr)
            return;
        const ScopedFlushToZero flushToZero;
        plugin->controls.apply(plugin->engine);
        if constexpr (Plugin::kHasPlayer)
            plugin->player.run(plugin->engine, plugin->audioIn[0], plugin->audioOut[0], plugin->audioOut[1],
                               sampleCount);
        else if (sampleCount != 0)
            plugin->engine.process(plugin->audioIn, plugin->audioOut, static_cast<uint64_t>(sampleCount));
    }

    static void deactivate(LV2_Handle) {}

    static void cleanup(LV2_Handle instance) { delete static_cast<Plugin*>(instance); }

    static const void* extensionData(const char*) { return nullptr; }

    static constexpr LV2_Descriptor descriptor(const char* uri)
    {
        return {uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    }
};
