#pragma once

// Counts the calls a real-time thread must never make, as LV2 linters do:
// this program's definitions of the allocation, lock and sleep functions
// take the place of the C library's for every module, the dlopen'ed plug-in
// included, forward to the library's, and count while counting is on. The
// benchmark of an instance's cost links them too, for the heap bytes that
// set-up asks for.

#include <cstddef>

enum class Forbidden { Allocate, Release, Lock, Sleep, Kinds };

void countForbiddenCalls(bool on);
long forbiddenCalls(Forbidden kind);
const char* forbiddenName(Forbidden kind);
// The bytes the counted allocations asked for.
std::size_t allocatedBytes();
