#pragma once

// A minimal LV2 host for measurements: loads one of the bundle's built
// shared libraries with dlopen, exactly as a host does, and runs its plug-in
// in 256-frame blocks (16 in one configuration) at 48 kHz in one of the
// measured configurations.

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/ControlTable.h"
#include "plugin/Identity.h"
#include "tests/support/Noise.h"

namespace bench {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kSmallBlock = 16;

// The bundle's plug-ins, each the only one in its library, with their ports:
// the cabinet's, which every plug-in has, and its own.
struct PluginInfo {
    const char* name;
    const char* library;
    const PortSpec* ports;
    std::size_t portCount;

    bool has(const char* symbol) const
    {
        for (std::size_t p = 0; p < portCount; ++p)
            if (ports[p].symbol == symbol)
                return true;
        return false;
    }
};

#define ROTARY_BENCH_PLUGIN(design, ports, id, nick, uri, name, label, library, summary) \
    PluginInfo { nick, ROTARY_BUNDLE_DIR "/" library, ports.begin(), ports.size() }
constexpr PluginInfo kPlugins[] = {ROTARY_PLUGIN_LIST(ROTARY_BENCH_PLUGIN, ROTARY_COMMA)};
#undef ROTARY_BENCH_PLUGIN

// What a configuration feeds the plug-in and how it keeps the rotors in the
// state it measures.
enum class Config {
    Defaults,     // every control at its default, steady noise
    Fast,         // every feature on: speed Fast, doppler 0.75, reflections and angle filter
    Parking,      // both rotors parking from Fast with the longest brake times
    Ramp,         // both rotors ramping from Slow to Fast, blended curve
    TailDefaults, // silence right after loud noise, defaults
    TailFast,     // silence right after loud noise, the Fast configuration
    Drive,        // the defaults with the amplifier at full drive (plug-ins with a drive control)
    Bypassed,     // the defaults with the host's bypass on (enabled off), where the plug-in has one
    SmallBlocks,  // the defaults in 16-frame blocks: what every run costs besides its frames
    AutomationMic,    // the defaults with the microphone angle moved on every block, as by a host's automation
    AutomationDepth,  // the defaults with the horn depth moved on every block
};

struct ConfigInfo {
    Config config;
    const char* name;
};

constexpr ConfigInfo kConfigs[] = {
    {Config::Defaults, "defaults"}, {Config::Fast, "fast"},
    {Config::Parking, "parking"},   {Config::Ramp, "ramp"},
    {Config::TailDefaults, "tail-defaults"}, {Config::TailFast, "tail-fast"},
    {Config::Drive, "drive"},
    {Config::Bypassed, "bypassed"},
    {Config::SmallBlocks, "defaults-16"},
    {Config::AutomationMic, "automation-mic"},
    {Config::AutomationDepth, "automation-depth"},
};

// Whether a plug-in can be measured in a configuration.
inline bool measures(const PluginInfo& plugin, Config config)
{
    return (config != Config::Drive || plugin.has("drive")) && (config != Config::Bypassed || plugin.has("enabled"));
}

// Blocks per cycle: a cycle restarts the motion (parking, ramp) or, for the
// tails, plays loud noise before the measured silence. Each measured cycle is
// long enough that the rotors stay in the measured state throughout.
constexpr uint32_t kCycleBlocks = 8;
constexpr uint32_t kMotionCycleBlocks = 600;  // 3.2 s, inside the 4 s ramp and the 6 s parking run

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "bench host: %s\n", what);
    std::exit(2);
}

