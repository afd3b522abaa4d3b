// Coverage-guided fuzzing of a plug-in of the bundle through the
// lv2_descriptor of its library: each library has a fuzz target of its own
// (fuzz/CMakeLists.txt), which sets ROTARY_PLUGIN_DESIGN to its design, whose
// instance type lies behind its handles. The scripts are the same for every plug-in, so one
// corpus serves them all. Each input is a script for a host: create
// instances at any sample rate, connect and disconnect any port (also ports
// that do not exist, also one buffer for input and output), write any float
// into the control ports, activate, deactivate and run blocks of 0 to 8192
// samples of any signal. The order
// follows the LV2 rules (run only while active, activate and deactivate in
// turn, cleanup only when inactive), with one extension the plug-in promises:
// a run before the first activate.
//
// After every call the host checks, besides the sanitizers' own checks:
// - the floating-point control register holds exactly the control bits it
//   set before (run leaves even the sticky status flags as they were);
// - while any audio port is disconnected, run wrote into no buffer at all;
// - run never writes a control port, nor the input unless it is an output too;
// - the outputs are finite whenever the block's input was finite and within
//   +-1e6 and the instance has heard nothing louder since its activation
//   (non-finite samples are allowed before: the instance must recover from
//   them by the next block; a finite sample beyond that range may overflow
//   the formulas themselves, which is no fault);
// - both rotor phases stay in [0, 1), and the output controls inside their
//   ranges.
//
// A plug-in with a MIDI input gets a sequence each block, written from the
// script: events at any frame, of any size and type, MIDI bytes of any kind,
// sometimes a sequence size that cuts the last event short, in a buffer of
// exactly the sequence's size, so that a read beyond it is a report. The
// URID map is given, or not.
//
// Rates outside the designed range must be refused, returning null and
// leaking nothing.

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <sanitizer/asan_interface.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plugin/ControlTable.h"
#include "plugin/Designs.h"
#include "plugin/SampleRates.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);
using FuzzedPlugin = PluginOf<ROTARY_PLUGIN_DESIGN>;
constexpr const auto& kPorts = FuzzedPlugin::kPorts;
constexpr uint32_t kPortCount = static_cast<uint32_t>(kPorts.size());

