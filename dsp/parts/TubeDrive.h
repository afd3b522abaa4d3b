#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "dsp/core/SmoothedValue.h"
#include "dsp/parts/HalfBand.h"

// The amplifier in front of the cabinet, pushed hard: a tube power stage
// whose operating point sits off the middle of its curve, so that it
// saturates one half-wave before the other and adds even harmonics to the
// odd ones of a symmetric clipper.
//
// The curve is the algebraic sigmoid f(v) = v / sqrt(1 + v^2) at
// v = gain * x + bias, less f(bias): a soft knee like the hyperbolic
// tangent's, and its antiderivative is sqrt(1 + v^2). First-order
// antiderivative anti-aliasing (Parker, Zavalishin and Le Bivic, DAFx 2016;
// Bilbao et al., IEEE SPL 2017) replaces each sample by the curve's mean
// over the segment since the previous one, (F(v1) - F(v0)) / (v1 - v0);
// for this curve that quotient is exactly (v1 + v0) / (F(v1) + F(v0)),
// which has no cancellation and no division by the step, so it needs no
// fallback for small steps, no branch, and vectorises. It runs at 8 times
// the rate between three polyphase all-pass half-band stages each way, the
// first (at twice the rate) steep enough that the harmonics it folds
// around the host's Nyquist frequency are far below the tone: a
// recursive half-band delays the band by a few samples where a linear-phase
// one would by tens, and the cabinet takes those back from the distance it
// models (latency()), so no latency is reported.
//
// Level-compensated: at every drive a sine at -12 dBFS leaves at the level
// it came in, so the knob changes how hard the stage is pushed, not how
// loud it is. A one-pole DC blocker removes the offset the asymmetry makes.
// The drive glides (gain, make-up and the mix with the dry signal each in the
// cascade's smooth shape); at 0 the mix glides out, and once it has arrived
// the stage leaves the path: it passes its input exactly and costs a copy
// (none where the cabinet asks bypassed() first).
class TubeDrive {
public:
    static constexpr int kFactor = 8;
    static constexpr std::size_t kSpan = 128;    // base-rate samples per pass
    static constexpr std::size_t kStretch = 16;  // of those, through the oversampled chain at a time

    // The curve's operating point, and the pre-gain over the drive range,
    // even in dB (2.4 dB a step of a 0 to 10 knob): at the top a sine at
    // half scale swings the curve's input 2 either side of the operating
    // point, twice as far as its knee.
    static constexpr float kBias = 0.5f;
    static constexpr float kMinGain = 0.25f;
    static constexpr float kMaxGain = 4.0f;
    // The level at which the make-up gain holds the fundamental unchanged.
    static constexpr float kReference = 0.25f;  // -12 dBFS
    static constexpr float kDcCornerHz = 10.0f;

    TubeDrive()
    {
        latency_ = static_cast<float>(2.0 * (up1_.lowFrequencyDelay() / 2.0 + up2_.lowFrequencyDelay() / 4.0 +
                                             up3_.lowFrequencyDelay() / 8.0) +
                                      0.5 / kFactor);
        setDrive(0.0f);
        setSampleRate(48000.0f);
    }

    void setSampleRate(float rate)
    {
        glides_.setSampleRate(rate);
        dcPole_ = std::exp(-2.0f * std::numbers::pi_v<float> * kDcCornerHz / rate);
        reset();
    }

    // Silence, with the glides on their targets: at 0 the stage is out.
    void reset()
    {
        glides_.reset();
        active_ = glides_[kMix].target() > 0.0f;
        clearSignal();
    }

    void clearSignal()
    {
        up1_.clearSignal();
        up2_.clearSignal();
        up3_.clearSignal();
        down3_.clearSignal();
        down2_.clearSignal();
        down1_.clearSignal();
        lastV_ = kBias;
        lastRoot_ = biasRoot();
        dcIn_ = 0.0f;
        dcOut_ = 0.0f;
    }

    // Out of the path its memories are silent: nothing to look at.
    bool isFinite() const
    {
        if (!active_)
            return true;
        return up1_.isFinite() && up2_.isFinite() && up3_.isFinite() && down3_.isFinite() && down2_.isFinite() &&
               down1_.isFinite() && std::isfinite(lastV_) && std::isfinite(dcIn_) && std::isfinite(dcOut_);
    }

