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
#include "dsp/core/FastFloor.h"
#include "dsp/core/Physics.h"
#include "dsp/core/SmoothedValue.h"
#include "plugin/ControlTable.h"

// The treble horn seen by two microphones. The horn mouth circles the axis at
// `radius`, so its distance to a microphone swings by +-radius: read through a
// delay that swings with it, the sound is Doppler shifted. Facing away, the
// horn is quieter (depth) and duller (angle filter); three taps model the
// sound that reaches the microphone off the cabinet walls.
template <CabinetDesign Design>
class HornVoice {
public:
    using Interpolator = typename Design::Interpolator;
    using ReflectionInterpolator = ReflectionInterpolatorOf<Design>;
    using AngleFilter = typename Design::AngleFilter;
    static_assert(std::is_same_v<typename Interpolator::Phase, typename ReflectionInterpolator::Phase>,
                  "a span plans every read's phase in one array");
    using ReflectionFilter = typename Design::ReflectionFilter;

    // kLead only for a design with a modelled centre (setLead).
    enum Glide : std::size_t { kRadius, kDepth, kMicAngle, kCrosstalk, kAngleAmount, kReflections, kLead };
    static constexpr bool kModelledCentre = modelledCentreOf<Design>();
    static constexpr std::size_t kGlideCount = kModelledCentre ? 7 : 6;

    HornVoice()
    {
        setRadius(controlDefault("radius"));
        setHornDepth(controlDefault("hornDepth"));
        setAngleFilter(controlDefault("angleFilter"));
        setReflections(controlDefault("reflections"));
        setMicAngle(controlDefault("micAngle") * physics::turnsPerDegree<float>);
        setCrosstalk(controlDefault("crosstalk"));
        setSampleRate(48000.0f);
    }

    // Throws std::bad_alloc when the delay line cannot be allocated, also for
    // rates so large that its length would not fit the integer types.
    void setSampleRate(float sr)
    {
        centre_.setSampleRate(sr);
        if constexpr (kModelledCentre)
            glides_[kLead].setTarget(centre_.leadTarget());
        samplesPerMetre_ = sr * physics::secondsPerMetre<float>;
        interpolator_.setSampleRate(sr);
        reflectionInterpolator_.setSampleRate(sr);
        for (int mic = 0; mic < 2; ++mic) {
            angle_[mic].setSampleRate(sr);
            reflection_[mic].setSampleRate(sr);
        }
        // Extra paths off the opposite wall and the two side walls, and the
        // reflection filter's lead taken back.
        const float extraPath[3] = {0.5f, 0.7f, 0.7f};
        for (int k = 0; k < 3; ++k)
            tapDelays_[k] = centre_.base() + samplesPerMetre_ * extraPath[k] + reflection_[0].lead();
        // The longest read: a side-wall tap at the largest radius, about the
        // latest centre that radius may need.
        constexpr int older = Interpolator::kOlder > ReflectionInterpolator::kOlder ? Interpolator::kOlder
                                                                                    : ReflectionInterpolator::kOlder;
        const float widest = samplesPerMetre_ * kLargestHornRadius;
        const float latest = centreFor(widest) - centre_.base();
        const float longest = tapDelays_[1] + latest + widest + static_cast<float>(older);
        // A span is written whole before it is read, so the line holds a
        // span more than the reads reach.
        const uint64_t tenMs = static_cast<uint64_t>(sr * 0.01f);
        const uint64_t reach = static_cast<uint64_t>(longest) + 1 + kSpan;
        delayLine_.resize(tenMs > reach ? tenMs : reach);
        glides_.setSampleRate(sr);
        reset();
    }

    void reset()
    {
        framed_ = false;
        glides_.reset();
        clearSignal();
    }

    // Silences the delay line and the filters; glides and settings stay.
    void clearSignal()
    {
        delayLine_.reset();
        for (int mic = 0; mic < 2; ++mic) {
            angle_[mic].clearSignal();
            reflection_[mic].clearSignal();
        }
    }

    // The line only ever holds the crossover's output, so the filters'
    // memories are what can hold on to a non-finite value.
    bool isFinite() const
    {
        return angle_[0].isFinite() && angle_[1].isFinite() && reflection_[0].isFinite() &&
               reflection_[1].isFinite();
    }

