#pragma once

#include <cstdint>

#if defined(__aarch64__)

// FPCR bit 24 (FZ): subnormal inputs and results become zero. Decaying filter
// memories and glides would otherwise crawl through subnormals, which many
// cores handle in slow microcode.
class ScopedFlushToZero {
public:
    ScopedFlushToZero()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        const uint64_t flushing = saved | (uint64_t{1} << 24);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushing) : "memory");
    }
    ~ScopedFlushToZero() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved) : "memory"); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    uint64_t saved;
};

#elif defined(__x86_64__) || defined(__SSE2__)

#include <xmmintrin.h>

// MXCSR bit 15 (FTZ) flushes subnormal results, bit 6 (DAZ) treats subnormal
// inputs as zero; together they match the Arm FZ bit.
class ScopedFlushToZero {
public:
    ScopedFlushToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr(saved); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned int saved;
};

#else

class ScopedFlushToZero {};

#endif
