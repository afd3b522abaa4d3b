// Cost of each component's processing path, the one the engine runs: 256
// samples per iteration in 128-sample chunks, at 48 kHz. Items are samples:
// the time per item is the time per sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/parts/CubicInterpolator.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/FastCos.h"
#include "dsp/parts/MatchedAngleFilter.h"
#include "dsp/parts/MatchedOnePole.h"
#include "dsp/designs/ClassicDesign.h"
#include "dsp/parts/SincInterpolator.h"
#include "dsp/parts/TptCrossover.h"
#include "tests/support/Noise.h"

namespace {

constexpr std::size_t kSteps = 256;
constexpr std::size_t kChunk = ClassicEngine::kChunk;

const std::vector<float>& noise()
{
    static const std::vector<float> x = [] {
        std::vector<float> v(kSteps);
        Noise n(0x9e3779b9u);
        for (float& y : v)
            y = n.bipolar() * 0.5f;
        return v;
    }();
    return x;
}

// A rotor phase turning once every `period` samples.
std::vector<float> phases(std::size_t period)
{
    std::vector<float> p(kSteps);
    for (std::size_t n = 0; n < kSteps; ++n)
        p[n] = static_cast<float>(n) / static_cast<float>(period);
    return p;
}

void finish(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSteps); }

void crossoverRender(benchmark::State& state)
{
    BiquadCrossover c;
    const std::vector<float>& x = noise();
    float low[kSteps], high[kSteps];
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSteps; at += kChunk)
            c.render(x.data() + at, low + at, high + at, kChunk);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    finish(state);
}
BENCHMARK(crossoverRender);

// 0: at the slow speed; 1: ramping to Fast with a blended curve;
// 2: parking from Fast. The motion restarts before it can end.
void rotorRender(benchmark::State& state)
{
    Rotor r = ClassicEngine().hornRotor;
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
    float phase[kSteps];
    int64_t i = 0;
    for (auto _ : state) {
        if (++i % 1024 == 0)
            restart();
        for (std::size_t at = 0; at < kSteps; at += kChunk)
            r.render(phase + at, kChunk);
        benchmark::DoNotOptimize(phase);
    }
    finish(state);
}
BENCHMARK(rotorRender)->ArgName("motion")->Arg(0)->Arg(1)->Arg(2);

// 0: defaults; 1: angle filter and reflections on.
void hornVoiceRender(benchmark::State& state)
{
    HornVoice<ClassicDesign> v;
    if (state.range(0) == 1) {
        v.setAngleFilter(1.0f);
        v.setReflections(1.0f);
        v.reset();
    }
    const std::vector<float>& x = noise();
    const std::vector<float> phase = phases(7000);
    float out1[kSteps], out2[kSteps];
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSteps; at += kChunk)
            v.render(x.data() + at, phase.data() + at, out1 + at, out2 + at, kChunk);
        benchmark::DoNotOptimize(out1);
        benchmark::DoNotOptimize(out2);
    }
    finish(state);
}
BENCHMARK(hornVoiceRender)->ArgName("full")->Arg(0)->Arg(1);

// Doppler depth in hundredths of a millisecond: 0 (whole-sample reads) or 75.
void drumVoiceRender(benchmark::State& state)
{
    DrumVoice<ClassicDesign> v;
    v.setDoppler(static_cast<float>(state.range(0)) * 0.01f);
    v.reset();
    const std::vector<float>& x = noise();
    const std::vector<float> phase = phases(8000);
    float out1[kSteps], out2[kSteps];
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSteps; at += kChunk)
            v.render(x.data() + at, phase.data() + at, out1 + at, out2 + at, kChunk);
        benchmark::DoNotOptimize(out1);
        benchmark::DoNotOptimize(out2);
    }
    finish(state);
}
BENCHMARK(drumVoiceRender)->ArgName("doppler")->Arg(0)->Arg(75);

void fastCosPhase(benchmark::State& state)
{
    float phase = -3.0f;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kSteps; ++n) {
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

// The delay line's walk over 32-sample spans, one read per sample.
// 0: whole-sample delays (one load); 1: fractional delays (the cubic read
// in place).
void delayLineRead(benchmark::State& state)
{
    constexpr std::size_t kSpan = 32;
    using Cubic = CubicInterpolator;
    DelayLine line;
    line.resize(512);
    const Cubic cubic;
    const std::vector<float>& x = noise();
    int32_t whole[1][kSpan];
    float frac[1][kSpan], unity[1][kSpan], y[1][kSpan];
    std::fill(&unity[0][0], &unity[0][0] + kSpan, 1.0f);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSteps; at += kSpan) {
            if (state.range(0) == 0) {
                line.writeAndRead(x.data() + at, kSpan, 2 + (at & 127), y[0]);
            } else {
                for (std::size_t i = 0; i < kSpan; ++i)
                    DelayLine::splitDelay(static_cast<float>(2 + ((at + i) & 127)) + 0.37f, whole[0][i], frac[0][i]);
                line.writeAndInterpolate<1, kSpan>(x.data() + at, kSpan, whole, frac, unity, cubic, y);
            }
            benchmark::DoNotOptimize(y);
        }
    }
    finish(state);
}
BENCHMARK(delayLineRead)->ArgName("fractional")->Arg(0)->Arg(1);

}  // namespace

// The studio plug-in's components, as its voices and engine drive them.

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

// One read per step, each from its own window of consecutive samples, as the
// delay line hands them over.
template <class Read>
void spanReads(benchmark::State& state, Read read)
{
    constexpr std::size_t kSpan = 32;
    const std::vector<float>& x = noise();
    std::vector<float> taps(SincInterpolator::kTaps + kSpan), frac(kSpan), y(kSpan);
    for (std::size_t i = 0; i < taps.size(); ++i)
        taps[i] = x[i % x.size()];
    for (std::size_t i = 0; i < kSpan; ++i)
        frac[i] = static_cast<float>(i) * 0.0311f + 0.001f;
    for (auto _ : state) {
        for (std::size_t s = 0; s < kSteps / kSpan; ++s) {
            for (std::size_t i = 0; i < kSpan; ++i)
                y[i] = read(&taps[i], 1, frac[i]);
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
    const CubicInterpolator cubic;
    spanReads(state, [&](const float* x, std::ptrdiff_t stride, float t) { return cubic.interpolate(x, stride, t); });
}
BENCHMARK(cubicRead);

// Per step: the coefficients for a direction, then the section.
void matchedAngleFilter(benchmark::State& state)
{
    MatchedAngleFilter f;
    const std::vector<float>& x = noise();
    float phase = 0.0f;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kSteps; ++n) {
            phase += 1.0f / 7000.0f;
            const FirstOrderCoefficients c = f.coefficients(1.0f - fastCos(phase).cos);
            benchmark::DoNotOptimize(f.process(x[n], c));
        }
    }
    finish(state);
}
BENCHMARK(matchedAngleFilter);

void matchedLowPass(benchmark::State& state)
{
    MatchedReflectionFilter f(4000.0f);
    const std::vector<float>& x = noise();
    for (auto _ : state)
        for (std::size_t n = 0; n < kSteps; ++n)
            benchmark::DoNotOptimize(f.process(x[n]));
    finish(state);
}
BENCHMARK(matchedLowPass);

}  // namespace

BENCHMARK_MAIN();
