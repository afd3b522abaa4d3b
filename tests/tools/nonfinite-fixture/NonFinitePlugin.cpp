// A plug-in for the renderer's tests that sends what no plug-in should: its
// input on both outputs, with NaN at every 100th sample and an infinity at
// every 101st (of the whole render, counted across blocks).

#include <lv2/core/lv2.h>

#include <cstdint>
#include <limits>
#include <new>

namespace {

struct NonFinite {
    const float* in = nullptr;
    float* out[2] = {nullptr, nullptr};
    uint64_t at = 0;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    return new (std::nothrow) NonFinite();
}

void connect(LV2_Handle h, uint32_t port, void* data)
{
    NonFinite* p = static_cast<NonFinite*>(h);
    if (port == 0)
        p->in = static_cast<const float*>(data);
    else if (port <= 2)
        p->out[port - 1] = static_cast<float*>(data);
}

void run(LV2_Handle h, uint32_t frames)
{
    NonFinite* p = static_cast<NonFinite*>(h);
    for (uint32_t n = 0; n < frames; ++n, ++p->at) {
        float x = p->in[n];
        if (p->at % 100 == 99)
            x = std::numeric_limits<float>::quiet_NaN();
        else if (p->at % 101 == 100)
            x = std::numeric_limits<float>::infinity();
        p->out[0][n] = x;
        p->out[1][n] = x;
    }
}

void cleanup(LV2_Handle h) { delete static_cast<NonFinite*>(h); }

const LV2_Descriptor kDescriptor = {
    "urn:tumbrel:test:nonfinite", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
