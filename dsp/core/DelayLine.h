#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "dsp/core/SpanPhases.h"

// Ring buffer of the recent signal. The length is a power of two so that
// every wrap is a mask, and every index is masked, so no delay can reach
// outside the storage. Delay 0 is the sample written last.
//
// The line is written toward lower indexes, so the samples at increasing
// delays lie at increasing addresses, and each sample is written twice, at
// its index and one length on: every run of up to length() consecutive
// delays is then one contiguous window of the storage, from which an
// interpolator reads its taps in place, whatever the wrap.
//
// A voice renders a span in three steps: it plans the delay of every read
// (in loops that vectorise), has the line write and read the span, and
// applies gains and filters afterwards. The line either walks the span,
// writing each input sample and interpolating every read of that sample
// while the line stands at it (writeAndInterpolate), or writes it whole and
// then reads it (cursor, write, interpolate): the reads then run alone and
// vectorise, their places in the storage planned with their delays, for a
// line a span longer than the reads reach.
class DelayLine {
public:
    // The only operation that allocates; it throws std::bad_alloc when the
    // storage cannot be had.
    void resize(uint64_t minimumLength)
    {
        uint64_t n = 1;
        while (n < minimumLength) {
            if (n > (uint64_t{1} << 60))
                throw std::bad_alloc();
            n <<= 1;
        }
        // A span's reads index the storage in 32 bits (Cursor).
        if (n > (uint64_t{1} << 31) || n > samples_.max_size() / 2)
            throw std::bad_alloc();
        // Set-up asks again for the length it has (every part constructed
        // at 48 kHz, then the host's rate): silenced in place.
        if (samples_.size() == 2 * n) {
            reset();
            return;
        }
        std::vector<float>(2 * n, 0.0f).swap(samples_);
        mask_ = n - 1;
        writeIndex_ = 0;
    }

    void reset()
    {
        std::fill(samples_.begin(), samples_.end(), 0.0f);
        writeIndex_ = 0;
    }

    std::size_t length() const { return static_cast<std::size_t>(mask_ + 1); }

    // The sample written `delay` samples before the last one.
    float at(uint64_t delay) const { return samples_[(writeIndex_ + delay) & mask_]; }

    // Writes input[0 .. m) and, after each write i, reads for every read r
    // the signal at delay whole[r][i] + frac[r][i] through `interpolator`
    // and writes it times gain[r][i] into out[r][i]; the interpolator's
    // window starts Interpolator::kNewer samples newer than the whole delay.
    // Callers keep every tap within delays 0 .. length() - 1.
    //
    // An interpolator with Interpolator::kInPlace reads its window straight
    // from the storage; the others have their taps copied out as the walk
    // goes and interpolate afterwards, over the span at once, which
    // vectorises across samples.
    template <int Reads, std::size_t Span, class Interpolator>
    [[gnu::always_inline]] inline void writeAndInterpolate(const float* input, std::size_t m,
                                                           const int32_t (*whole)[Span], const float (*frac)[Span],
                                                           const float (*gain)[Span], const Interpolator& interpolator,
                                                           float (*out)[Span])
    {
        constexpr int taps = Interpolator::kTaps;
        float* s = samples_.data();
        const uint64_t mask = mask_;
        const uint64_t length = mask + 1;
        uint64_t w = writeIndex_;
        if constexpr (Interpolator::kInPlace) {
            for (std::size_t i = 0; i < m; ++i) {
                w = (w + mask) & mask;
                s[w] = input[i];
                s[w + length] = input[i];
                for (int r = 0; r < Reads; ++r)
                    out[r][i] =
                        gain[r][i] * interpolator.interpolate(window<Interpolator>(s, w, whole[r][i]), 1, frac[r][i]);
            }
        } else {
            float staged[Reads][taps][Span];
            for (std::size_t i = 0; i < m; ++i) {
                w = (w + mask) & mask;
                s[w] = input[i];
                s[w + length] = input[i];
                for (int r = 0; r < Reads; ++r) {
                    const float* x = window<Interpolator>(s, w, whole[r][i]);
                    for (int j = 0; j < taps; ++j)
                        staged[r][j][i] = x[j];
                }
            }
            for (int r = 0; r < Reads; ++r)
                for (std::size_t i = 0; i < m; ++i)
                    out[r][i] = gain[r][i] * interpolator.interpolate(&staged[r][0][i], Span, frac[r][i]);
        }
        writeIndex_ = w;
    }

    // Where the reads of the next span start, for an interpolator reaching
    // `Interpolator::kNewer` taps newer than its whole delay. Taken before the
    // span is written; split() gives each read its window and fraction.
    struct Cursor {
        uint32_t start;  // the first tap of sample 0's read at whole delay 0
        uint32_t mask;

