#pragma once

#include <concepts>
#include <cstddef>

#include "dsp/core/SmoothedValue.h"

// The seam between the shared cabinet (rotors, voices, engine, mix) and a
// design: the parts a design chooses, each slot with the surface the cabinet
// uses. A design is a struct of type names; the cabinet templates take it as
// CabinetDesign, so a design that lacks a slot or gives a part of the wrong
// shape does not compile.

// A part that holds signal: set up for a rate (where it may allocate), reset
// to silence with its settings kept, clearSignal to silence its memories
// alone (glides carry on), and isFinite to say whether every memory is
// finite, which the engine asks after every chunk.
template <class P>
concept SignalPart = std::default_initializable<P> && std::copyable<P> &&
                     requires(P part, const P& view, float sampleRate) {
                         part.setSampleRate(sampleRate);
                         part.reset();
                         part.clearSignal();
                         { view.isFinite() } -> std::same_as<bool>;
                     };

// The band split: `low` feeds the drum and `high` the horn, and the two sum
// to an all-pass so that the cabinet passes the whole input. The input may
// alias neither output.
template <class C>
concept CrossoverSlot = SignalPart<C> && requires(C crossover, float hz, const float* in, float* low, float* high,
                                                  std::size_t n) {
    crossover.setFrequency(hz);
    crossover.render(in, low, high, n);
};

// A fractional read of a delay line, kNewer taps newer than the whole delay
// k and kOlder older ones: x[j * stride] is the sample at delay
// k - kNewer + j, and interpolate returns the signal at delay k + t for
// 0 <= t < 1. kInPlace says how the line feeds it: true, straight from its
// storage with stride 1 (a window of consecutive delays); false, the taps of
// a span of reads copied out, tap j of read i at x[j * span + i], and the
// reads interpolated in one loop over the span, which vectorises when
// interpolate has no branch. phase(t) is the fraction in the form
// interpolate takes it (Phase, maybe t itself): what the read makes of its
// fraction worked out where a span's delays are planned, in loops that
// vectorise.
template <class I>
concept InterpolatorSlot = std::default_initializable<I> &&
                           requires(I read, const I& view, float sampleRate, const float* x, std::ptrdiff_t stride,
                                    float t) {
                               { I::kNewer } -> std::convertible_to<int>;
                               { I::kOlder } -> std::convertible_to<int>;
                               { I::kTaps } -> std::convertible_to<int>;
                               { I::kInPlace } -> std::convertible_to<bool>;
                               read.setSampleRate(sampleRate);
                               { view.phase(t) } -> std::same_as<typename I::Phase>;
                               { view.interpolate(x, stride, view.phase(t)) } -> std::same_as<float>;
                           } &&
                           (I::kNewer >= 0 && I::kOlder >= 1 && I::kTaps == I::kNewer + 1 + I::kOlder);

// The horn's direction-dependent low-pass, one per microphone. Its
// coefficients of one sample come from u = (1 - cos(angle)) * amount in
// [0, 2] (open facing the microphone, darkest facing away at full amount) in
// the voice's planning loop, which vectorises; process filters one sample
// with them. pass is the filter switched off: the signal passes unchanged
// and the memories follow it, so switching on continues without a jump.
template <class F>
concept AngleFilterSlot = SignalPart<F> && requires(F filter, const F& view, float x, float u,
                                                    const typename F::Coefficients& c) {
    typename F::Coefficients;
    { view.coefficients(u) } -> std::same_as<typename F::Coefficients>;
    { filter.process(x, c) } -> std::same_as<float>;
    { filter.pass(x) } -> std::same_as<float>;
};

// The low-pass over the sum of the wall-reflection taps, one per microphone.
// lead() is the number of samples by which its output runs ahead of the
// filter it stands for; the voice reads the reflection taps that much later.
template <class F>
concept ReflectionFilterSlot = SignalPart<F> && requires(F filter, const F& view, float x) {
    { filter.process(x) } -> std::same_as<float>;
    { view.lead() } -> std::same_as<float>;
};

// The optional stages around the cabinet, which a design may leave out: an
// input stage before the crossover (mono, `in` to `out`, which do not
// alias), and an output stage after the mix, which reworks both
// microphones' signals in place with the dry input of the same samples at
// hand. A slot left out holds a NoStage, which renders nothing: the engine
// holds it in no storage and skips it, so it costs nothing.
struct NoStage {
    void setSampleRate(float) {}
    void reset() {}
    void clearSignal() {}
    bool isFinite() const { return true; }
};

template <class S>
concept InputStageSlot = SignalPart<S> && requires(S stage, const float* in, float* out, std::size_t n) {
    stage.render(in, out, n);
};

