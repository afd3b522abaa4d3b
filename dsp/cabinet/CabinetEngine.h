#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "dsp/cabinet/Design.h"
#include "dsp/cabinet/DrumVoice.h"
#include "dsp/cabinet/HornVoice.h"
#include "dsp/cabinet/Rotor.h"
#include "dsp/core/Physics.h"
#include "dsp/core/SmoothedValue.h"
#include "plugin/ControlTable.h"

// The whole rotary cabinet: crossover, horn and drum rotors with their
// voices, and the drum and master levels, between the design's optional
// input and output stages. Constructed in its 48000 Hz state with every
// control at its default. The design chooses the crossover, the
// interpolators, the horn's filters and the stages.
template <CabinetDesign Design>
class CabinetEngine {
public:
    // The length of the internal chunks: the engine renders component by
    // component over a chunk and checks its memories after each one.
    static constexpr uint64_t kChunk = 128;

    using InputStage = InputStageOf<Design>;
    using OutputStage = OutputStageOf<Design>;
    static constexpr bool kHasInputStage = !std::is_same_v<InputStage, NoStage>;
    static constexpr bool kHasOutputStage = !std::is_same_v<OutputStage, NoStage>;
    static constexpr bool kCentredHornPhase = centredHornPhaseOf<Design>();

    // A stage the design leaves out is a NoStage, which takes no storage.
    [[no_unique_address]] InputStage inputStage;
    typename Design::Crossover crossover;
    HornVoice<Design> hornVoice;
    DrumVoice<Design> drumVoice;
    Rotor hornRotor{controlDefault("hornSlow"), controlDefault("hornFast"), controlDefault("hornAccel"),
                    controlDefault("hornBrake")};
    Rotor drumRotor{controlDefault("drumSlow"), controlDefault("drumFast"), controlDefault("drumAccel"),
                    controlDefault("drumBrake")};
    [[no_unique_address]] OutputStage outputStage;

    // Allocates the two delay lines; throws std::bad_alloc if they cannot be had.
    CabinetEngine()
    {
        setLevel(controlDefault("level"));
        setDrumLevel(controlDefault("drumLevel"));
        setSampleRate(48000.0f);
    }

    // May allocate (the delay lines are sized for the rate) and so throw
    // std::bad_alloc; the engine must not be used after a failure.
    void setSampleRate(float sampleRate)
    {
        forEachPart([sampleRate](auto& part) { part.setSampleRate(sampleRate); });
        reset();
    }

    void reset()
    {
        forEachPart([](auto& part) { part.reset(); });
    }

    // The input is read before the outputs of the same index are written, so
    // the input buffer may be either output buffer.
    void process(const float* const* inputs, float* const* outputs, uint64_t frames)
    {
        const float* in = inputs[0];
        float* out1 = outputs[0];
        float* out2 = outputs[1];
        // Most host blocks are a chunk or less.
        if (frames <= kChunk) {
            if (frames != 0)
                renderAndLook(in, out1, out2, static_cast<std::size_t>(frames));
            return;
        }
        for (uint64_t at = 0; at < frames; at += kChunk)
            renderAndLook(in + at, out1 + at, out2 + at,
                          static_cast<std::size_t>(frames - at < kChunk ? frames - at : kChunk));
    }

    // After every chunk's worth of samples: at the end of each whole chunk,
    // and of the host block that completes one where the blocks are shorter
    // (looking at every part's memories costs a short block as much as a
    // long one). A NaN or an infinity in the input, or a sample so
    // large that a filter overflows (after which inf - inf makes NaN), does
    // not pass like a click: the crossover and the horn's filters are
    // recursive, each output fed back into the next, and NaN times any
    // coefficient stays NaN, so their memories keep it for ever and keep
    // refilling the delay lines with it. The instance would play NaN until the
    // host activated it again. So when a chunk leaves any part's memory
    // non-finite, every part's signal state is cleared as by an activation
    // (filter memories, stages and delay lines silent) while glides, rotors
    // and settings carry on: from the next chunk on it sounds as if the
    // input had been silent until then, a dropout of at most two chunks and
    // the delays with the cabinet still turning, whatever the host's block
    // length.
    //
    // The memories are enough to look at: a delay line only ever holds
    // crossover output, and a non-finite crossover output leaves non-finite
    // memories behind for the rest of the chunk. Finite state is never
    // touched, however loud, so finite input sounds exactly as the formulas
    // say, even a sample so near the float limit that an interpolation or
    // the mix overflows while it passes.
    void recoverFromNonFiniteSignal()
    {
        bool finite = true;
        forEachPart([&finite](const auto& part) { finite = finite && part.isFinite(); });
        if (finite)
            return;
        forEachPart([](auto& part) { part.clearSignal(); });
    }