        // Sample i of the span, read at `delay`: its window's first tap in
        // the storage, `at`, and the fraction `t`. Sample i lands one index
        // below sample i - 1, so its windows lie i lower. In 32 bits, which
        // vectorise: the length is at most 2^31 and every delay a voice asks
        // for lies far inside [0, 2^31).
        void split(std::size_t i, float delay, uint32_t& at, float& t) const
        {
            const int32_t k = static_cast<int32_t>(delay);
            t = delay - static_cast<float>(k);
            at = (start - static_cast<uint32_t>(i) + static_cast<uint32_t>(k)) & mask;
        }
    };

    template <class Interpolator>
    Cursor cursor() const
    {
        return {static_cast<uint32_t>(writeIndex_ - 1 - Interpolator::kNewer), static_cast<uint32_t>(mask_)};
    }

    // Writes input[0 .. m).
    [[gnu::always_inline]] inline void write(const float* input, std::size_t m)
    {
        float* s = samples_.data();
        const uint64_t mask = mask_;
        const uint64_t length = mask + 1;
        uint64_t w = writeIndex_;
        for (std::size_t i = 0; i < m; ++i) {
            w = (w + mask) & mask;
            s[w] = input[i];
            s[w + length] = input[i];
        }
        writeIndex_ = w;
    }

    // Reads First .. Last - 1 of a span of m samples written since their
    // cursor was taken: out[r][i] is gain[r][i] times the read through
    // `interpolator` of the window at at[r][i], at phase(r, i) (the
    // interpolator's form of the fraction, Interpolator::phase). The
    // whole span is written before any of it is read, so every tap must lie
    // within delays 0 .. length() - m of the sample it belongs to: further
    // back, a later sample of the span has overwritten it. With nothing
    // written in between, the reads vectorise across samples.
    template <int First, int Last, std::size_t Span, class Interpolator, int Reads>
    [[gnu::always_inline]] inline void interpolate(std::size_t m, const uint32_t (*at)[Span],
                                                   const SpanPhases<typename Interpolator::Phase, Reads, Span>& phase,
                                                   const float (*gain)[Span], const Interpolator& interpolator,
                                                   float (*out)[Span]) const
    {
        const float* s = samples_.data();
        // Unrolled over the reads: a span of one sample then keeps each
        // result in a register for its filter, and a compiler that fuses
        // multiply-adds fuses across the two as the walk always did.
        if constexpr (Interpolator::kInPlace) {
#pragma GCC unroll 8
            for (int r = First; r < Last; ++r)
                for (std::size_t i = 0; i < m; ++i)
                    out[r][i] = gain[r][i] * interpolator.interpolate(s + at[r][i], 1, phase(r, i));
        } else {
            constexpr int taps = Interpolator::kTaps;
#pragma GCC unroll 8
            for (int r = First; r < Last; ++r) {
                // Each window copied whole, as one block: a copy tap by tap
                // would be vectorised across the samples into gathers, which
                // SSE has not.
                float staged[Span][taps];
                for (std::size_t i = 0; i < m; ++i)
                    __builtin_memcpy(staged[i], s + at[r][i], sizeof staged[i]);
                for (std::size_t i = 0; i < m; ++i)
                    out[r][i] = gain[r][i] * interpolator.interpolate(staged[i], 1, phase(r, i));
            }
        }
    }

    // Writes input[0 .. m) and reads each sample back `delay` samples later:
    // the walk of a read at a fixed whole delay, one load per sample.
    [[gnu::always_inline]] inline void writeAndRead(const float* input, std::size_t m, uint64_t delay, float* out)
    {
        float* s = samples_.data();
        const uint64_t mask = mask_;
        const uint64_t length = mask + 1;
        uint64_t w = writeIndex_;
        for (std::size_t i = 0; i < m; ++i) {
            w = (w + mask) & mask;
            s[w] = input[i];
            s[w + length] = input[i];
            out[i] = s[(w + delay) & mask];
        }
        writeIndex_ = w;
    }

    // The whole delay and the fraction of a read. The 32-bit conversion
    // vectorises; every delay a voice asks for lies far inside [0, 2^31).
    static void splitDelay(float delay, int32_t& k, float& t)
    {
        k = static_cast<int32_t>(delay);
        t = delay - static_cast<float>(k);
    }

private:
    // The first tap of a read at whole delay k, the line's last sample at w.
    template <class Interpolator>
    const float* window(const float* s, uint64_t w, int32_t k) const
    {
        const int64_t newest = static_cast<int64_t>(k) - Interpolator::kNewer;
        return s + ((w + static_cast<uint64_t>(newest)) & mask_);
    }

    std::vector<float> samples_ = std::vector<float>(2, 0.0f);  // the ring, then its copy
    uint64_t writeIndex_ = 0;  // where the last sample went
    uint64_t mask_ = 0;        // length() - 1
};