namespace {

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Reads the script from the front; once it is used up every read gives 0.
class Script {
public:
    Script(const uint8_t* data, std::size_t size) : at(data), end(data + size) {}
    bool done() const { return at == end; }
    uint8_t byte() { return at == end ? 0 : *at++; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | static_cast<uint64_t>(u32()) << 32; }
    float rawFloat()
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double rawDouble()
    {
        const uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* at;
    const uint8_t* end;
};

float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const float kInf = std::numeric_limits<float>::infinity();

// Values every kind of control port and audio sample should survive. The NaNs
// are written as bit patterns so that no arithmetic quietens the signalling
// ones on the way.
const float kSpecials[] = {
    fromBits(0x7fc00000u),  // quiet NaN
    fromBits(0xffc00000u),  // negative quiet NaN
    fromBits(0x7fa00000u),  // signalling NaN
    fromBits(0xffa00001u),  // negative signalling NaN
    fromBits(0x7fffffffu),  // NaN, all payload bits
    kInf,
    -kInf,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    3e38f,
    1.5e38f,
    -1e30f,
    1e6f,
    -1e6f,
    std::nextafter(1e6f, kInf),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    fromBits(0x007fffffu),  // largest subnormal
    std::numeric_limits<float>::min(),
    0.0f,
    -0.0f,
    0.5f,
    std::nextafter(0.5f, 1.0f),
    1.0f,
    -1.0f,
    1.5f,
    -12345.0f,
};
constexpr std::size_t kSpecialCount = sizeof kSpecials / sizeof kSpecials[0];

const double kRates[] = {
    8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 44100.7,
    1e6, 1536000.0, 7999.9999999,  // odd, or the ends of the range
    1.0, 3.0, 100.0, 4445.0, 7999.99, 1536000.25, 2e7,  // just outside the range, or far
    0.0, -0.0, -48000.0, std::nan(""), -std::nan(""), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e-50, std::numeric_limits<double>::denorm_min(),
    2e17, 1e18, 3.5e38, 1e300,  // too large for the lines, or for a float
};
constexpr std::size_t kRateCount = sizeof kRates / sizeof kRates[0];

const uint32_t kBlockSizes[] = {0, 1, 2, 3, 4, 7, 16, 31, 32, 64, 100, 128, 256, 511, 512, 1024, 2048, 4096, 8191, 8192};

// An MXCSR value a host might leave: any rounding mode, flush-to-zero and
// denormals-are-zero on or off, any sticky flags; the exceptions stay masked
// as every host keeps them.
unsigned int callerMxcsr(Script& s)
{
    const uint8_t b = s.byte();
    unsigned int csr = 0x1f80u;          // all exceptions masked, round to nearest
    csr |= (b & 0x3u) << 13;             // rounding
    csr |= (b & 0x4u) ? 0x8000u : 0u;    // FTZ
    csr |= (b & 0x8u) ? 0x0040u : 0u;    // DAZ
    csr |= (b >> 4) & 0x3u;              // some exception flags
    csr |= (b & 0x40u) ? 0x20u : 0u;     // precision flag
    return csr;
}

// Restores a plain mode for the host's own checks and returns what the plug-in
// left.
unsigned int takeMxcsr()
{
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(0x1f80u);
    return after;
}

struct AudioBuffer {
    std::unique_ptr<float[]> data;
    uint32_t size = 0;
};

// Where a port points, as the host knows it: one of the three audio buffers
// (any audio port may point at any of them) or a control cell.
enum class Target : uint8_t { None, Audio0, Audio1, Audio2, Control, Output, Midi };

// A small URID map of the few URIs a plug-in asks for.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    static const char* const known[] = {LV2_ATOM__Sequence, LV2_ATOM__frameTime, LV2_MIDI__MidiEvent,
                                        LV2_ATOM__beatTime, LV2_ATOM__Int};
    for (std::size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (std::strcmp(uri, known[i]) == 0)
            return static_cast<LV2_URID>(i + 1);
    return 100;
}
LV2_URID_Map uridMap{nullptr, mapUri};
const LV2_Feature mapFeature{LV2_URID__map, &uridMap};

// Control cells: more than there are controls, so that several ports can
// share one and a cell can be written that no port reads.
constexpr uint32_t kCells = 32;
static_assert(kCells > kPorts.count(PortKind::ControlIn));
// Audio buffers: as many as there are audio ports.
constexpr int kBuffers = kFirstCabinetControl;

class Instance {
public:
    LV2_Handle handle = nullptr;
    bool active = false;
    bool everActivated = false;
    bool loud = false;  // heard a finite sample beyond 1e6 since activation
    AudioBuffer buffers[kBuffers];
    Target targets[kPortCount] = {};
    float cells[kCells] = {};
    float outputs[kPortCount] = {};  // output controls, by port
    std::unique_ptr<uint8_t[]> midi;  // the MIDI input's sequence, exactly its size
};

class Host {
public:
    explicit Host(Script& script) : s(script)
    {
        // Pointers handed for ports that do not exist: any access through
        // them is a sanitizer report.
        ASAN_POISON_MEMORY_REGION(trap, sizeof trap);
    }
    ~Host()
    {
        for (Instance& i : instances)
            destroy(i);
        ASAN_UNPOISON_MEMORY_REGION(trap, sizeof trap);
    }

