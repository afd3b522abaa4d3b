// Cost of each component's per-sample step, 256 steps per iteration, at
// 48 kHz. Items are steps: the time per item is the time per sample.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dsp/Crossover.h"
#include "dsp/DelayLine.h"
#include "dsp/DrumVoice.h"
#include "dsp/HornVoice.h"
#include "dsp/Rotor.h"

namespace {

constexpr int kSteps = 256;

const std::vector<float>& noise()
{
    static const std::vector<float> x = [] {
        std::vector<float> v(kSteps);
        uint32_t s = 0x9e3779b9u;
        for (float& y : v) {
            s = s * 1664525u + 1013904223u;
            y = static_cast<float>(static_cast<int32_t>(s)) * (0.5f / 2147483648.0f);
        }
        return v;
    }();
    return x;
}

void finish(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSteps); }

void crossoverTick(benchmark::State& state)
{
    Crossover c;
    const std::vector<float>& x = noise();
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            const Bands b = c.tick(x[n]);
            benchmark::DoNotOptimize(b);
        }
    }
    finish(state);
}
BENCHMARK(crossoverTick);

// 0: at the slow speed; 1: ramping to Fast with a blended curve;
// 2: parking from Fast. The motion restarts before it can end.
void rotorTick(benchmark::State& state)
{
    Rotor r;
    r.setAccelTime(20.0);
    r.setBrakeTime(20.0);
    r.setStopMode(true);
    r.setRampCurve(state.range(0) == 1 ? 0.5 : 0.0);
    auto restart = [&] {
        r.requestMode(state.range(0) == 2 ? RotorMode::Fast : RotorMode::Slow);
        r.reset();
        r.requestMode(state.range(0) == 0 ? RotorMode::Slow : state.range(0) == 1 ? RotorMode::Fast : RotorMode::Stop);
    };
    restart();
    int64_t i = 0;
    for (auto _ : state) {
        if (++i % 1024 == 0)
            restart();
        for (int n = 0; n < kSteps; ++n) {
            r.tick();
            benchmark::DoNotOptimize(r.phase);
        }
    }
    finish(state);
}
BENCHMARK(rotorTick)->ArgName("motion")->Arg(0)->Arg(1)->Arg(2);

// 0: defaults; 1: angle filter and reflections on.
void hornVoiceTick(benchmark::State& state)
{
    HornVoice v;
    if (state.range(0) == 1) {
        v.setAngleFilter(1.0f);
        v.setReflections(1.0f);
        v.reset();
    }
    const std::vector<float>& x = noise();
    float phase = 0.0f;
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            phase += 1.0f / 7000.0f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            const MicPair p = v.tick(x[n], phase);
            benchmark::DoNotOptimize(p);
        }
    }
    finish(state);
}
BENCHMARK(hornVoiceTick)->ArgName("full")->Arg(0)->Arg(1);

// Doppler depth in hundredths of a millisecond: 0 (whole-sample reads) or 75.
void drumVoiceTick(benchmark::State& state)
{
    DrumVoice v;
    v.setDoppler(static_cast<float>(state.range(0)) * 0.01f);
    v.reset();
    const std::vector<float>& x = noise();
    float phase = 0.0f;
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            phase += 1.0f / 8000.0f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            const MicPair p = v.tick(x[n], phase);
            benchmark::DoNotOptimize(p);
        }
    }
    finish(state);
}
BENCHMARK(drumVoiceTick)->ArgName("doppler")->Arg(0)->Arg(75);

void fastCosPhase(benchmark::State& state)
{
    float phase = -3.0f;
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            phase += 0.0137f;
            const CosPair c = fastCos(phase);
            benchmark::DoNotOptimize(c);
        }
        if (phase > 3.0f)
            phase = -3.0f;
    }
    finish(state);
}
BENCHMARK(fastCosPhase);

// 0: whole-sample delays (one load); 1: fractional delays (interpolated).
void delayLineRead(benchmark::State& state)
{
    DelayLine line;
    line.resize(512);
    const std::vector<float>& x = noise();
    const float offset = state.range(0) == 1 ? 0.37f : 0.0f;
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            line.write(x[n]);
            const float y = line.read(static_cast<float>(2 + (n & 127)) + offset);
            benchmark::DoNotOptimize(y);
            line.advance();
        }
    }
    finish(state);
}
BENCHMARK(delayLineRead)->ArgName("fractional")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