    // Within +-the largest radius (a negative one is the horn half a turn
    // on): the delay line holds the reads of that swing and no more.
    void setRadius(float metres)
    {
        const float r = kLargestHornRadius;
        glides_[kRadius].setTarget(metres < -r ? -r : (metres > r ? r : metres));
    }
    void setHornDepth(float x) { glides_[kDepth].setTarget(x); }
    // Within [0, 1], so that u = (1 - cos) * amount stays in [0, 2], where
    // the angle filters are designed: beyond it the classic one-pole's
    // coefficient can leave (0, 2) and the filter diverge.
    void setAngleFilter(float x) { glides_[kAngleAmount].setTarget(x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x)); }
    void setReflections(float x) { glides_[kReflections].setTarget(x > 0.5f ? 1.0f : 0.0f); }
    void setMicAngle(float turns) { glides_[kMicAngle].setTarget(turns); }
    // At least 0, so that the mix's 1 / (1 + x) stays finite.
    void setCrosstalk(float x) { glides_[kCrosstalk].setTarget(x < 0.0f ? 0.0f : x); }
    // How late the input reaches the cabinet, samples: a design with a
    // modelled centre takes it back from the centre delay, so that the
    // sound leaves at the modelled instant (the guard still keeps the reads
    // behind the write position); the others ignore it. At least 0.
    void setLead(float samples)
    {
        centre_.setLead(samples);
        if constexpr (kModelledCentre)
            glides_[kLead].setTarget(centre_.leadTarget());
    }

    // Renders n samples of the horn band `input` at the rotor phases
    // `phase` (turns); the glides choose the spans.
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
    // The centre delay at rest and the wall taps' delays about it; a design
    // with a modelled centre moves both later for a wide horn (centreFor).
    float baseDelay() const { return centre_.base(); }
    // The centre delay at a Doppler swing of `excursion` samples, with the
    // input `lead` samples late.
    float centreFor(float excursion, float lead = 0.0f) const { return centre_.at(excursion, lead); }
    float tapDelay(int k) const { return tapDelays_[k]; }
    const DelayLine& delayLine() const { return delayLine_; }
    const AngleFilter& angleFilter(int mic) const { return angle_[mic]; }
    const ReflectionFilter& reflectionFilter(int mic) const { return reflection_[mic]; }