template <class S>
concept OutputStageSlot = SignalPart<S> && requires(S stage, const float* dry, float* out1, float* out2,
                                                    std::size_t n) {
    stage.render(dry, out1, out2, n);
};

// The shape of every control's glide (voices, levels): set up for a rate,
// a target, reset onto it, one step per sample (or a span of them at once),
// and at rest once it sits on the target, which lets the components skip it. A design without a Glide
// slot glides by SmoothedValue, the one-pole.
template <class G>
concept GlideSlot = std::default_initializable<G> && std::copyable<G> &&
                    requires(G glide, const G& view, float sampleRate, float value, float* out, std::size_t n) {
                        glide.setSampleRate(sampleRate);
                        glide.setTarget(value);
                        glide.reset();
                        { glide.tick() } -> std::same_as<float>;
                        glide.render(out, n);
                        { view.atRest() } -> std::same_as<bool>;
                        { view.current() } -> std::same_as<float>;
                        { view.target() } -> std::same_as<float>;
                    };

namespace design_detail {
template <class D>
struct GlideOf {
    using type = SmoothedValue;
};
template <class D>
    requires requires { typename D::Glide; }
struct GlideOf<D> {
    using type = typename D::Glide;
};
template <class D>
struct InputStageOf {
    using type = NoStage;
};
template <class D>
    requires requires { typename D::InputStage; }
struct InputStageOf<D> {
    using type = typename D::InputStage;
};
template <class D>
struct ReflectionInterpolatorOf {
    using type = typename D::Interpolator;
};
template <class D>
    requires requires { typename D::ReflectionInterpolator; }
struct ReflectionInterpolatorOf<D> {
    using type = typename D::ReflectionInterpolator;
};
template <class D>
struct OutputStageOf {
    using type = NoStage;
};
template <class D>
    requires requires { typename D::OutputStage; }
struct OutputStageOf<D> {
    using type = typename D::OutputStage;
};
}  // namespace design_detail

// Whether the horn rotor hands its angles to the horn voice centred on 0,
// within [-0.5, 0.5) turn, rather than within [0, 1): kCentredHornPhase
// where the design sets it, false otherwise. (The drum's Doppler works on
// its band below the crossover, where the same rounding matters 12 dB
// less.)
template <class D>
consteval bool centredHornPhaseOf()
{
    if constexpr (requires { D::kCentredHornPhase; })
        return D::kCentredHornPhase;
    else
        return false;
}

// Whether the voices' centre delay is the modelled distance of the cabinet
// rather than the headroom of the design's reads: kModelledCentre where the
// design sets it, false otherwise. With it, every design sounds at the same
// instant (dsp/cabinet/CentreDelay.h).
template <class D>
consteval bool modelledCentreOf()
{
    if constexpr (requires { D::kModelledCentre; })
        return D::kModelledCentre;
    else
        return false;
}

// A design's glide, SmoothedValue where it names none.
template <class D>
using GlideOf = typename design_detail::GlideOf<D>::type;

// A design's input and output stage, NoStage where it has none.
template <class D>
using InputStageOf = typename design_detail::InputStageOf<D>::type;
template <class D>
using OutputStageOf = typename design_detail::OutputStageOf<D>::type;

// The horn's reads of the wall reflections, which a design may give an
// interpolator of their own (reading its window in place, like the direct
// reads'); the direct reads' one where it does not.
template <class D>
using ReflectionInterpolatorOf = typename design_detail::ReflectionInterpolatorOf<D>::type;

template <class D>
concept CabinetDesign = requires {
    typename D::Crossover;
    typename D::Interpolator;      // the horn's delay reads
    typename D::DrumInterpolator;  // the drum's delay reads
    typename D::AngleFilter;
    typename D::ReflectionFilter;
} && CrossoverSlot<typename D::Crossover> && InterpolatorSlot<typename D::Interpolator> &&
                        InterpolatorSlot<typename D::DrumInterpolator> &&
                        InterpolatorSlot<ReflectionInterpolatorOf<D>> &&
                        (std::same_as<ReflectionInterpolatorOf<D>, typename D::Interpolator> ||
                         (ReflectionInterpolatorOf<D>::kInPlace && D::Interpolator::kInPlace)) &&
                        AngleFilterSlot<typename D::AngleFilter> &&
                        ReflectionFilterSlot<typename D::ReflectionFilter> && GlideSlot<GlideOf<D>> &&
                        (std::same_as<InputStageOf<D>, NoStage> || InputStageSlot<InputStageOf<D>>) &&
                        (std::same_as<OutputStageOf<D>, NoStage> || OutputStageSlot<OutputStageOf<D>>);
