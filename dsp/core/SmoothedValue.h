#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/core/Physics.h"

// One sample of a one-pole from `from` toward `to`: the distance shrinks by
// `coefficient`. The equality test ends a glide once the step no longer
// changes a float (targets of ordinary size); the 1e-7 test ends glides
// toward 0 and tiny targets, where float spacing is finer than any audible
// difference and the distance would otherwise never vanish. So every glide
// ends exactly on its target.
inline float onePoleStep(float from, float to, float coefficient)
{
    const float d = from - to;
    const float candidate = to + coefficient * d;
    return candidate == from || std::fabs(d) < 1e-7f ? to : candidate;
}

// Whether n steps of onePoleStep from `from` all stay clear of its end
// tests, so that they can be taken without them. Over the n steps the
// distance stays above half its start (n (1 - coefficient) <= 1/4); a step
// moves the value by (1 - coefficient) |d|, give or take its roundings,
// at most 2^-22 (|d| + |to|). When the smallest step exceeds twice those,
// none leaves the value where it was, nor lands on `to`.
inline bool clearOfEnd(float from, float to, float coefficient, std::size_t n)
{
    const float d = std::fabs(from - to);
    const float pull = 1.0f - coefficient;
    return static_cast<float>(n) * pull <= 0.25f && d > 2e-7f && pull * d * 0.5f > 0x1p-21f * (d + std::fabs(to));
}

// One-pole glide of a control value toward its target. The distance to the
// target shrinks by `coefficient` per sample; the glide ends exactly on the
// target instead of creeping toward it for ever.
class SmoothedValue {
public:
    // The glide's time constant; 0 jumps at once.
    void setTime(float ms) { timeMs_ = ms; }

    void setSampleRate(float sampleRate)
    {
        // The time is in ms: -1 / (0.001 s/ms) in single precision.
        constexpr float minusOneOverMs = -1.0f / physics::secondsPerMillisecond<float>;
        coefficient_ = timeMs_ > 0.0f ? std::exp(minusOneOverMs / (sampleRate * timeMs_)) : 0.0f;
    }

    void setTarget(float value) { target_ = value; }

    void reset() { current_ = target_; }

    bool atRest() const { return current_ == target_; }

    float tick()
    {
        current_ = onePoleStep(current_, target_, coefficient_);
        return current_;
    }

    // The next n values, those of n ticks, into out.
    void render(float* out, std::size_t n)
    {
        std::size_t i = 0;
        if (clearOfEnd(current_, target_, coefficient_, n)) {
            const float to = target_;
            const float c = coefficient_;
            float v = current_;
            for (; i < n; ++i)
                out[i] = v = to + c * (v - to);
            current_ = v;
        }
        for (; i < n; ++i)
            out[i] = tick();
    }

    float target() const { return target_; }
    float current() const { return current_; }
    float coefficient() const { return coefficient_; }

private:
    float timeMs_ = 20.0f;
    float coefficient_ = 0.9989589f;  // e^(-1 / (0.02 s * 48000 Hz))
    float target_ = 0.0f;
    float current_ = 0.0f;
};

// A glide that starts and ends smoothly: two one-poles in cascade, each at
// half the time, the critically damped second order. The one-pole's output
// sets off toward a new target at full slope, a kink that a control moving
// pitch (the horn's radius), level or balance makes audible as a click; here
// the slope rises from zero and falls back to zero, so the change leaves
// nothing above the glide's own few hertz. It settles as soon as the
// one-pole (within 0.1 % after 94 ms, the one-pole after 138 ms) and, like it, ends
// exactly on the target.
class CascadeGlide {
public:
    void setTime(float ms) { timeMs_ = ms; }

    void setSampleRate(float sampleRate)
    {
        constexpr float minusOneOverMs = -1.0f / physics::secondsPerMillisecond<float>;
        coefficient_ = timeMs_ > 0.0f ? std::exp(minusOneOverMs / (sampleRate * timeMs_ * 0.5f)) : 0.0f;
    }

    void setTarget(float value) { target_ = value; }

    void reset()
    {
        middle_ = target_;
        current_ = target_;
    }

    bool atRest() const { return current_ == target_ && middle_ == target_; }

    // Each stage ends on what it follows by the one-pole's two tests; the
    // second one only once the first has arrived, so that the pair never
    // falls back to a single stage part of the way.
    float tick()
    {
        middle_ = onePoleStep(middle_, target_, coefficient_);
        current_ = middle_ == target_ ? onePoleStep(current_, target_, coefficient_)
                                      : middle_ + coefficient_ * (current_ - middle_);
        return current_;
    }

    // The next n values, those of n ticks, into out. While the first
    // stage's end tests cannot fire, it does not arrive, and the second
    // follows it.
    void render(float* out, std::size_t n)
    {
        std::size_t i = 0;
        if (clearOfEnd(middle_, target_, coefficient_, n)) {
            const float to = target_;
            const float c = coefficient_;
            float middle = middle_;
            float v = current_;
            for (; i < n; ++i) {
                middle = to + c * (middle - to);
                out[i] = v = middle + c * (v - middle);
            }
            middle_ = middle;
            current_ = v;
        }
        for (; i < n; ++i)
            out[i] = tick();
    }