private:
    // Short enough that a span's plan (every read's delay, gain and
    // result) stays a few KiB on the host's audio stack.
    static constexpr std::size_t kSpan = 16;

    DelayLine delayLine_;
    Interpolator interpolator_;
    [[no_unique_address]] ReflectionInterpolator reflectionInterpolator_;  // unused where it is the direct reads' own
    using Glides = GlideSet<kGlideCount, GlideOf<Design>, kSpan>;
    Glides glides_;
    AngleFilter angle_[2];
    ReflectionFilter reflection_[2];
    VoiceCentre<Design> centre_;
    float samplesPerMetre_ = 0.0f;
    float tapDelays_[3] = {0.0f, 0.0f, 0.0f};  // centre delay plus each wall's extra path

    // The control values of a sample with the products that depend on them
    // alone, and the set-up constants, held locally: each Lane one value
    // (Frame), each sample's value of a moving span (Frames), or those from
    // a sample of it on (const float*).
    template <class Lane>
    struct FrameOf {
        Lane halfAngle;  // half the microphone angle, turns
        Lane excursion;  // Doppler swing in samples
        Lane h;          // half the tremolo depth
        Lane f;          // angle filter amount
        Lane g;          // reflections amount
        Lane x;          // crosstalk
        Lane norm;       // 1 / (1 + x)
        Lane baseDelay;
        Lane tapDelays[3];

        // The frame from sample j of a moving span on.
        FrameOf<const float*> from(std::size_t j) const
            requires(!std::is_same_v<Lane, float>)
        {
            return {halfAngle + j, excursion + j, h + j, f + j, g + j, x + j, norm + j, baseDelay + j,
                    {tapDelays[0] + j, tapDelays[1] + j, tapDelays[2] + j}};
        }
    };
    using Frame = FrameOf<float>;
    using Frames = FrameOf<float[kSpan]>;

    // A moving span's frame of each sample, and whether the angle filter or
    // the reflections may switch on or off in it.
    struct Moving {
        Frames frames;
        bool featuresMove;
    };

    Moving frame(const typename Glides::Lanes& lanes) const
    {
        Moving moving;
        fill(lanes.lane, &moving.frames, lanes.m);
        moving.featuresMove = lanes.moves(kReflections) || lanes.moves(kAngleAmount);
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
            out->f[i] = fr.f;
            out->g[i] = fr.g;
            out->x[i] = fr.x;
            out->norm[i] = fr.norm;
            out->baseDelay[i] = fr.baseDelay;
            for (int k = 0; k < 3; ++k)
                out->tapDelays[k][i] = fr.tapDelays[k];
        }
    }

    Frame frame(const typename Glides::Values& v) const
    {
        const float x = v[kCrosstalk];
        const float excursion = samplesPerMetre_ * v[kRadius];
        Frame fr{v[kMicAngle] * 0.5f,
                 excursion,
                 v[kDepth] * 0.5f,
                 v[kAngleAmount],
                 v[kReflections],
                 x,
                 1.0f / (1.0f + x),
                 centre_.base(),
                 {tapDelays_[0], tapDelays_[1], tapDelays_[2]}};
        if constexpr (kModelledCentre) {
            // The wall taps move with the centre: their extra paths stay.
            fr.baseDelay = centreFor(excursion, v[kLead]);
            const float later = fr.baseDelay - centre_.base();
            for (float& tap : fr.tapDelays)
                tap += later;
        }
        return fr;
    }

    // Per sample of a span, everything about its reads. Read 0 and 1 are
    // the microphones' direct paths, reads 2 + 3 mic + k microphone mic's
    // reflection taps off wall k.
    struct Span {
        static constexpr int kReads = 8;
        float gain[kReads][kSpan];
        uint32_t at[kReads][kSpan];  // each read's window in the line
        SpanPhases<typename Interpolator::Phase, kReads, kSpan> phase;  // each read's fraction as its interpolator takes it
        float y[kReads][kSpan];  // gain times the read
        typename AngleFilter::Coefficients angle[2][kSpan];
        float q[2][kSpan];  // each microphone's view of the rotor phase

        template <class Read>
        void plan(int r, std::size_t i, float g, float delay, const DelayLine::Cursor& cursor, const Read& read)
        {
            gain[r][i] = g;
            float t;
            cursor.split(i, delay, at[r][i], t);
            phase.set(r, i, read.phase(t));
        }
    };

    // At rest a span is rendered whole. A moving one is rendered in runs
    // without the angle filter and the reflections, and sample by sample
    // where either is on: there each read meets its filter in registers,
    // and a compiler that fuses multiply-adds (AArch64) fuses across, so
    // that only this shape renders those samples as they always were.
    void renderSpan(const Frame& fr, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        renderRun(fr, input, phase, out1, out2, m);
    }

    void renderSpan(const Moving& moving, const float* input, const float* phase, float* out1, float* out2,
                    std::size_t m)
    {
        const FrameOf<const float*> frames = moving.frames.from(0);
        const auto plain = [&frames](std::size_t i) { return frames.g[i] == 0.0f && frames.f[i] == 0.0f; };
        if (!moving.featuresMove && plain(0)) {
            renderRun(frames, input, phase, out1, out2, m);
            return;
        }
        for (std::size_t j = 0, e = 0; j < m; j = e) {
            e = j + 1;
            if (plain(j))
                while (e < m && plain(e))
                    ++e;
            renderRun(frames.from(j), input + j, phase + j, out1 + j, out2 + j, e - j);
        }
    }

    // One instance per combination of the features, and one for whole
    // spans, whose loops then have a fixed count; a moving sample with a
    // feature on is a span of its own.
    template <class Lane>
    [[gnu::always_inline]] inline void renderRun(const FrameOf<Lane>& fr, const float* in, const float* ph, float* o1,
                                                 float* o2, std::size_t k)
    {
        const bool reflecting = laneAt(fr.g, 0) != 0.0f;
        const bool filtering = laneAt(fr.f, 0) != 0.0f;
        if constexpr (std::is_same_v<Lane, float>) {
            if (k == kSpan) {
                if (reflecting)
                    filtering ? renderSpan<true, true, kSpan>(fr, in, ph, o1, o2, k)
                              : renderSpan<true, false, kSpan>(fr, in, ph, o1, o2, k);
                else
                    filtering ? renderSpan<false, true, kSpan>(fr, in, ph, o1, o2, k)
                              : renderSpan<false, false, kSpan>(fr, in, ph, o1, o2, k);
            } else {
                if (reflecting)
                    filtering ? renderSpan<true, true, 0>(fr, in, ph, o1, o2, k)
                              : renderSpan<true, false, 0>(fr, in, ph, o1, o2, k);
                else
                    filtering ? renderSpan<false, true, 0>(fr, in, ph, o1, o2, k)
                              : renderSpan<false, false, 0>(fr, in, ph, o1, o2, k);
            }
        } else {
            if (reflecting)
                filtering ? renderSpan<true, true, 1>(fr, in, ph, o1, o2, k)
                          : renderSpan<true, false, 1>(fr, in, ph, o1, o2, k);
            else if (filtering)
                renderSpan<false, true, 1>(fr, in, ph, o1, o2, k);
            else
                k == kSpan ? renderSpan<false, false, kSpan>(fr, in, ph, o1, o2, k)
                           : renderSpan<false, false, 0>(fr, in, ph, o1, o2, k);
        }
    }

    // Renders m <= kSpan samples at the control values of `fr`: in loops
    // that vectorise, every cosine, gain and delay of the span with each
    // read's place in the line; the span's writes, then its reads times
    // their gains; and sample by sample the filter recurrences, with their
    // memories in registers.
    //
    // Always inlined where the glides' walk calls it: a span rendered out of
    // line would put its plan below the chunk's signals on the stack, on top
    // of an inlined one's.
    template <bool Reflecting, bool Filtering, std::size_t Count, class Lane>
    [[gnu::always_inline]] inline void renderSpan(const FrameOf<Lane>& fr, const float* input, const float* phase,
                                                  float* out1, float* out2, std::size_t count)
    {
        const std::size_t m = Count != 0 ? Count : count;
        constexpr int reads = Reflecting ? Span::kReads : 2;
        Span sp;
        planDirect<Filtering>(fr, phase, sp, m);
        if (Reflecting)
            planReflections(fr, sp, m);
        delayLine_.write(input, m);
        if constexpr (Reflecting && !std::is_same_v<ReflectionInterpolator, Interpolator>) {
            delayLine_.template interpolate<0, 2, kSpan>(m, sp.at, sp.phase, sp.gain, interpolator_, sp.y);
            delayLine_.template interpolate<2, reads, kSpan>(m, sp.at, sp.phase, sp.gain, reflectionInterpolator_,
                                                             sp.y);
        } else {
            delayLine_.template interpolate<0, reads, kSpan>(m, sp.at, sp.phase, sp.gain, interpolator_, sp.y);
        }
        filterAndMix<Reflecting, Filtering>(fr, sp, out1, out2, m);
    }

    // Microphone 1 looks at the phase + half the angle, microphone 2 at the
    // phase - half the angle. Facing the microphone (q = 0) the path is
    // shortest and the gain 1; facing away it is longest and the gain
    // 1 - depth.
    template <bool Filtering, class Lane>
    [[gnu::always_inline]] inline void planDirect(const FrameOf<Lane>& fr, const float* phase, Span& sp,
                                                  std::size_t m) const
    {
        for (std::size_t i = 0; i < m; ++i) {
            sp.q[0][i] = laneAt(fr.halfAngle, i) + phase[i];
            sp.q[1][i] = phase[i] - laneAt(fr.halfAngle, i);
        }
        const DelayLine::Cursor cursor = delayLine_.template cursor<Interpolator>();
        for (int mic = 0; mic < 2; ++mic) {
            float u[kSpan];
            for (std::size_t i = 0; i < m; ++i) {
                const CosPair c = fastCos(sp.q[mic][i]);
                sp.plan(mic, i, 1.0f + laneAt(fr.h, i) * c.cosMinusOne,
                        laneAt(fr.baseDelay, i) - laneAt(fr.excursion, i) * c.cos, cursor, interpolator_);
                if (Filtering)
                    u[i] = (1.0f - c.cos) * laneAt(fr.f, i);
            }
            // Apart, so that the cosines vectorise whatever the filter's
            // coefficients take (a tabulated filter's lookups may not).
            if (Filtering)
                for (std::size_t i = 0; i < m; ++i)
                    sp.angle[mic][i] = angle_[mic].coefficients(u[i]);
        }
    }

    // Each wall tap hears the horn from its own direction (the opposite
    // wall half a turn on, the side walls a quarter turn either way), later
    // by its extra path.
    template <class Lane>
    [[gnu::always_inline]] inline void planReflections(const FrameOf<Lane>& fr, Span& sp, std::size_t m) const
    {
        const DelayLine::Cursor cursor = delayLine_.template cursor<ReflectionInterpolator>();
        for (int mic = 0; mic < 2; ++mic)
            for (std::size_t i = 0; i < m; ++i) {
                const float v = sp.q[mic][i];
                const float w[3] = {(v - 0.5f) - fastFloor(v), (v - 0.25f) - fastFloor(v + 0.25f),
                                    (v + 0.25f) - fastFloor(v + 0.75f)};
                const float weight[3] = {0.3f, 0.25862068f, 0.25862068f};
                for (int k = 0; k < 3; ++k) {
                    const CosPair c = fastCosOfAngle(w[k] * physics::radiansPerTurn<float>);
                    sp.plan(2 + 3 * mic + k, i, (1.0f + laneAt(fr.h, i) * c.cosMinusOne) * weight[k],
                            laneAt(fr.tapDelays[k], i) - laneAt(fr.excursion, i) * c.cos, cursor,
                            reflectionInterpolator_);
                }
            }
    }

    // The filter recurrences on local copies, so their memories stay in
    // registers over the span, and the crosstalk mix. An angle filter
    // switched off passes the signal, and its memories need only the span's
    // last sample: it is neither copied (a tabulated one is large) nor
    // stepped.
    template <bool Reflecting, bool Filtering, class Lane>
    [[gnu::always_inline]] inline void filterAndMix(const FrameOf<Lane>& fr, const Span& sp, float* out1, float* out2,
                                                    std::size_t m)
    {
        if constexpr (Filtering) {
            AngleFilter angle[2] = {angle_[0], angle_[1]};
            mix<Reflecting>(fr, sp, out1, out2, m,
                            [&](int k, std::size_t i) { return angle[k].process(sp.y[k][i], sp.angle[k][i]); });
            angle_[0] = angle[0];
            angle_[1] = angle[1];
        } else {
            mix<Reflecting>(fr, sp, out1, out2, m, [&](int k, std::size_t i) { return sp.y[k][i]; });
            if (m != 0)
                for (int k = 0; k < 2; ++k)
                    angle_[k].pass(sp.y[k][m - 1]);
        }
    }

    template <bool Reflecting, class Lane, class Direct>
    [[gnu::always_inline]] inline void mix(const FrameOf<Lane>& fr, const Span& sp, float* out1, float* out2,
                                           std::size_t m, Direct direct)
    {
        ReflectionFilter reflection[2] = {reflection_[0], reflection_[1]};
        for (std::size_t i = 0; i < m; ++i) {
            float mic[2];
            for (int k = 0; k < 2; ++k) {
                float v = direct(k, i);
                if (Reflecting) {
                    const int r = 2 + 3 * k;
                    v = v + laneAt(fr.g, i) * reflection[k].process(sp.y[r][i] + sp.y[r + 1][i] + sp.y[r + 2][i]);
                }
                mic[k] = v;
            }
            const float x = laneAt(fr.x, i);
            const float norm = laneAt(fr.norm, i);
            out1[i] = (mic[0] + x * mic[1]) * norm;
            out2[i] = (mic[1] + x * mic[0]) * norm;
        }
        for (int k = 0; k < 2; ++k) {
            // Without reflections their memory is cleared on every span.
            if (Reflecting)
                reflection_[k] = reflection[k];
            else
                reflection_[k].clearSignal();
        }
    }

private:
    // The frame of the glides at rest, made on the first block that finds
    // them there: until they move, or a reset, it serves every block.
    Frame rest_{};
    bool framed_ = false;
};
