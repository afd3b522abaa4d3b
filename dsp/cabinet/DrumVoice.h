#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/cabinet/CentreDelay.h"
#include "dsp/cabinet/Design.h"
#include "dsp/cabinet/MicPair.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/FastCos.h"
#include "dsp/core/Physics.h"
#include "dsp/core/SmoothedValue.h"
#include "plugin/ControlTable.h"

// The bass drum seen by the horn's two microphones. Its Doppler swing is set
// directly in milliseconds ("doppler", 0 by default: a real drum's pitch
// wobble is slight) and it has no angle filter or reflections: at bass
// wavelengths the cabinet hardly shades or reflects directionally.
template <CabinetDesign Design>
class DrumVoice {
public:
    using Interpolator = typename Design::DrumInterpolator;

    // kHornRadius only for a design with a modelled centre, whose drum
    // follows the centre the horn's radius sets (guardedCentreDelay).
    enum Glide : std::size_t { kDepth, kMicAngle, kCrosstalk, kDoppler, kHornRadius, kLead };
    static constexpr bool kModelledCentre = modelledCentreOf<Design>();
    static constexpr std::size_t kGlideCount = kModelledCentre ? 6 : 4;

    // The largest Doppler swing, ms, and the time it takes, s.
    static constexpr float kLargestSwingMs = ports::cabinetControl("doppler").maximum;
    static constexpr float kLargestSwing =
        static_cast<float>(kLargestSwingMs * physics::secondsPerMillisecond<double>);

    DrumVoice()
    {
        setDrumDepth(controlDefault("drumDepth"));
        setMicAngle(controlDefault("micAngle") * physics::turnsPerDegree<float>);
        setCrosstalk(controlDefault("crosstalk"));
        setDoppler(controlDefault("doppler"));
        setHornRadius(controlDefault("radius"));
        setSampleRate(48000.0f);
    }

    // Throws std::bad_alloc when the delay line cannot be allocated.
    void setSampleRate(float sr)
    {
        centre_.setSampleRate(sr);
        if constexpr (kModelledCentre)
            glides_[kLead].setTarget(centre_.leadTarget());
        samplesPerMs_ = sr * physics::secondsPerMillisecond<float>;
        hornSamplesPerMetre_ = sr * physics::secondsPerMetre<float>;
        interpolator_.setSampleRate(sr);
        // Room for the largest swing on top of the latest centre delay.
        const float latest = centreFor(hornSamplesPerMetre_ * kLargestHornRadius);
        delayLine_.resize(static_cast<uint64_t>(sr * kLargestSwing + latest) + Interpolator::kOlder + 2);
        glides_.setSampleRate(sr);
        reset();
    }

    void reset()
    {
        framed_ = false;
        glides_.reset();
        clearSignal();
    }

    void clearSignal() { delayLine_.reset(); }

    // No memory besides the line, which only ever holds crossover output.
    bool isFinite() const { return true; }

    void setDrumDepth(float x) { glides_[kDepth].setTarget(x); }
    // Within +-the largest swing: the delay line holds its reads and no more.
    void setDoppler(float ms)
    {
        const float s = kLargestSwingMs;
        glides_[kDoppler].setTarget(ms < -s ? -s : (ms > s ? s : ms));
    }
    // The horn's radius, m, within +-the largest as the horn holds it: a
    // design with a modelled centre takes its centre delay from it; the
    // others ignore it.
    void setHornRadius(float metres)
    {
        if constexpr (kModelledCentre) {
            const float r = kLargestHornRadius;
            glides_[kHornRadius].setTarget(metres < -r ? -r : (metres > r ? r : metres));
        }
    }
    // The input's lateness, samples, as the horn takes it (HornVoice::setLead).
    void setLead(float samples)
    {
        centre_.setLead(samples);
        if constexpr (kModelledCentre)
            glides_[kLead].setTarget(centre_.leadTarget());
    }
    void setMicAngle(float turns) { glides_[kMicAngle].setTarget(turns); }
    // At least 0, so that the mix's 1 / (1 + x) stays finite.
    void setCrosstalk(float x) { glides_[kCrosstalk].setTarget(x < 0.0f ? 0.0f : x); }

