#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Both microphones of a voice or engine over a whole signal.
struct Stereo {
    std::vector<float> out1, out2;
};

// Renders `input` at the rotor phases `phase` through a horn or drum voice in
// chunks of `chunk` samples, as the engine does.
template <typename Voice>
Stereo renderVoice(Voice& v, const std::vector<float>& input, const std::vector<float>& phase,
                   std::size_t chunk = 128)
{
    Stereo s{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::size_t n = std::min(chunk, input.size() - at);
        v.render(input.data() + at, phase.data() + at, s.out1.data() + at, s.out2.data() + at, n);
    }
    return s;
}

// The same at one fixed rotor phase.
template <typename Voice>
Stereo renderVoice(Voice& v, const std::vector<float>& input, float phase)
{
    return renderVoice(v, input, std::vector<float>(input.size(), phase));
}

// Renders `input` through a whole engine in one block, into both outputs.
template <typename Engine>
Stereo renderEngine(Engine& e, const std::vector<float>& input)
{
    Stereo s{std::vector<float>(input.size()), std::vector<float>(input.size())};
    const float* in[1] = {input.data()};
    float* out[2] = {s.out1.data(), s.out2.data()};
    e.process(in, out, input.size());
    return s;
}

// Phases of a rotor turning once every `period` samples.
inline std::vector<float> turning(std::size_t length, std::size_t period)
{
    std::vector<float> p(length);
    for (std::size_t n = 0; n < length; ++n)
        p[n] = static_cast<float>(n % period) / static_cast<float>(period);
    return p;
}

// 0, step, 2 step, ...: a straight line, which the interpolators read exactly,
// so that each read gives back its delay.
inline std::vector<float> ramp(std::size_t length, float step)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = step * static_cast<float>(n);
    return x;
}

// A control change between blocks must glide in whichever glide it belongs
// to: after setter(value) on a settled voice, rendering 128-sample chunks
// follows the same glide as stepping sample by sample, and from sample
// `heardFrom` on microphone 1 hears the change.
template <typename Voice>
void expectGlideInChunks(const Voice& settled, void (Voice::*setter)(float), float value,
                         const std::vector<float>& input, const std::vector<float>& phase, std::size_t heardFrom)
{
    Voice still = settled;
    Voice chunked = settled;
    Voice stepped = settled;
    (chunked.*setter)(value);
    (stepped.*setter)(value);
    const Stereo a = renderVoice(still, input, phase);
    const Stereo b = renderVoice(chunked, input, phase);
    const Stereo s = renderVoice(stepped, input, phase, 1);
    ASSERT_EQ(b.out1, s.out1);
    ASSERT_EQ(b.out2, s.out2);
    double change = 0.0;
    for (std::size_t n = heardFrom; n < input.size(); ++n)
        change = std::max(change, static_cast<double>(std::fabs(b.out1[n] - a.out1[n])));
    EXPECT_GT(change, 0.01);
}

// A voice at rest renders from the frame it made on the first block it found
// its glides resting; a change must reach it. `settled` is rendered at rest
// for a block, then setter(value): once the glide has played out it must
// sound exactly as a voice set to `value` from the start, which has heard
// the same input; and after setter(value) and a reset, exactly as that
// voice reset too.
template <typename Voice>
void expectRestingFrameFollows(const Voice& settled, void (Voice::*setter)(float), float value,
                               const std::vector<float>& input, const std::vector<float>& phase,
                               std::size_t settledFrom)
{
    Voice glided = settled;
    Voice jumped = settled;
    Voice set = settled;
    (set.*setter)(value);
    set.reset();
    const std::size_t block = 128;
    std::vector<float> scratch1(block), scratch2(block);
    for (Voice* v : {&glided, &jumped}) {
        v->render(input.data(), phase.data(), scratch1.data(), scratch2.data(), block);
        (v->*setter)(value);
    }
    jumped.reset();
    Voice setThenReset = set;
    set.render(input.data(), phase.data(), scratch1.data(), scratch2.data(), block);
    const std::vector<float> rest(input.begin() + block, input.end());
    const std::vector<float> restPhase(phase.begin() + block, phase.end());
    const Stereo g = renderVoice(glided, rest, restPhase);
    const Stereo s = renderVoice(set, rest, restPhase);
    for (std::size_t n = settledFrom; n < rest.size(); ++n) {
        ASSERT_EQ(g.out1[n], s.out1[n]) << "glided, " << n;
        ASSERT_EQ(g.out2[n], s.out2[n]) << "glided, " << n;
    }
    const Stereo j = renderVoice(jumped, rest, restPhase);
    const Stereo r = renderVoice(setThenReset, rest, restPhase);
    ASSERT_EQ(j.out1, r.out1) << "reset";
    ASSERT_EQ(j.out2, r.out2) << "reset";
}

// Renders `input` through copies of `voice` in chunks of 16 (a span), 37
// and 128 samples and sample by sample: every chunking must render the bits
// of stepping sample by sample, however its spans fall on the glides.
template <typename Voice>
void expectChunkingsRenderTheSteppedBits(const Voice& voice, const std::vector<float>& input,
                                         const std::vector<float>& phase)
{
    Voice stepped = voice;
    const Stereo s = renderVoice(stepped, input, phase, 1);
    for (std::size_t chunk : {std::size_t{16}, std::size_t{37}, std::size_t{128}}) {
        Voice chunked = voice;
        const Stereo c = renderVoice(chunked, input, phase, chunk);
        ASSERT_EQ(c.out1, s.out1) << "chunks of " << chunk;
        ASSERT_EQ(c.out2, s.out2) << "chunks of " << chunk;
    }
}
