// A fixed render of the plug-in's run for counting instructions: run it under
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=rotary_measured_blocks
// and divide the collected instructions by the frame count it prints. Only
// the measured blocks are collected; the warm-up and the preparation of each
// cycle (the loud noise before a tail, the restart of a motion) are not.

#include <cstdio>
#include <cstring>

#include "bench/BenchHost.h"

extern "C" __attribute__((noinline)) void rotary_measured_blocks(bench::Host* host, uint32_t blocks)
{
    for (uint32_t b = 0; b < blocks; ++b)
        host->runMeasuredBlock();
}

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "defaults";
    for (const bench::ConfigInfo& c : bench::kConfigs) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        bench::Host host(c.config);
        host.warmUp(200);
        // 400 blocks in all: 50 short cycles, or most of one motion cycle.
        const uint32_t cycles = host.cycleBlocks() == bench::kCycleBlocks ? 50 : 1;
        const uint32_t blocks = cycles == 1 ? 400 : host.cycleBlocks();
        for (uint32_t i = 0; i < cycles; ++i) {
            host.prepareCycle();
            rotary_measured_blocks(&host, blocks);
        }
        std::printf("%s %u\n", name, cycles * blocks * bench::kBlock);
        return 0;
    }
    std::fprintf(stderr, "unknown configuration %s; one of:", name);
    for (const bench::ConfigInfo& c : bench::kConfigs)
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 1;
}