    // Renders n samples of the drum band; the glides choose the spans.
    void render(const float* input, const float* phase, float* out1, float* out2, std::size_t n)
    {
        auto span = [&](const auto& fr, std::size_t at, std::size_t m) {
            renderSpan(fr, input + at, phase + at, out1 + at, out2 + at, m);
        };
        if (!glides_.atRest()) {
            framed_ = false;
            glides_.walk(n, [this](const auto& values) { return this->frame(values); }, span);
            return;
        }
        if (!framed_) {
            rest_ = frame(glides_.current());
            framed_ = true;
        }
        for (std::size_t at = 0; at < n; at += kSpan)
            span(rest_, at, n - at < kSpan ? n - at : kSpan);
    }

    MicPair tick(float input, float phase)
    {
        MicPair out;
        render(&input, &phase, &out.out1, &out.out2, 1);
        return out;
    }

    const GlideOf<Design>& glide(Glide g) const { return glides_[g]; }
    float baseDelay() const { return centre_.base(); }
    // The centre delay with the horn's Doppler swing at `hornExcursion`
    // samples: the horn voice's own (HornVoice::centreFor).
    float centreFor(float hornExcursion, float lead = 0.0f) const { return centre_.at(hornExcursion, lead); }
    const DelayLine& delayLine() const { return delayLine_; }

private:
    // As the horn's: a span's plan stays small on the host's audio stack.
    static constexpr std::size_t kSpan = 16;

    DelayLine delayLine_;
    Interpolator interpolator_;
    using Glides = GlideSet<kGlideCount, GlideOf<Design>, kSpan>;
    Glides glides_;
    VoiceCentre<Design> centre_;
    float samplesPerMs_ = 0.0f;
    float hornSamplesPerMetre_ = 0.0f;

    // As the horn's: each Lane one value (Frame), each sample's value of a
    // moving span (Frames), or those from a sample of it on.
    template <class Lane>
    struct FrameOf {
        Lane halfAngle;  // half the microphone angle, turns
        Lane excursion;  // Doppler swing in samples
        Lane h;          // half the tremolo depth
        Lane x;          // crosstalk
        Lane norm;       // 1 / (1 + x)
        Lane baseDelay;

        // The frame from sample j of a moving span on.
        FrameOf<const float*> from(std::size_t j) const
            requires(!std::is_same_v<Lane, float>)
        {
            return {halfAngle + j, excursion + j, h + j, x + j, norm + j, baseDelay + j};
        }
    };
    using Frame = FrameOf<float>;
    using Frames = FrameOf<float[kSpan]>;

    // A moving span's frame of each sample, and whether the reads may
    // change between whole and interpolated in it.
    struct Moving {
        Frames frames;
        bool readsMove;
    };

    Moving frame(const typename Glides::Lanes& lanes) const
    {
        Moving moving;
        fill(lanes.lane, &moving.frames, lanes.m);
        const bool centreMoves = kModelledCentre && (lanes.moves(kHornRadius) || lanes.moves(kLead));
        moving.readsMove = lanes.moves(kDoppler) || centreMoves;
        return moving;
    }

    // Each sample's frame from its glide values; the two apart, so that the
    // loop vectorises.
    void fill(const float (*__restrict lane)[kSpan], Frames* __restrict out, std::size_t m) const
    {
        for (std::size_t i = 0; i < m; ++i) {
            typename Glides::Values v;
            for (std::size_t k = 0; k < kGlideCount; ++k)
                v[k] = lane[k][i];
            const Frame fr = frame(v);
            out->halfAngle[i] = fr.halfAngle;
            out->excursion[i] = fr.excursion;
            out->h[i] = fr.h;
            out->x[i] = fr.x;
            out->norm[i] = fr.norm;
            out->baseDelay[i] = fr.baseDelay;
        }
    }