    float target() const { return target_; }
    float current() const { return current_; }
    float coefficient() const { return coefficient_; }

private:
    float timeMs_ = 20.0f;
    float coefficient_ = 0.99791884f;  // e^(-1 / (0.01 s * 48000 Hz))
    float target_ = 0.0f;
    float middle_ = 0.0f;  // the first stage
    float current_ = 0.0f;
};

// A control value of a span's frame: one for all its samples, or each
// sample's own, read from the span's first on.
inline float laneAt(float v, std::size_t) { return v; }
inline float laneAt(const float* v, std::size_t i) { return v[i]; }

// Every control glide of one component, held as one set: "at rest" and the
// per-sample step always cover all of them, so a component whose block path
// skips the glides while they rest cannot leave a new glide frozen. Glide is
// the shape each one takes (SmoothedValue or CascadeGlide); Span, the
// longest span that walk renders.
template <std::size_t N, class Glide = SmoothedValue, std::size_t Span = 1>
class GlideSet {
    static_assert(N <= 32, "Lanes::moving holds a bit per glide");

public:
    using Values = std::array<float, N>;

    // Every glide's value at each sample of a span of m samples, and which
    // of them moved in it.
    struct Lanes {
        const float (*lane)[Span];
        std::size_t m;
        uint32_t moving;  // bit k for glide k

        bool moves(std::size_t k) const { return (moving >> k & 1u) != 0; }

        Values at(std::size_t i) const
        {
            Values v;
            for (std::size_t k = 0; k < N; ++k)
                v[k] = lane[k][i];
            return v;
        }
    };

    // Changing a glide goes through here, so this withdraws the set's rest,
    // which atRest then looks for again; read through the const one.
    Glide& operator[](std::size_t k)
    {
        resting_ = false;
        return glides_[k];
    }
    const Glide& operator[](std::size_t k) const { return glides_[k]; }

    void setSampleRate(float sampleRate)
    {
        for (Glide& g : glides_)
            g.setSampleRate(sampleRate);
    }

    void reset()
    {
        for (Glide& g : glides_)
            g.reset();
    }

    // Glides hold settings, not signal: the engine's recovery from a
    // non-finite signal leaves them running.
    bool isFinite() const { return true; }
    void clearSignal() {}

    // A glide on its target steps onto it, so a set at rest stays at rest
    // until a glide is changed: once found, it is not looked for again on
    // every block.
    bool atRest()
    {
        if (!resting_) {
            bool rest = true;
            for (const Glide& g : glides_)
                rest = rest && g.atRest();
            resting_ = rest;
        }
        return resting_;
    }

    Values current() const
    {
        Values v;
        for (std::size_t k = 0; k < N; ++k)
            v[k] = glides_[k].current();
        return v;
    }

    Values tick()
    {
        Values v;
        for (std::size_t k = 0; k < N; ++k)
            v[k] = glides_[k].tick();
        return v;
    }

    // Walks a block of n samples for a component that renders in spans of
    // up to Span samples. While every glide rests, one frame of control
    // values, made once by frameOf(Values), serves all spans; while any
    // glide moves, each span is planned from its glides stepped sample by
    // sample, frameOf(Lanes). spanAt(frame, at, m) renders samples
    // [at, at + m).
    //
    // Each glide steps through its span on its own: the glides share no
    // state, so the values are those of stepping all of them once per
    // sample, and a glide at rest costs a fill rather than a step per sample.
    template <class FrameOf, class SpanAt>
    void walk(std::size_t n, FrameOf frameOf, SpanAt spanAt)
    {
        if (atRest()) {
            const auto fr = frameOf(current());
            for (std::size_t at = 0; at < n; at += Span)
                spanAt(fr, at, n - at < Span ? n - at : Span);
        } else {
            // A glide at rest keeps its value for the rest of the walk: its
            // lane is filled once, and again only after it moved.
            uint32_t filled = 0;
            for (std::size_t at = 0; at < n; at += Span) {
                const std::size_t m = n - at < Span ? n - at : Span;
                uint32_t moving = 0;
                for (std::size_t k = 0; k < N; ++k)
                    moving |= glides_[k].atRest() ? 0u : 1u << k;
                for (uint32_t b = kAll & ~(moving | filled); b != 0; b &= b - 1) {
                    const int k = std::countr_zero(b);
                    const float v = glides_[k].current();
                    for (float& x : lanes_[k])
                        x = v;
                }
                filled = kAll & ~moving;
                for (uint32_t b = moving; b != 0; b &= b - 1) {
                    const int k = std::countr_zero(b);
                    glides_[k].render(lanes_[k], m);
                }
                spanAt(frameOf(Lanes{lanes_, m, moving}), at, m);
            }
        }
    }

private:
    static constexpr uint32_t kAll = N == 32 ? ~0u : (1u << N) - 1u;

    Glide glides_[N];
    bool resting_ = false;       // every glide found on its target since the last change
    float lanes_[N][Span] = {};  // a moving span's values, made afresh for each
};