    void play()
    {
        for (int step = 0; step < 256 && !s.done(); ++step) {
            Instance& inst = instances[s.byte() & 1];
            switch (s.byte() % 10) {
            case 0: create(inst); break;
            case 1: destroy(inst); break;
            case 2:
            case 3: connect(inst); break;
            case 4: setControl(inst); break;
            case 5: activate(inst); break;
            case 6: deactivate(inst); break;
            case 7:
            case 8: run(inst); break;
            case 9: queryDescriptor(); break;
            }
        }
    }

private:
    Script& s;
    const LV2_Descriptor* d = lv2_descriptor(0);
    Instance instances[2];
    alignas(64) float trap[16];
    long samplesRun = 0;

    // Bits 0-5 of MXCSR are sticky status flags, not control: arithmetic
    // raises them (any set-up's exp() raises "inexact"), so a call may add
    // flags but not clear the caller's. Every control bit must be the
    // caller's. run restores the whole register, flags included.
    template <typename Call>
    void checkedCall(Call call, bool exact = false)
    {
        const unsigned int mode = callerMxcsr(s);
        _mm_setcsr(mode);
        call();
        const unsigned int after = takeMxcsr();
        CHECK((after & ~0x3fu) == (mode & ~0x3fu));
        CHECK((after & mode) == mode);
        CHECK(!exact || after == mode);
    }

    double chooseRate()
    {
        const uint8_t b = s.byte();
        if (b < 160)
            return kRates[b % kRateCount];
        // Finite raw rates fold into [0, 2 MHz): most land inside the range
        // at odd values, some just outside it.
        const double r = s.rawDouble();
        return std::isfinite(r) ? std::fmod(std::fabs(r), 2e6) : r;
    }

    void create(Instance& inst)
    {
        if (inst.handle != nullptr)
            return;
        const double rate = chooseRate();
        const LV2_Feature* none[] = {nullptr};
        const LV2_Feature* mapped[] = {&mapFeature, nullptr};
        const uint8_t features = s.byte() % 3;
        LV2_Handle h = nullptr;
        checkedCall([&] {
            h = d->instantiate(d, rate, "/bundle/", features == 0 ? nullptr : features == 1 ? none : mapped);
        });
        // The range holds for the host's rate as it is, whatever the
        // caller's rounding mode.
        if (!(rate >= kLowestSampleRate && rate <= kHighestSampleRate)) {
            CHECK(h == nullptr);
            return;
        }
        CHECK(h != nullptr);
        inst = Instance{};
        inst.handle = h;
        // A fresh host connects everything, controls at their defaults.
        for (int b = 0; b < kBuffers; ++b)
            resize(inst.buffers[b], 256);
        for (uint32_t p = kFirstCabinetControl; p < kPortCount; ++p)
            inst.cells[(p - kFirstCabinetControl) % kCells] = kPorts[p].defaultValue;
        for (uint32_t p = 0; p < kPortCount; ++p) {
            if (p < kFirstCabinetControl)
                point(inst, p, static_cast<Target>(static_cast<int>(Target::Audio0) + p), 0);
            else
                point(inst, p, kindTarget(p), static_cast<uint8_t>(p - kFirstCabinetControl));
        }
    }

    void destroy(Instance& inst)
    {
        if (inst.handle == nullptr)
            return;
        if (inst.active)
            checkedCall([&] { d->deactivate(inst.handle); });
        checkedCall([&] { d->cleanup(inst.handle); });
        inst = Instance{};
    }

    static void resize(AudioBuffer& b, uint32_t size)
    {
        // Exactly the block's length: one sample too far is a sanitizer report.
        b.data.reset(new float[size]);
        b.size = size;
    }

    // Where a port of this kind points when connected.
    static Target kindTarget(uint32_t port)
    {
        switch (kPorts[port].kind) {
        case PortKind::ControlOut: return Target::Output;
        case PortKind::AtomIn: return Target::Midi;
        default: return Target::Control;
        }
    }