// The plug-in's descriptor from its library, loaded as a host loads it. The
// library stays loaded: a profiler resolves its lines at exit.
inline const LV2_Descriptor* loadDescriptor(const PluginInfo& plugin)
{
    void* library = dlopen(plugin.library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail(dlerror());
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const Entry entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry == nullptr ? nullptr : entry(0);
    if (descriptor == nullptr)
        fail("no lv2_descriptor");
    return descriptor;
}

class Host {
public:
    Host(Config config, const PluginInfo& plugin)
        : config_(config), block_(config == Config::SmallBlocks ? kSmallBlock : kBlock), plugin_(plugin),
          controls_(plugin.portCount), input_(kBlock), out1_(kBlock), out2_(kBlock), noise_(kNoiseBlocks * kBlock)
    {
        descriptor_ = loadDescriptor(plugin);
        handle_ = descriptor_->instantiate(descriptor_, kRate, "", nullptr);
        if (handle_ == nullptr)
            fail("instantiate failed");
        // Every control, outputs too; a MIDI input stays unconnected, as it
        // may.
        for (uint32_t p = 0; p < plugin.portCount; ++p)
            if (plugin.ports[p].isControl()) {
                controls_[p] = plugin.ports[p].defaultValue;
                descriptor_->connect_port(handle_, p, &controls_[p]);
            }
        // The host's bypass, where the plug-in has one (the others are
        // bypassed by their host, which then does not run them).
        if (config_ == Config::Bypassed)
            set("enabled", 0.0f);
        descriptor_->connect_port(handle_, kCabinetPorts.index("in"), input_.data());
        descriptor_->connect_port(handle_, kCabinetPorts.index("out_mic1"), out1_.data());
        descriptor_->connect_port(handle_, kCabinetPorts.index("out_mic2"), out2_.data());
        Noise noise(0x2545f491u);
        for (float& x : noise_)
            x = noise.bipolar() * 0.5f;
        if (config_ == Config::Fast || config_ == Config::TailFast) {
            set("speed", 2.0f);
            set("doppler", 0.75f);
            set("reflections", 1.0f);
            set("angleFilter", 1.0f);
        }
        if (config_ == Config::Parking) {
            set("stopMode", 1.0f);
            set("hornBrake", 6.0f);
            set("drumBrake", 20.0f);
        }
        if (config_ == Config::Ramp) {
            set("rampCurve", 0.5f);
            set("hornAccel", 6.0f);
            set("drumAccel", 20.0f);
        }
        if (config_ == Config::Drive)
            set("drive", kStudioPorts[kStudioPorts.index("drive")].maximum);
        if (config_ == Config::AutomationMic)
            automate("micAngle");
        if (config_ == Config::AutomationDepth)
            automate("hornDepth");
        descriptor_->activate(handle_);
        restart();
    }

    ~Host()
    {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Frames per block.
    uint32_t block() const { return block_; }

    // Blocks measured per cycle: as many frames in small blocks as in
    // 256-frame ones.
    uint32_t cycleBlocks() const { return (isMotion() ? kMotionCycleBlocks : kCycleBlocks) * (kBlock / block_); }

    // Called between measured cycles (untimed): restarts the motion or plays
    // the loud noise before a tail.
    void prepareCycle()
    {
        if (isMotion()) {
            restart();
        } else if (isTail()) {
            for (uint32_t b = 0; b < cycleBlocks(); ++b)
                runBlock(true);
        }
    }

    // One block of the measured kind.
    void runMeasuredBlock() { runBlock(!isTail()); }

    // Blocks of 256 frames' length until unprepared state has passed:
    // glides settled, tails filled.
    void warmUp(uint32_t blocks)
    {
        for (uint32_t b = 0; b < blocks * (kBlock / block_); ++b)
            runBlock(true);
    }

    const LV2_Descriptor* descriptor() const { return descriptor_; }
    LV2_Handle handle() const { return handle_; }
    float* input() { return input_.data(); }

    void runBlock(bool loud)
    {
        if (loud)
            std::memcpy(input_.data(), noise_.data() + (noiseBlock_++ % (noise_.size() / block_)) * block_,
                        block_ * sizeof(float));
        else
            std::memset(input_.data(), 0, block_ * sizeof(float));
        if (automated_ != nullptr)
            *automated_ = automation_[automatedBlock_++ % 2];
        descriptor_->run(handle_, block_);
    }

    void set(const char* name, float value)
    {
        for (uint32_t p = 0; p < plugin_.portCount; ++p)
            if (plugin_.ports[p].kind == PortKind::ControlIn && plugin_.ports[p].symbol == name) {
                controls_[p] = value;
                return;
            }
        fail(name);
    }

private:
    static constexpr uint32_t kNoiseBlocks = 64;

    // An automation lane that jumps between a quarter and three quarters of
    // the control's range on every block: its glide never comes to rest.
    // The port is found once, so that the measured blocks only store to it.
    void automate(const char* name)
    {
        for (uint32_t p = 0; p < plugin_.portCount; ++p)
            if (plugin_.ports[p].kind == PortKind::ControlIn && plugin_.ports[p].symbol == name) {
                const float low = plugin_.ports[p].minimum;
                const float span = plugin_.ports[p].maximum - low;
                automation_[0] = low + 0.25f * span;
                automation_[1] = low + 0.75f * span;
                automated_ = &controls_[p];
                return;
            }
        fail(name);
    }

    bool isMotion() const { return config_ == Config::Parking || config_ == Config::Ramp; }
    bool isTail() const { return config_ == Config::TailDefaults || config_ == Config::TailFast; }

    // Parking: activate in Fast (both rotors at full speed), then request
    // Stop. Ramp: activate in Slow, then request Fast.
    void restart()
    {
        if (config_ == Config::Parking) {
            set("speed", 2.0f);
            descriptor_->activate(handle_);
            set("speed", 0.0f);
        } else if (config_ == Config::Ramp) {
            set("speed", 1.0f);
            descriptor_->activate(handle_);
            set("speed", 2.0f);
        }
    }

    Config config_;
    uint32_t block_;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    PluginInfo plugin_;
    std::vector<float> controls_;  // by port index
    std::vector<float> input_, out1_, out2_, noise_;
    uint64_t noiseBlock_ = 0;
    float* automated_ = nullptr;  // the automated control's port value, if any
    float automation_[2] = {0.0f, 0.0f};
    uint64_t automatedBlock_ = 0;
};

}  // namespace bench
