#pragma once

#include <cstdint>

#if defined(__aarch64__)

// The floating-point mode of the plug-in's own work, set for the length of a
// call and the caller's restored exactly after it. Round to nearest always:
// a host (or a library it loaded) may have left a directed rounding mode
// set, which would shift every recursive filter and phase accumulator. In
// run also FPCR bit 24 (FZ): subnormal inputs and results become zero.
// Decaying filter memories and glides would otherwise crawl through
// subnormals, which many cores handle in slow microcode. Set-up keeps
// subnormals, so the tables it computes do not depend on the mode.
template <bool Flush>
class ScopedFloatMode {
public:
    ScopedFloatMode()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        constexpr uint64_t kRounding = uint64_t{3} << 22;  // RMode 00: to nearest
        const uint64_t mode = (saved & ~kRounding) | (Flush ? uint64_t{1} << 24 : 0);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(mode) : "memory");
    }
    ~ScopedFloatMode() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved) : "memory"); }
    ScopedFloatMode(const ScopedFloatMode&) = delete;
    ScopedFloatMode& operator=(const ScopedFloatMode&) = delete;

private:
    uint64_t saved;
};

#elif defined(__x86_64__) || defined(__SSE2__)

#include <xmmintrin.h>

// As on AArch64: MXCSR bits 13-14 (RC) 00 round to nearest; in run bit 15
// (FTZ) flushes subnormal results and bit 6 (DAZ) treats subnormal inputs as
// zero, together the Arm FZ bit. The plug-in's arithmetic is all SSE, so the
// x87 control word plays no part.
template <bool Flush>
class ScopedFloatMode {
public:
    ScopedFloatMode() : saved(_mm_getcsr()) { _mm_setcsr((saved & ~0x6000u) | (Flush ? 0x8040u : 0u)); }
    ~ScopedFloatMode() { _mm_setcsr(saved); }
    ScopedFloatMode(const ScopedFloatMode&) = delete;
    ScopedFloatMode& operator=(const ScopedFloatMode&) = delete;

private:
    unsigned int saved;
};

#else

template <bool Flush>
class ScopedFloatMode {};

#endif

// The mode of run, and of set-up (instantiate, activate).
using ScopedFlushToZero = ScopedFloatMode<true>;
using ScopedRoundToNearest = ScopedFloatMode<false>;