    // Every part's signal memory silenced, as by the recovery above, while
    // glides, rotors and settings carry on: a cabinet that has not heard
    // its input for a while starts again from silence.
    void clearSignal()
    {
        forEachPart([](auto& part) { part.clearSignal(); });
    }

    // Every setter takes its control's value as the plug-in hands it on,
    // already clamped to the control table's range. The engine and its parts
    // clamp only what their own numerics need, each clamp saying what it
    // protects.

    // --- Engine controls ---------------------------------------------------

    void setLevel(float db) { levels_[kLevel].setTarget(dbToGain(db)); }
    void setDrumLevel(float db) { levels_[kDrumLevel].setTarget(dbToGain(db)); }

    void setMicAngle(float degrees)
    {
        const float turns = degrees * physics::turnsPerDegree<float>;
        hornVoice.setMicAngle(turns);
        drumVoice.setMicAngle(turns);
    }

    void setCrosstalk(float x)
    {
        hornVoice.setCrosstalk(x);
        drumVoice.setCrosstalk(x);
    }

    void setCrossover(float hz) { crossover.setFrequency(hz); }

    // The amplifier's drive, for a design whose input stage has one: the
    // knob's range onto the stage's 0 to 1.
    void setDrive(float drive)
        requires requires(InputStage& stage) { stage.setDrive(drive); }
    {
        constexpr float top = ports::kStudioDrive[0].maximum;
        static_assert(ports::kStudioDrive[0].symbol == "drive");
        inputStage.setDrive(drive / top);
        if constexpr (requires(const InputStage& stage) { stage.latency(); }) {
            const float lead = inputStage.latency();
            hornVoice.setLead(lead);
            drumVoice.setLead(lead);
        }
    }

    // --- Voice controls ----------------------------------------------------

    // The drum follows the centre delay the horn's radius sets, where the
    // design models it (guardedCentreDelay).
    void setRadius(float metres)
    {
        hornVoice.setRadius(metres);
        drumVoice.setHornRadius(metres);
    }
    void setHornDepth(float x) { hornVoice.setHornDepth(x); }
    void setAngleFilter(float x) { hornVoice.setAngleFilter(x); }
    void setReflections(float x) { hornVoice.setReflections(x); }
    void setDrumDepth(float x) { drumVoice.setDrumDepth(x); }
    void setDoppler(float ms) { drumVoice.setDoppler(ms); }

    // --- Rotor controls ----------------------------------------------------

    void setSpeed(float position)
    {
        const RotorMode mode = rotor_controls::modeAt(position);
        hornRotor.requestMode(mode);
        drumRotor.requestMode(mode);
    }

    void setHornSlow(float hz) { hornRotor.setSlowSpeed(hz); }
    void setHornFast(float hz) { hornRotor.setFastSpeed(hz); }
    void setDrumSlow(float hz) { drumRotor.setSlowSpeed(hz); }
    void setDrumFast(float hz) { drumRotor.setFastSpeed(hz); }
    void setHornAccel(float s) { hornRotor.setAccelTime(rotor_controls::rampTime(s)); }
    void setHornBrake(float s) { hornRotor.setBrakeTime(rotor_controls::rampTime(s)); }
    void setDrumAccel(float s) { drumRotor.setAccelTime(rotor_controls::rampTime(s)); }
    void setDrumBrake(float s) { drumRotor.setBrakeTime(rotor_controls::rampTime(s)); }

    void setRampCurve(float r)
    {
        hornRotor.setRampCurve(static_cast<double>(r));
        drumRotor.setRampCurve(static_cast<double>(r));
    }

    void setSwitchDelay(float seconds)
    {
        hornRotor.setSwitchDelay(static_cast<double>(seconds));
        drumRotor.setSwitchDelay(static_cast<double>(seconds));
    }

    void setStopMode(float x)
    {
        hornRotor.setStopMode(rotor_controls::parks(x));
        drumRotor.setStopMode(rotor_controls::parks(x));
    }

    void setHornStopAngle(float degrees) { hornRotor.setStopAngle(rotor_controls::turnOfDegrees(degrees)); }
    void setDrumStopAngle(float degrees) { drumRotor.setStopAngle(rotor_controls::turnOfDegrees(degrees)); }

    // dB to linear gain; the bottom of the range mutes.
    static float dbToGain(float db)
    {
        constexpr float mute = ports::cabinetControl("level").minimum;
        static_assert(mute == ports::cabinetControl("drumLevel").minimum);
        return db <= mute ? 0.0f : std::exp(db * physics::nepersPerDecibel<float>);
    }

    const GlideOf<Design>& level() const { return levels_[kLevel]; }
    const GlideOf<Design>& drumLevel() const { return levels_[kDrumLevel]; }

private:
    enum Level : std::size_t { kLevel, kDrumLevel, kLevelCount };
    GlideSet<kLevelCount, GlideOf<Design>> levels_;  // master and drum gain
    uint64_t unchecked_ = 0;  // samples rendered since the memories were last looked at

