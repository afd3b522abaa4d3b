// Time of each plug-in's run, per configuration (run/PLUGIN/CONFIG): 256-frame
// blocks at 48 kHz through the built shared library. Reports nanoseconds per
// sample and the real-time factor (seconds of audio rendered per second of
// one core).

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchHost.h"

namespace {

void runConfig(benchmark::State& state, bench::Config config, const bench::PluginInfo& plugin)
{
    bench::Host host(config, plugin);
    host.warmUp(200);
    const uint32_t blocks = host.cycleBlocks();
    for (auto _ : state) {
        host.prepareCycle();
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b)
            host.runMeasuredBlock();
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    const double samples = static_cast<double>(state.iterations()) * blocks * host.block();
    // Rates over the measured time: inverted, samples * 1e-9 per second
    // gives nanoseconds per sample.
    state.counters["ns/sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["xRealTime"] = benchmark::Counter(samples / bench::kRate, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // The plug-ins side by side in each configuration. The steady-noise
    // counterparts of the tails are run/PLUGIN/defaults and run/PLUGIN/fast.
    for (const bench::ConfigInfo& c : bench::kConfigs)
        for (const bench::PluginInfo& p : bench::kPlugins)
            if (bench::measures(p, c.config))
                benchmark::RegisterBenchmark((std::string("run/") + p.name + "/" + c.name).c_str(),
                                             [config = c.config, &p](benchmark::State& s) { runConfig(s, config, p); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