    // 0 (clean, out of the path) to 1 (full drive).
    void setDrive(float amount)
    {
        const float a = std::clamp(amount, 0.0f, 1.0f);
        const float gain = kMinGain * std::pow(kMaxGain / kMinGain, a);
        glides_[kGain].setTarget(gain);
        glides_[kMakeUp].setTarget(makeUpFor(gain));
        glides_[kMix].setTarget(a > 0.0f ? 1.0f : 0.0f);
        engaged_ = a > 0.0f;
        if (a > 0.0f && !active_) {
            // Entering the path: from silence, the mix rising from 0 while
            // the filters fill, gain and make-up already at the new drive.
            active_ = true;
            clearSignal();
            glides_[kGain].reset();
            glides_[kMakeUp].reset();
        }
    }

    // Out of the path: the cabinet may skip the stage altogether.
    bool bypassed() const { return !active_; }

    // How late the driven sound leaves at low frequencies, in samples at
    // the host's rate, while the drive is up (0 once it is set to 0): each
    // half-band's delay, up and down, at its own rate, and the
    // antiderivative's half a sample at the highest. The same at every rate:
    // the half-bands are designed relative to it. A cabinet that models a
    // distance takes it back from that distance, so that driving the
    // amplifier does not move the sound later.
    float latency() const { return engaged_ ? latency_ : 0.0f; }

    // in and out may be the same buffer.
    void render(const float* in, float* out, std::size_t n)
    {
        if (!active_) {
            std::copy(in, in + n, out);
            return;
        }
        for (std::size_t at = 0; at < n; at += kSpan)
            renderSpan(in + at, out + at, std::min(kSpan, n - at));
        if (glides_.atRest() && std::as_const(glides_)[kMix].current() == 0.0f) {
            active_ = false;
            clearSignal();
        }
    }

    // The make-up gain at a pre-gain: the reference sine's fundamental
    // through the curve, by a discrete Fourier sum over one period (the
    // harmonics that fold into it are 60 and more orders up).
    static float makeUpFor(float gain)
    {
        const double fb = curve(kBias);
        const std::array<double, kPoints>& sine = period();
        double s = 0.0;
        for (int i = 0; i < kPoints; ++i)
            s += (curve(gain * kReference * sine[i] + kBias) - fb) * sine[i];
        const double fundamental = 2.0 * s / kPoints;
        return static_cast<float>(kReference / fundamental);
    }

    // The half-band stages, by the rate they double or halve. The first
    // is flat to 0.2425 of twice the rate (23.3 kHz at 48 kHz) and stops
    // from 0.2575 (24.7 kHz) by 76 dB, so that the harmonics folding about
    // the host's Nyquist frequency and the images of the input are 76 dB
    // down; a narrow transition costs sections but, the poles gathering
    // near the quarter rate, no more delay at low frequencies than a wide
    // one (2.9 samples here). The later stages only need to keep the audio
    // band and stop what would fold into it, with wide transitions and two
    // sections.
    struct FirstStage {
        static constexpr int kPathSections = 4;
        static constexpr double kTransition = 0.015;
    };
    struct SecondStage {
        static constexpr int kPathSections = 1;
        static constexpr double kTransition = 0.25;  // stops from 72 kHz of 192 kHz by 62 dB
    };
    struct ThirdStage {
        static constexpr int kPathSections = 1;
        static constexpr double kTransition = 0.35;  // stops from 163 kHz of 384 kHz by 86 dB
    };
    template <class Stage>
    using Upsampler = HalfBandUpsampler<Stage::kPathSections, Stage>;
    template <class Stage>
    using Decimator = HalfBandDecimator<Stage::kPathSections, Stage>;

private:
    enum Glide : std::size_t { kGain, kMakeUp, kMix, kGlides };

    // Far into saturation, where the curve is within 1e-12 of its limit:
    // a larger input would overflow the square of the antiderivative and
    // play as silence instead of as the loudest the stage gives.
    static constexpr float kSaturated = 1e6f;

    static double curve(double v) { return v / std::sqrt(1.0 + v * v); }

    // The reference sine's points, the same for every make-up gain: computed
    // once per process, by the first constructor.
    static constexpr int kPoints = 64;
    static const std::array<double, kPoints>& period()
    {
        static const std::array<double, kPoints> sine = [] {
            std::array<double, kPoints> p{};
            for (int i = 0; i < kPoints; ++i)
                p[i] = std::sin(2.0 * std::numbers::pi * i / kPoints);
            return p;
        }();
        return sine;
    }
    static float biasRoot() { return std::sqrt(1.0f + kBias * kBias); }