    void* address(Instance& inst, Target t, uint8_t cell, uint32_t port)
    {
        switch (t) {
        case Target::None: return nullptr;
        case Target::Audio0:
        case Target::Audio1:
        case Target::Audio2: return inst.buffers[static_cast<int>(t) - static_cast<int>(Target::Audio0)].data.get();
        case Target::Control: return &inst.cells[cell % kCells];
        case Target::Output: return &inst.outputs[port];
        case Target::Midi: return inst.midi.get();
        }
        return nullptr;
    }

    void point(Instance& inst, uint32_t port, Target t, uint8_t cell)
    {
        inst.targets[port] = t;
        void* where = address(inst, t, cell, port);
        checkedCall([&] { d->connect_port(inst.handle, port, where); });
    }

    void connect(Instance& inst)
    {
        if (inst.handle == nullptr)
            return;
        const uint8_t what = s.byte();
        if (what >= 240) {
            // A port the plug-in does not have, pointing at poisoned memory.
            // Just past the last port, around the next powers of two, and far off.
            static const uint32_t missing[] = {kPortCount,      kPortCount + 1, kPortCount + 3, kPortCount + 4,
                                               kPortCount + 36, 255,            256,            1000,
                                               65535,           0x80000000u,    0xffffffffu};
            static_assert(kPortCount + 36 < 255);
            constexpr std::size_t kMissing = sizeof missing / sizeof missing[0];
            const uint32_t port = (what & 1) ? missing[s.byte() % kMissing] : kPortCount + s.u32() % (0xffffffffu - kPortCount);
            void* where = (what & 2) ? nullptr : static_cast<void*>(trap);
            checkedCall([&] { d->connect_port(inst.handle, port, where); });
            return;
        }
        const uint32_t port = what % kPortCount;
        const uint8_t how = s.byte();
        if (port < kFirstCabinetControl) {
            // Any audio port to any of the three buffers, or to nothing: the
            // input buffer as an output, both outputs on one buffer.
            const Target t = (how & 3) == 3 ? Target::None : static_cast<Target>(static_cast<int>(Target::Audio0) + (how & 3));
            point(inst, port, t, 0);
        } else {
            point(inst, port, how >= 224 ? Target::None : kindTarget(port), static_cast<uint8_t>(how % kCells));
        }
    }

    float controlValue(uint32_t row)
    {
        const PortSpec& r = ports::kCabinet[row % kCabinetControls];
        const uint8_t kind = s.byte();
        switch (kind % 8) {
        case 0: return kSpecials[s.byte() % kSpecialCount];
        case 1: return r.minimum;
        case 2: return r.maximum;
        case 3: return (kind & 8) ? std::nextafter(r.minimum, -kInf) : std::nextafter(r.maximum, kInf);
        case 4: return r.defaultValue;
        case 5: return s.rawFloat();
        default: {
            const float t = static_cast<float>(s.u16()) / 65535.0f;
            return r.minimum + t * (r.maximum - r.minimum);
        }
        }
    }

    void setControl(Instance& inst)
    {
        const uint8_t cell = static_cast<uint8_t>(s.byte() % kCells);
        inst.cells[cell] = controlValue(cell);
    }

    void activate(Instance& inst)
    {
        if (inst.handle == nullptr || inst.active)
            return;
        const std::vector<float> cellsBefore(inst.cells, inst.cells + kCells);
        checkedCall([&] { d->activate(inst.handle); });
        CHECK(std::memcmp(cellsBefore.data(), inst.cells, sizeof inst.cells) == 0);
        inst.active = true;
        inst.everActivated = true;
        inst.loud = false;
    }

    void deactivate(Instance& inst)
    {
        if (inst.handle == nullptr || !inst.active)
            return;
        checkedCall([&] { d->deactivate(inst.handle); });
        inst.active = false;
    }

