// The cost of a plug-in's instance, instantiate and cleanup at 48 kHz,
// through the built shared library:
//   instance_bench PLUGIN
// prints
//   PLUGIN INSTANCES BYTES ALLOCATIONS NS FIRST_NS
// the heap bytes and allocations each instance after the first asks for
// (the interposed allocation functions of the real-time tests take the place
// of the C library's for the plug-in too, and count), its time (the fastest of several batches),
// and the first instance's time, which builds whatever the process shares.
// Under
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=rotary_measured_instances
// divide the collected instructions by INSTANCES; with
// --toggle-collect=rotary_first_instance they are the first instance's.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "bench/BenchHost.h"
#include "tests/support/RealtimeInterpose.h"

namespace {

constexpr uint32_t kInstances = 16;
constexpr int kBatches = 20;

void instance(const LV2_Descriptor* descriptor)
{
    LV2_Handle handle = descriptor->instantiate(descriptor, bench::kRate, "", nullptr);
    if (handle == nullptr)
        bench::fail("instantiate failed");
    descriptor->cleanup(handle);
}

void instances(const LV2_Descriptor* descriptor, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        instance(descriptor);
}

double nanoseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::nano>(d).count();
}

}  // namespace

extern "C" {

__attribute__((noipa)) void rotary_first_instance(const LV2_Descriptor* descriptor) { instance(descriptor); }

// Called once: the timed batches below run the same instances uncounted.
__attribute__((noipa)) void rotary_measured_instances(const LV2_Descriptor* descriptor, uint32_t count)
{
    instances(descriptor, count);
}

}  // extern "C"

int main(int argc, char** argv)
{
    const bench::PluginInfo* plugin = nullptr;
    for (const bench::PluginInfo& p : bench::kPlugins)
        if (argc == 2 && std::strcmp(p.name, argv[1]) == 0)
            plugin = &p;
    if (plugin == nullptr) {
        std::fprintf(stderr, "usage: instance_bench PLUGIN; one of:");
        for (const bench::PluginInfo& p : bench::kPlugins)
            std::fprintf(stderr, " %s", p.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const LV2_Descriptor* descriptor = bench::loadDescriptor(*plugin);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point first = Clock::now();
    rotary_first_instance(descriptor);
    const double firstNs = nanoseconds(Clock::now() - first);

    countForbiddenCalls(true);
    rotary_measured_instances(descriptor, kInstances);
    countForbiddenCalls(false);
    const std::size_t bytes = allocatedBytes();
    const auto allocations = static_cast<std::size_t>(forbiddenCalls(Forbidden::Allocate));

    double fastest = 0.0;
    for (int b = 0; b < kBatches; ++b) {
        const Clock::time_point start = Clock::now();
        instances(descriptor, kInstances);
        const double ns = nanoseconds(Clock::now() - start) / kInstances;
        fastest = b == 0 || ns < fastest ? ns : fastest;
    }
    std::printf("%s %u %zu %zu %.0f %.0f\n", plugin->name, kInstances, bytes / kInstances, allocations / kInstances,
                fastest, firstNs);
    return 0;
}