    Frame frame(const typename Glides::Values& v) const
    {
        const float x = v[kCrosstalk];
        float centre = centre_.base();
        if constexpr (kModelledCentre)
            centre = centreFor(hornSamplesPerMetre_ * v[kHornRadius], v[kLead]);
        return {v[kMicAngle] * 0.5f, samplesPerMs_ * v[kDoppler], v[kDepth] * 0.5f, x, 1.0f / (1.0f + x), centre};
    }

    // A sample reads between samples when the drum swings, or when a wide
    // horn has moved the centre later; a span is rendered in runs of
    // samples that read alike.
    template <class Lane>
    bool interpolates(const FrameOf<Lane>& fr, std::size_t i) const
    {
        return laneAt(fr.excursion, i) != 0.0f || (kModelledCentre && laneAt(fr.baseDelay, i) != centre_.base());
    }

    void renderSpan(const Frame& fr, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        renderRun(fr, interpolates(fr, 0), input, phase, out1, out2, m);
    }

    void renderSpan(const Moving& moving, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        const FrameOf<const float*> frames = moving.frames.from(0);
        if (!moving.readsMove) {
            renderRun(frames, interpolates(frames, 0), input, phase, out1, out2, m);
            return;
        }
        for (std::size_t j = 0, e = 0; j < m; j = e) {
            const bool interpolating = interpolates(frames, j);
            e = j + 1;
            while (e < m && interpolates(frames, e) == interpolating)
                ++e;
            renderRun(frames.from(j), interpolating, input + j, phase + j, out1 + j, out2 + j, e - j);
        }
    }

    // Cosines, gains and delays in vectorising loops, then the line's walk
    // with the reads times their gains, then the mix vectorised.
    template <class Lane>
    void renderRun(const FrameOf<Lane>& fr, bool interpolating, const float* input, const float* phase, float* out1,
                   float* out2, std::size_t m)
    {
        float gain[2][kSpan];
        int32_t whole[2][kSpan];
        float frac[2][kSpan];
        float mic[2][kSpan];
        for (std::size_t i = 0; i < m; ++i) {
            const float halfAngle = laneAt(fr.halfAngle, i);
            const float q[2] = {halfAngle + phase[i], phase[i] - halfAngle};
            for (int k = 0; k < 2; ++k) {
                const CosPair c = fastCos(q[k]);
                gain[k][i] = 1.0f + laneAt(fr.h, i) * c.cosMinusOne;
                DelayLine::splitDelay(laneAt(fr.baseDelay, i) - laneAt(fr.excursion, i) * c.cos, whole[k][i],
                                      frac[k][i]);
            }
        }
        if (interpolating) {
            delayLine_.template writeAndInterpolate<2, kSpan>(input, m, whole, frac, gain, interpolator_, mic);
        } else {
            // Without Doppler swing both delays are baseDelay itself (E c is
            // +-0), a whole number: one load per sample at a fixed distance.
            float y[kSpan];
            delayLine_.writeAndRead(input, m, static_cast<uint64_t>(laneAt(fr.baseDelay, 0)), y);
            for (std::size_t i = 0; i < m; ++i) {
                mic[0][i] = gain[0][i] * y[i];
                mic[1][i] = gain[1][i] * y[i];
            }
        }
        for (std::size_t i = 0; i < m; ++i) {
            const float x = laneAt(fr.x, i);
            const float norm = laneAt(fr.norm, i);
            out1[i] = (mic[0][i] + x * mic[1][i]) * norm;
            out2[i] = (mic[1][i] + x * mic[0][i]) * norm;
        }
    }

private:
    // The frame of the glides at rest, made on the first block that finds
    // them there: until they move, or a reset, it serves every block.
    Frame rest_{};
    bool framed_ = false;
};