    void queryDescriptor()
    {
        const uint32_t index = s.byte() < 128 ? 0 : s.u32();
        const LV2_Descriptor* got = nullptr;
        checkedCall([&] { got = lv2_descriptor(index); });
        CHECK(index == 0 ? got == d : got == nullptr);
        const char* uris[] = {"", "http://lv2plug.in/ns/ext/state#interface", d->URI};
        const char* uri = uris[s.byte() % 3];
        const void* data = &got;
        checkedCall([&] { data = d->extension_data(uri); });
        CHECK(data == nullptr);
    }

    uint32_t chooseBlock()
    {
        const uint8_t b = s.byte();
        if (b < 200)
            return kBlockSizes[b % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
        return s.u16() % 8193u;
    }

    // The block's input: a tone, silence, a constant or values straight from
    // the script, with a few special values set into it.
    void fill(float* x, uint32_t n)
    {
        const uint8_t kind = s.byte();
        const float amplitudes[] = {0.5f, 1.0f, 1e-3f, 1e6f, 1e-30f, 2e6f};
        const float amplitude = amplitudes[(kind >> 3) % 6];
        switch (kind & 7) {
        case 0: std::fill(x, x + n, 0.0f); break;
        case 1: std::fill(x, x + n, kSpecials[s.byte() % kSpecialCount]); break;
        case 2:
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t v = s.byte();
                x[i] = v < kSpecialCount ? kSpecials[v] : static_cast<float>(v - 128) * (amplitude / 128.0f);
            }
            break;
        default: {
            const float w = 0.001f + static_cast<float>(s.byte()) * 0.01f;
            for (uint32_t i = 0; i < n; ++i)
                x[i] = amplitude * std::sin(w * static_cast<float>(samplesRun + i));
        }
        }
        for (int k = s.byte() % 4; k > 0 && n > 0; --k)
            x[s.u16() % n] = (s.byte() & 1) ? kSpecials[s.byte() % kSpecialCount] : s.rawFloat();
    }

    // The block's MIDI sequence, from the script, in a buffer of exactly the
    // size it declares; reconnected, as the buffer moves.
    void fillMidi(Instance& inst, uint32_t n)
    {
        uint8_t body[512];
        std::size_t size = sizeof(LV2_Atom_Sequence_Body);
        LV2_Atom_Sequence_Body head{s.byte() < 240 ? 0u : mapUri(nullptr, LV2_ATOM__beatTime), 0};
        std::memcpy(body, &head, sizeof head);
        for (int events = s.byte() % 8; events > 0; --events) {
            const uint8_t how = s.byte();
            LV2_Atom_Event e{};
            e.time.frames = how < 200 ? static_cast<int64_t>(n ? s.u16() % (n + 1) : 0) : static_cast<int64_t>(s.u64());
            e.body.type = how % 16 == 0 ? mapUri(nullptr, LV2_ATOM__Int) : mapUri(nullptr, LV2_MIDI__MidiEvent);
            const uint32_t bytes = how % 32 == 1 ? s.u32() : s.byte() % 7;
            e.body.size = bytes;
            const std::size_t stored = std::min<std::size_t>(bytes, 6);
            const std::size_t padded = (stored + 7) & ~std::size_t{7};
            if (size + sizeof e + padded > sizeof body)
                break;
            std::memcpy(body + size, &e, sizeof e);
            uint8_t* data = body + size + sizeof e;
            std::memset(data, 0, padded);
            for (std::size_t i = 0; i < stored; ++i)
                data[i] = i == 0 && s.byte() < 200 ? static_cast<uint8_t>(0xb0 | (s.byte() & 0x0f)) : s.byte();
            size += sizeof e + padded;
        }
        // Sometimes the sequence ends before the last event's bytes do.
        if (s.byte() >= 224 && size > sizeof(LV2_Atom_Sequence_Body))
            size -= s.byte() % 8;
        LV2_Atom atom{static_cast<uint32_t>(size),
                      s.byte() < 250 ? mapUri(nullptr, LV2_ATOM__Sequence) : mapUri(nullptr, LV2_ATOM__Int)};
        inst.midi.reset(new uint8_t[sizeof atom + size]);
        std::memcpy(inst.midi.get(), &atom, sizeof atom);
        std::memcpy(inst.midi.get() + sizeof atom, body, size);
        for (uint32_t p = 0; p < kPortCount; ++p)
            if (inst.targets[p] == Target::Midi)
                point(inst, p, Target::Midi, 0);
    }