    void renderSpan(const float* in, float* out, std::size_t n)
    {
        // The dry input and the gained one at the base rate (in may be out).
        float* dry = base_;
        float* gained = wet_;
        std::copy(in, in + n, dry);
        if (glides_.atRest()) {
            const float g = std::as_const(glides_)[kGain].current();
            for (std::size_t i = 0; i < n; ++i)
                gained[i] = std::clamp(g * dry[i], -kSaturated, kSaturated);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = glides_.tick();
                gained[i] = std::clamp(v[kGain] * dry[i], -kSaturated, kSaturated);
                makeUp_[i] = v[kMakeUp];
                mix_[i] = v[kMix];
            }
        }
        // Every filter carries its memories from one stretch to the next, so
        // the oversampled chain gives the same samples in stretches as over
        // the whole span, in a fraction of the storage.
        for (std::size_t at = 0; at < n; at += kStretch) {
            const std::size_t k = std::min(kStretch, n - at);
            up1_.render(gained + at, a_, k);
            up2_.render(a_, b_, 2 * k);
            up3_.render(b_, a_, 4 * k);
            shape(a_, kFactor * k);
            down3_.render(a_, a_, 4 * k);
            down2_.render(a_, a_, 2 * k);
            down1_.render(a_, wet_ + at, k);
        }
        // The DC blocker, the make-up gain and the mix with the dry signal.
        float x1 = dcIn_, y1 = dcOut_;
        const float pole = dcPole_;
        for (std::size_t i = 0; i < n; ++i) {
            const float y = wet_[i] - x1 + pole * y1;
            x1 = wet_[i];
            y1 = y;
            wet_[i] = y;
        }
        dcIn_ = x1;
        dcOut_ = y1;
        if (glides_.atRest() && std::as_const(glides_)[kMix].current() == 1.0f) {
            const float c = std::as_const(glides_)[kMakeUp].current();
            for (std::size_t i = 0; i < n; ++i)
                out[i] = c * wet_[i];
        } else if (glides_.atRest()) {
            // Glided out: the dry signal alone, until render takes the stage
            // out of the path.
            std::copy(dry, dry + n, out);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = dry[i] + mix_[i] * (makeUp_[i] * wet_[i] - dry[i]);
        }
    }

    // The curve with first-order antiderivative anti-aliasing, in place over
    // the oversampled span: the curve's inputs v and the square roots
    // sqrt(1 + v^2) each after the previous span's last, then each output
    // from a pair of neighbours, less the curve at the operating point
    // computed the same way, so that a silent input gives exact zeros. Two
    // loops without a carried dependency, each vectorised.
    void shape(float* x, std::size_t m)
    {
        const float bias = kBias;
        v_[0] = lastV_;
        root_[0] = lastRoot_;
        for (std::size_t i = 0; i < m; ++i) {
            const float v = x[i] + bias;
            v_[i + 1] = v;
            root_[i + 1] = std::sqrt(1.0f + v * v);
        }
        const float br = biasRoot();
        const float atBias = (bias + bias) / (br + br);
        for (std::size_t i = 0; i < m; ++i)
            x[i] = (v_[i + 1] + v_[i]) / (root_[i + 1] + root_[i]) - atBias;
        lastV_ = v_[m];
        lastRoot_ = root_[m];
    }

    GlideSet<kGlides, CascadeGlide> glides_;
    bool active_ = false;
    bool engaged_ = false;  // the drive set above 0
    float latency_ = 0.0f;
    float dcPole_ = 0.0f;

    Upsampler<FirstStage> up1_;
    Upsampler<SecondStage> up2_;
    Upsampler<ThirdStage> up3_;
    Decimator<ThirdStage> down3_;
    Decimator<SecondStage> down2_;
    Decimator<FirstStage> down1_;

    float lastV_ = kBias;     // the curve's last input, for the next span's first pair
    float lastRoot_ = 0.0f;   // and its square root term
    float dcIn_ = 0.0f, dcOut_ = 0.0f;

    // The spans, in the component rather than on the audio thread's stack;
    // the oversampled ones a stretch long.
    float base_[kSpan] = {};
    float wet_[kSpan] = {};
    float makeUp_[kSpan] = {};
    float mix_[kSpan] = {};
    float a_[kFactor * kStretch] = {};
    float b_[kFactor * kStretch / 2] = {};
    float v_[kFactor * kStretch + 1] = {};
    float root_[kFactor * kStretch + 1] = {};
};
