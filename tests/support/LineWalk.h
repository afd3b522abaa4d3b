#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/DelayLine.h"

// Writes `input` through the line a span at a time, as a voice does: the
// line's walk interpolates every read as it writes. Read r of sample n is at
// delays[r][n]; returns reads[r][n].
template <int Reads, class Interpolator, std::size_t Span = 32>
std::vector<std::vector<float>> walkLine(DelayLine& line, const std::vector<float>& input,
                                         const std::vector<float> (&delays)[Reads], const Interpolator& interpolator)
{
    std::vector<std::vector<float>> out(Reads);
    for (std::size_t at = 0; at < input.size(); at += Span) {
        const std::size_t m = std::min(Span, input.size() - at);
        int32_t whole[Reads][Span];
        float frac[Reads][Span];
        float unity[Reads][Span];
        float y[Reads][Span];
        for (int r = 0; r < Reads; ++r)
            for (std::size_t i = 0; i < m; ++i) {
                DelayLine::splitDelay(delays[r][at + i], whole[r][i], frac[r][i]);
                unity[r][i] = 1.0f;
            }
        line.writeAndInterpolate<Reads, Span>(input.data() + at, m, whole, frac, unity, interpolator, y);
        for (int r = 0; r < Reads; ++r)
            out[r].insert(out[r].end(), y[r], y[r] + m);
    }
    return out;
}

// The same reads as a voice's span of reads takes them: each read's place
// planned through the line's cursor, the span written whole, then read. The
// line must then hold a span more than the reads reach.
template <int Reads, class Interpolator, std::size_t Span = 32>
std::vector<std::vector<float>> writeThenRead(DelayLine& line, const std::vector<float>& input,
                                              const std::vector<float> (&delays)[Reads],
                                              const Interpolator& interpolator)
{
    std::vector<std::vector<float>> out(Reads);
    for (std::size_t at = 0; at < input.size(); at += Span) {
        const std::size_t m = std::min(Span, input.size() - at);
        uint32_t place[Reads][Span];
        SpanPhases<typename Interpolator::Phase, Reads, Span> phase;
        float unity[Reads][Span];
        float y[Reads][Span];
        const DelayLine::Cursor cursor = line.cursor<Interpolator>();
        for (int r = 0; r < Reads; ++r)
            for (std::size_t i = 0; i < m; ++i) {
                float t;
                cursor.split(i, delays[r][at + i], place[r][i], t);
                phase.set(r, i, interpolator.phase(t));
                unity[r][i] = 1.0f;
            }
        line.write(input.data() + at, m);
        line.interpolate<0, Reads, Span>(m, place, phase, unity, interpolator, y);
        for (int r = 0; r < Reads; ++r)
            out[r].insert(out[r].end(), y[r], y[r] + m);
    }
    return out;
}