    void run(Instance& inst)
    {
        if (inst.handle == nullptr || (!inst.active && inst.everActivated))
            return;
        if (samplesRun > 200000)  // keeps each input quick
            return;
        const uint32_t n = chooseBlock();
        samplesRun += n;

        // The host sizes its buffers for the block and reconnects what moved.
        for (int b = 0; b < kBuffers; ++b) {
            if (inst.buffers[b].size == n)
                continue;
            resize(inst.buffers[b], n);
            for (uint32_t p = 0; p < kFirstCabinetControl; ++p)
                if (inst.targets[p] == static_cast<Target>(static_cast<int>(Target::Audio0) + b))
                    point(inst, p, inst.targets[p], 0);
        }
        const int inBuffer = static_cast<int>(inst.targets[kCabinetPorts.index("in")]) - static_cast<int>(Target::Audio0);
        for (int b = 0; b < kBuffers; ++b) {
            if (b == inBuffer)
                fill(inst.buffers[b].data.get(), n);
            else
                std::fill(inst.buffers[b].data.get(), inst.buffers[b].data.get() + n, fromBits(0x7fc0deadu));
        }

        std::vector<float> before[kBuffers];
        for (int b = 0; b < kBuffers; ++b)
            before[b].assign(inst.buffers[b].data.get(), inst.buffers[b].data.get() + n);
        const std::vector<float> cellsBefore(inst.cells, inst.cells + kCells);
        bool sane = true;
        if (inBuffer >= 0)
            for (float v : before[inBuffer]) {
                if (std::isfinite(v) && std::fabs(v) > 1e6f)
                    inst.loud = true;
                sane = sane && std::isfinite(v) && std::fabs(v) <= 1e6f;
            }

        if constexpr (kPorts.count(PortKind::AtomIn) > 0)
            fillMidi(inst, n);

        checkedCall([&] { d->run(inst.handle, n); }, true);

        CHECK(std::memcmp(cellsBefore.data(), inst.cells, sizeof inst.cells) == 0);
        const bool connected = inst.targets[kCabinetPorts.index("in")] != Target::None && inst.targets[kCabinetPorts.index("out_mic1")] != Target::None &&
                               inst.targets[kCabinetPorts.index("out_mic2")] != Target::None;
        for (int b = 0; b < kBuffers; ++b) {
            const Target t = static_cast<Target>(static_cast<int>(Target::Audio0) + b);
            const bool written = connected && (inst.targets[kCabinetPorts.index("out_mic1")] == t || inst.targets[kCabinetPorts.index("out_mic2")] == t);
            if (!written)
                CHECK(n == 0 || std::memcmp(before[b].data(), inst.buffers[b].data.get(), n * sizeof(float)) == 0);
            else if (sane && !inst.loud)
                for (uint32_t i = 0; i < n; ++i)
                    CHECK(std::isfinite(inst.buffers[b].data[i]));
        }
        const auto& e = static_cast<FuzzedPlugin*>(inst.handle)->engine;
        CHECK(e.hornRotor.phase() >= 0.0 && e.hornRotor.phase() < 1.0);
        CHECK(e.drumRotor.phase() >= 0.0 && e.drumRotor.phase() < 1.0);
        for (uint32_t p = 0; p < kPortCount; ++p)
            if (kPorts[p].kind == PortKind::ControlOut && inst.targets[p] == Target::Output)
                CHECK(inst.outputs[p] >= kPorts[p].minimum && inst.outputs[p] <= kPorts[p].maximum);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Script script(data, size);
    Host host(script);
    host.play();
    return 0;
}
