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

// The studio plug-in's components, as its voices and engine drive them.

#include <cmath>

#include "dsp/MatchedAngleFilter.h"
#include "dsp/MatchedOnePole.h"
#include "dsp/SincInterpolator.h"
#include "dsp/TptCrossover.h"

namespace {

// 0: at rest; 1: the corner gliding all the time (a new target each block).
void tptCrossoverRender(benchmark::State& state)
{
    TptCrossover c;
    const std::vector<float>& x = noise();
    std::vector<float> low(kSteps), high(kSteps);
    bool up = false;
    for (auto _ : state) {
        if (state.range(0) == 1)
            c.setFrequency((up = !up) ? 1500.0f : 500.0f);
        c.render(x.data(), low.data(), high.data(), kSteps);
        benchmark::DoNotOptimize(low.data());
        benchmark::DoNotOptimize(high.data());
    }
    finish(state);
}
BENCHMARK(tptCrossoverRender)->ArgName("gliding")->Arg(0)->Arg(1);

// One read per step, laid out as a voice gathers a span: [kTaps][32].
template <class Read>
void spanReads(benchmark::State& state, Read read)
{
    constexpr int kSpan = 32;
    const std::vector<float>& x = noise();
    std::vector<float> taps(SincInterpolator::kTaps * kSpan), frac(kSpan), y(kSpan);
    for (std::size_t i = 0; i < taps.size(); ++i)
        taps[i] = x[i % x.size()];
    for (int i = 0; i < kSpan; ++i)
        frac[i] = static_cast<float>(i) * 0.0311f + 0.001f;
    for (auto _ : state) {
        for (int s = 0; s < kSteps / kSpan; ++s) {
            for (int i = 0; i < kSpan; ++i)
                y[i] = read(&taps[i], kSpan, frac[i]);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
    }
    finish(state);
}

void sincRead(benchmark::State& state)
{
    const SincInterpolator sinc;
    spanReads(state, [&](const float* x, std::ptrdiff_t stride, float t) { return sinc.interpolate(x, stride, t); });
}
BENCHMARK(sincRead);

void cubicRead(benchmark::State& state)
{
    spanReads(state, [](const float* x, std::ptrdiff_t stride, float t) {
        return DelayLine::interpolate(x[stride], x[2 * stride], x[0], x[3 * stride], t);
    });
}
BENCHMARK(cubicRead);

// Per step: the coefficients for a direction, then the section.
void matchedAngleFilter(benchmark::State& state)
{
    MatchedAngleFilter f;
    const std::vector<float>& x = noise();
    float phase = 0.0f;
    for (auto _ : state) {
        for (int n = 0; n < kSteps; ++n) {
            phase += 1.0f / 7000.0f;
            const FirstOrderCoefficients c = f.coefficientsAt(1.0f - fastCos(phase).cos);
            benchmark::DoNotOptimize(f.process(x[n], c));
        }
    }
    finish(state);
}
BENCHMARK(matchedAngleFilter);

void matchedLowPass(benchmark::State& state)
{
    MatchedLowPass f(4000.0f);
    const std::vector<float>& x = noise();
    for (auto _ : state)
        for (int n = 0; n < kSteps; ++n)
            benchmark::DoNotOptimize(f.process(x[n]));
    finish(state);
}
BENCHMARK(matchedLowPass);

}  // namespace
