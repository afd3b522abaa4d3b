#pragma once

// The code paths of a plug-in library. On x86-64 the library holds its
// engine twice: built for the baseline instruction set, and for x86-64-v3
// (AVX2, FMA, BMI2) without contraction of multiplies and adds into fused
// ones, so that both round alike and render the same bits. lv2_descriptor
// hands out the descriptor of the path the processor runs; elsewhere, and in
// builds with a compiler that cannot name the level (clang's sanitizer and
// fuzzer builds), there is the baseline alone.
//
// Tests and benchmarks pick a path with the environment variable
// ROTARY_TEST_CODE_PATH (baseline or x86-64-v3), read when the host asks
// for the descriptor; a path the processor cannot run is never taken.
// ROTARY_X86_64_V3_PATH, defined by the build when it makes the second
// path, is the level's name.

#include <cstdlib>
#include <cstring>

#if defined(ROTARY_X86_64_V3_PATH)
enum class CodePath { Baseline, X86_64V3 };
inline constexpr CodePath kCodePaths[] = {CodePath::Baseline, CodePath::X86_64V3};
#else
enum class CodePath { Baseline };
inline constexpr CodePath kCodePaths[] = {CodePath::Baseline};
#endif

inline constexpr const char* kCodePathVariable = "ROTARY_TEST_CODE_PATH";

constexpr const char* codePathName(CodePath path)
{
#if defined(ROTARY_X86_64_V3_PATH)
    if (path == CodePath::X86_64V3)
        return ROTARY_X86_64_V3_PATH;
#endif
    return path == CodePath::Baseline ? "baseline" : "";
}

// What a processor needs for the path, for a test that skips it.
constexpr const char* codePathNeeds(CodePath path)
{
#if defined(ROTARY_X86_64_V3_PATH)
    if (path == CodePath::X86_64V3)
        return "AVX2, FMA, BMI2 and a system that saves the AVX registers";
#endif
    return path == CodePath::Baseline ? "nothing" : "";
}

// Whether this processor, and the system's saving of its registers, runs
// the path.
inline bool processorRuns(CodePath path)
{
#if defined(ROTARY_X86_64_V3_PATH)
    if (path == CodePath::X86_64V3) {
        __builtin_cpu_init();
        return __builtin_cpu_supports(ROTARY_X86_64_V3_PATH);
    }
#endif
    return path == CodePath::Baseline;
}

// The fastest path the processor runs, or the one the variable names if it
// runs that.
inline CodePath chosenCodePath()
{
    CodePath chosen = CodePath::Baseline;
    for (CodePath path : kCodePaths)
        if (processorRuns(path))
            chosen = path;
    if (const char* forced = std::getenv(kCodePathVariable))
        for (CodePath path : kCodePaths)
            if (std::strcmp(forced, codePathName(path)) == 0 && processorRuns(path))
                chosen = path;
    return chosen;
}
