// A fixed render of a plug-in's run for counting instructions:
//   callgrind_render PLUGIN CONFIG [--baseline]
// on the code path that the library picks (plugin/CodePath.h: the variable
// ROTARY_TEST_CODE_PATH names one);
//   callgrind_render --code-paths
// lists the paths the libraries hold, one a line: its name, and "runs" or
// "cannot-run" on this processor.
// Under
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=rotary_measured_blocks
// divide the collected instructions by the frame count it prints. Only the
// measured blocks are collected; the warm-up and the preparation of each
// cycle (the loud noise before a tail, the restart of a motion) are not.
//
// A counter that sees the whole program (qemu's, for a cross build) takes
// the difference to a run with --baseline, which does everything but the
// measured blocks: the same warm-up and the same preparations.

#include <cstdio>
#include <cstring>

#include "bench/BenchHost.h"
#include "plugin/CodePath.h"

extern "C" __attribute__((noinline)) void rotary_measured_blocks(bench::Host* host, uint32_t blocks)
{
    for (uint32_t b = 0; b < blocks; ++b)
        host->runMeasuredBlock();
}

namespace {

template <class Table>
void listNames(const char* what, const Table& table)
{
    std::fprintf(stderr, "unknown %s; one of:", what);
    for (const auto& entry : table)
        std::fprintf(stderr, " %s", entry.name);
    std::fprintf(stderr, "\n");
}

template <class Table>
const auto* find(const Table& table, const char* name)
{
    for (const auto& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return static_cast<decltype(&table[0])>(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--code-paths") == 0) {
        for (CodePath path : kCodePaths)
            std::printf("%s %s\n", codePathName(path), processorRuns(path) ? "runs" : "cannot-run");
        return 0;
    }
    const bool baseline = argc == 4 && std::strcmp(argv[3], "--baseline") == 0;
    if (argc != 3 && !baseline) {
        std::fprintf(stderr, "usage: callgrind_render PLUGIN CONFIG [--baseline] | --code-paths\n");
        return 2;
    }
    const bench::PluginInfo* plugin = find(bench::kPlugins, argv[1]);
    const bench::ConfigInfo* config = find(bench::kConfigs, argv[2]);
    if (plugin == nullptr || config == nullptr) {
        plugin == nullptr ? listNames("plug-in", bench::kPlugins) : listNames("configuration", bench::kConfigs);
        return 2;
    }
    if (!bench::measures(*plugin, config->config)) {
        std::fprintf(stderr, "%s has no configuration %s\n", plugin->name, config->name);
        return 2;
    }
    bench::Host host(config->config, *plugin);
    host.warmUp(200);
    // 400 blocks of 256 frames' length in all: 50 short cycles, or most of
    // one motion cycle.
    const uint32_t scale = bench::kBlock / host.block();
    const uint32_t cycles = host.cycleBlocks() == bench::kCycleBlocks * scale ? 50 : 1;
    const uint32_t blocks = cycles == 1 ? 400 * scale : host.cycleBlocks();
    for (uint32_t i = 0; i < cycles; ++i) {
        host.prepareCycle();
        if (!baseline)
            rotary_measured_blocks(&host, blocks);
    }
    std::printf("%s %s %u\n", plugin->name, config->name, cycles * blocks * host.block());
    return 0;
}
