#pragma once

#include <cstddef>

// The phases of a span's reads (an interpolator's Phase, its form of a read's
// fraction), each member in an array of its own: a planning loop that
// stores them then vectorises, which it does not where a member of one type
// lies beside one of another. The primary holds a bare fraction; an
// interpolator with a Phase of several members specialises it.
template <class Phase, int Reads, std::size_t Span>
struct SpanPhases {
    Phase t[Reads][Span];

    void set(int r, std::size_t i, Phase p) { t[r][i] = p; }
    Phase operator()(int r, std::size_t i) const { return t[r][i]; }
};