    // Every part in signal order, each with the same surface: set up for a
    // rate, reset, clearSignal and isFinite. The parts share no state, so
    // the order of the calls does not matter. Parts without a signal
    // memory (rotors, glides, a stage left out) clear nothing and are
    // always finite.
    template <class F>
    void forEachPart(F&& f)
    {
        f(inputStage);
        f(crossover);
        f(hornRotor);
        f(hornVoice);
        f(drumRotor);
        f(drumVoice);
        f(levels_);
        f(outputStage);
    }

    // A chunk, then the look at the memories once a chunk's worth of
    // samples has passed (recoverFromNonFiniteSignal).
    void renderAndLook(const float* in, float* out1, float* out2, std::size_t n)
    {
        renderChunk(in, out1, out2, n);
        unchecked_ += n;
        if (unchecked_ >= kChunk) {
            unchecked_ = 0;
            recoverFromNonFiniteSignal();
        }
    }

    // Renders up to kChunk samples component by component: input stage,
    // crossover, horn rotor, horn voice, drum rotor, drum voice, levels,
    // output stage. The components share no state, so each one rendering the
    // chunk in a row gives every sample the same bits as stepping them all
    // once per sample; each component's loop is small enough to keep its
    // state in registers. The whole input chunk is read before any output is
    // written; an output stage gets a copy of it.
    //
    // Each signal is scoped to the components that use it, so that the
    // compiler lays signals that are never alive together on the same
    // stack: hosts run plug-ins on audio threads with small stacks, and the
    // voices' own spans lie below these.
    void renderChunk(const float* raw, float* out1, float* out2, std::size_t n)
    {
        [[maybe_unused]] float dry[kChunk];
        float h1[kChunk], h2[kChunk], d1[kChunk], d2[kChunk];
        {
            float low[kChunk], high[kChunk];
            {
                float admitted[kChunk];
                [[maybe_unused]] float staged[kChunk];
                const float* in = admit(raw, admitted, n);
                if constexpr (kHasOutputStage)
                    std::copy(in, in + n, dry);
                if constexpr (kHasInputStage) {
                    inputStage.render(in, staged, n);
                    in = staged;
                }
                crossover.render(in, low, high, n);
            }
            {
                float hornPhase[kChunk];
                hornRotor.template render<kCentredHornPhase>(hornPhase, n);
                hornVoice.render(high, hornPhase, h1, h2, n);
            }
            {
                float drumPhase[kChunk];
                drumRotor.render(drumPhase, n);
                drumVoice.render(low, drumPhase, d1, d2, n);
            }
        }
        if (levels_.atRest()) {
            const float gd = std::as_const(levels_)[kDrumLevel].current();
            const float g = std::as_const(levels_)[kLevel].current();
            // One output at a time: each loop writes one host buffer and
            // reads only the chunk's own signals, so it vectorises without
            // first asking whether the two outputs overlap.
            for (std::size_t i = 0; i < n; ++i)
                out1[i] = (h1[i] + gd * d1[i]) * g;
            for (std::size_t i = 0; i < n; ++i)
                out2[i] = (h2[i] + gd * d2[i]) * g;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = levels_.tick();
                const float gd = v[kDrumLevel];
                const float g = v[kLevel];
                out1[i] = (h1[i] + gd * d1[i]) * g;
                out2[i] = (h2[i] + gd * d2[i]) * g;
            }
        }
        if constexpr (kHasOutputStage)
            outputStage.render(dry, out1, out2, n);
    }

public:
    // What enters the cabinet: a NaN, an infinity, or a sample beyond 2^121
    // (some 730 dB above full scale, no audio) is silence. Anything below it
    // passes exactly, and passes every part without overflow: the largest
    // gain from input to output, with both levels at +12 dB, the
    // reflections, the crossover's and the interpolators' overshoot, is
    // under 64 = 2^6, and 2^127 is the float range. So no part's memory is
    // ever poisoned by input and no output sample is ever other than a
    // finite number, at every block size, without a guard on the output.
    static constexpr float kLoudestInput = 0x1p121f;

private:
    // The chunk as the cabinet may hear it: the host's own samples when all
    // are admitted, as they are but for a fault, otherwise a copy with the
    // others silenced. The check reads each sample once and writes nothing:
    // three vector operations per vector of samples, in a loop left as the
    // compiler lays it out, whose set-up a short chunk pays once.
    static const float* admit(const float* raw, float* admitted, std::size_t n)
    {
        int refused = 0;
        for (std::size_t i = 0; i < n; ++i)
            refused |= !(std::fabs(raw[i]) <= kLoudestInput);
        if (refused == 0)
            return raw;
        for (std::size_t i = 0; i < n; ++i) {
            const float x = raw[i];
            admitted[i] = std::fabs(x) <= kLoudestInput ? x : 0.0f;
        }
        return admitted;
    }
};
